/*
 * Runs a search from a text field while the user types, with a button that opens and closes the
 * field. Changes to the text either restart the timer or search at once, and both ways end in
 * search(). m_lastText is empty until the first search and is emptied again by close(), so it also
 * tells whether a search session is running.
 */
#include <kvplug/uix/searchfield.h>

#include <kvui/components/frame.h>
#include <kvui/models/edittags.h>
#include <kvui/models/styleflags.h>
#include <kvui/widgets/textview.h>

#include <utility>

namespace KVPlug::Uix {

namespace {
constexpr std::uint64_t TicksPerMs = 10000;
constexpr std::uint32_t ButtonFlags = 0x1400;  // toggle, icon without text
constexpr std::uint32_t FieldFlags = 0x2000000;  // every keystroke reaches the model
} // namespace

// m_timer's initialiser reads m_delayMs, so the class has to declare m_delayMs first. A clock
// passed in must count in the same ticks as the default, 10000 to the millisecond.
SearchField::SearchField(std::function<void(const std::string&)> onSearch, std::function<void()> onStart,
                         std::function<void()> onClose, std::optional<std::uint64_t> delayMs, Clock clock)
    : m_onSearch(std::move(onSearch)),
      m_onStart(std::move(onStart)),
      m_onClose(std::move(onClose)),
      m_clock(clock ? std::move(clock) : Clock([] { return KVUi::Timer::clockNow() * TicksPerMs; })),
      m_delayMs(delayMs.value_or(DefaultDelayMs)),
      m_timer([this] { search(); }, m_delayMs) {
  m_button = static_cast<KVUi::Button*>(add(KVLib::Ref<KVUi::Component>(new KVUi::Button(std::shared_ptr<KVUi::ValueModel>(), KVLib::Ref<KVUi::Component>(), ButtonFlags))));
  m_button->setStyleClasses({"mi", "mi-search", "mi-closable"});
  m_field = static_cast<KVUi::TextField*>(add(KVLib::Ref<KVUi::Component>(new KVUi::TextField(std::string(), FieldFlags))));
  m_textReg = m_field->model()->addChangeListener([this](const KVUi::ValueModelEvent&) { textChanged(); });
  m_buttonReg = m_button->addActionListener([this] { toggled(); });
  addStyleClass("searchbox");
}

SearchField::~SearchField() = default;

KVLib::Ref<SearchField> SearchField::create(std::function<void(const std::string&)> onSearch,
                                            std::function<void()> onStart, std::function<void()> onClose,
                                            std::optional<std::uint64_t> delayMs) {
  return KVLib::Ref<SearchField>(new SearchField(std::move(onSearch), std::move(onStart), std::move(onClose), delayMs));
}

void SearchField::textChanged() {
  if (m_suppress) return;
  const std::uint64_t now = m_clock();
  // Zero means no change yet. Only close() resets it, so once the window has passed every further
  // change searches at once.
  if (m_firstChange == 0) m_firstChange = now;
  const std::uint64_t window = m_delayMs * TicksPerMs;
  const std::uint64_t waited = now - m_firstChange;
  if (waited >= window) {
    search();
    return;
  }
  m_timer.stop();
  // Waits only for the rest of the window, so steady typing cannot put the search off for ever.
  // With a delay of 300 ms and a second change 200 ms after the first, 100 ms remain.
  m_timer.setInterval((window - waited) / TicksPerMs);
  m_timer.start();
}

void SearchField::search() {
  m_timer.stop();
  // Must come before m_lastText is set, as its being empty marks the first search of a session.
  if (!m_lastText && m_onStart) m_onStart();
  m_lastText = m_field->model()->value().toString();
  if (m_onSearch) m_onSearch(*m_lastText);
}

void SearchField::toggled() {
  if (m_button->isSelected()) m_field->requestFocus();
  else close();
}

void SearchField::close() {
  const bool was = m_suppress;
  // Emptying the field below fires textChanged(), which would start a new search. The earlier
  // value is put back afterwards, rather than false, so a nested close() does not lift the outer
  // one's guard.
  m_suppress = true;
  try {
    // A pending first search would run on the emptied text: it is dropped.
    m_timer.stop();
    const std::optional<std::string> last = std::exchange(m_lastText, std::nullopt);
    // m_lastText is already empty here, so a close() made from within the callback does not call
    // it twice. If no search ran, there is no session to end.
    if (last && m_onClose) m_onClose();
    m_firstChange = 0;
    m_field->model()->setValue(KVUi::Value(std::string()));
  } catch (...) {
    m_suppress = was;
    throw;
  }
  m_suppress = was;
}

void SearchField::notify(const KVUi::Event::Object<KVUi::Component>& event) {
  if (event.tag == KVUi::Tags::editBegin) {
    m_button->setSelected(true);
  } else if (event.tag == KVUi::Tags::editDone) {
    const KVUi::Frame* f = frame();
    const bool buttonHasFocus = f && f->focusOwner() == m_button;
    if (m_field->model()->value().toString().empty() && !buttonHasFocus) m_button->setSelected(false);
  } else if (event.tag == RestTag) {
    m_button->setSelected(false);
  }
  Panel::notify(event);
}

} // namespace KVPlug::Uix
