#include <kvplug/uix/presetbrowser.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace KVPlug::Uix {

namespace {

constexpr std::uint32_t IconButton = 0x1000000;

KVUi::Button* iconButton(KVUi::Panel& panel, const char* tooltip, const char* id, const char* icon) {
  auto* b = static_cast<KVUi::Button*>(
      panel.add(KVLib::Ref<KVUi::Component>(new KVUi::Button(std::string(), 0, IconButton))));
  b->setTooltip(std::string(tooltip));
  b->setStyleId(id);
  b->setStyleClasses({"mi", icon});
  return b;
}

} // namespace

PresetBrowser::PresetBrowser(std::shared_ptr<PresetsWrapper> wrapper, std::shared_ptr<KVUi::ListModel> rows,
                             PresetActions actions, KVLib::NotificationBinder* changes, std::size_t widthInChars)
    : m_wrapper(std::move(wrapper)),
      m_rows(std::move(rows)),
      m_actions(std::move(actions)),
      m_selection(std::make_shared<KVUi::ListSelectionT<>>()) {
  addStyleClass("preset-browser");

  // The row of the preset the settings came from; no listener exists yet, so nothing loads.
  if (m_actions.current) {
    const Preset* p = m_actions.current();
    const auto& items = m_wrapper->presets().items();
    const auto it = std::find_if(items.begin(), items.end(), [p](const auto& r) { return r.get() == p; });
    if (p && it != items.end()) m_selection->select(std::uint64_t(it - items.begin()), KVUi::ListSelectionModel::Replace);
    else m_selection->clear();
  }

  m_modified = std::make_unique<KVUi::ChangeBinding<bool>>([this] {
    const std::uint64_t lead = m_selection->lead();
    return lead != KVUi::NoRow && m_actions.modified(std::size_t(lead), true);
  });
  if (changes) m_modified->on(*changes);
  if (changes && m_actions.current)
    m_registrations.emplace_back(changes->bind([this] {
      if (!m_actions.current()) m_selection->clear();
    }));

  m_cells = std::make_shared<KVUi::PrefixCellEditor>(
      0, [this](KVUi::Dropdown&, const KVUi::Value&, std::uint64_t row) {
        return row != KVUi::NoRow && m_actions.modified(std::size_t(row), m_selection->isSelected(row));
      });
  auto dropdown = KVLib::makeRef<KVUi::Dropdown>(m_rows, m_selection, m_cells, widthInChars, KVUi::StyleFlags{});
  m_modified->invalidates(*dropdown);

  m_hasSelection = std::make_unique<KVUi::ChangeBinding<bool>>([this] { return !m_selection->isEmpty(); });
  m_hasSelection->on(*m_selection);

  // Choosing a row applies its preset at once.
  m_registrations.emplace_back(m_selection->addListener([this](const KVUi::ListSelectionEvent&) {
    const std::uint64_t lead = m_selection->lead();
    if (lead != KVUi::NoRow) m_actions.load(std::size_t(lead));
  }));
  m_registrations.emplace_back(
      m_rows->addListener(KVUi::ListChangedTag, [this](const KVUi::ListModelEvent& e) { textCommitted(e); }));

  m_dropdown = static_cast<KVUi::Dropdown*>(add(KVLib::Ref<KVUi::Component>(dropdown)));
  m_dropdown->setTooltip(std::string("Available presets"));
  m_dropdown->setStyleId("preset-select");

  m_create = iconButton(*this, "Create new preset", "preset-new", "mi-add");
  m_registrations.emplace_back(m_create->addActionListener([this] {
    m_actions.create();
    const std::uint64_t n = m_rows->size();
    if (n > 0) m_selection->select(n - 1, KVUi::ListSelectionModel::Replace);
  }));

  m_save = iconButton(*this, "Save preset", "preset-save", "mi-save");
  m_hasSelection->bindSetter(*m_save, KVUi::ChangeBinding<bool>::enabling());
  m_registrations.emplace_back(m_save->addActionListener([this] {
    const std::uint64_t lead = m_selection->lead();
    if (lead != KVUi::NoRow) m_actions.save(std::size_t(lead));
  }));

  m_delete = iconButton(*this, "Delete preset", "preset-erase", "mi-delete");
  m_hasSelection->bindSetter(*m_delete, KVUi::ChangeBinding<bool>::enabling());
  m_registrations.emplace_back(m_delete->addActionListener([this] { deleteSelected(); }));

  if (m_actions.enabled && changes) {
    m_enabled = std::make_unique<KVUi::ChangeBinding<bool>>(m_actions.enabled);
    m_enabled->on(*changes);
    for (const auto& c : children()) m_enabled->bindSetter(*c, KVUi::ChangeBinding<bool>::enabling());
    m_enabled->update();
  }
  m_modified->update();
  m_hasSelection->update();
}

PresetBrowser::~PresetBrowser() = default;

void PresetBrowser::textCommitted(const KVUi::ListModelEvent& e) {
  // Only what the user typed: values set by code pass by.
  if (!m_dropdown || !m_dropdown->editing()) return;
  std::uint64_t row = e.index;
  if (row == KVUi::NoRow) {
    const std::string text = e.value ? e.value->toString() : std::string();
    if (text.empty()) return;
    m_actions.create();
    const std::uint64_t n = m_rows->size();
    if (n == 0) return;
    row = n - 1;
    m_actions.rename(std::size_t(row), text);
  }
  m_actions.save(std::size_t(row));
  if (m_selection->lead() != row) m_selection->select(row, KVUi::ListSelectionModel::Replace);
}

void PresetBrowser::deleteSelected() {
  const std::uint64_t lead = m_selection->lead();
  if (lead == KVUi::NoRow) return;
  try {
    m_actions.remove(std::size_t(lead));
  } catch (...) {
    // The bar shows nothing; the log keeps what went wrong.
    presetsLogger().log(KVLib::Logger::WARN, "Could not delete preset {}: {}", lead, std::current_exception());
  }
}

} // namespace KVPlug::Uix
