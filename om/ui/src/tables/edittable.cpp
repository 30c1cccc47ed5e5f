/*
 * Supplies the pieces that editable tables share: a neutral comparator, a zero crossing search,
 * step buttons, narrow columns and an edit that starts after a delay. DeferredEdit is the part
 * with state. Its arm method stores the cell and starts a timer, and then either kill cancels the
 * edit on a mouse release or frame drag, or fire opens the editor. Its listeners and timer call
 * back into the object, so they have to go before it does.
 */
#include <om/ui/tables/edittable.h>

#include <om/model/wave.h>

#include <kvplug/wave/analysis.h>
#include <kvui/components/events.h>
#include <kvui/models/buttonmodel.h>

#include <limits>

namespace OM::Ui::Tables {

// Puts no value before another, so a sort with it treats all rows as equal.
Comparator none() {
  return [](const KVUi::Value&, const KVUi::Value&) { return false; };
}

std::uint32_t zeroCrossing(const Wave& wave, std::uint32_t p, bool backward) {
  const std::uint32_t frames = wave.info().frames;
  // A position past the end, or an empty wave, comes back unchanged and no analysis is built.
  if (p > frames || frames == 0) return p;
  const KVPlug::Wave::Analysis analysis(wave);
  const std::uint32_t found = analysis.find_zero_crossing(backward, p, std::numeric_limits<std::uint32_t>::max());
  // The search answers the far end of its window when no sign changes: that is no crossing.
  return found == (backward ? 0u : frames) ? p : found;
}

KVLib::Ref<KVUi::Button> stepButton(std::function<void()> action, const char* styleClass) {
  auto model = std::make_shared<KVUi::RepeatingModel>(250, 500);
  auto button = KVLib::makeRef<KVUi::Button>(model, std::string(), 0, 0x100000);
  button->addStyleClass(styleClass);
  // The registration is stored with the button, so the action stays connected without the caller
  // holding anything.
  button->keepAlive(std::make_shared<KVUi::Event::Registration>(button->addActionListener(std::move(action))));
  return button;
}

void pressButton(KVUi::Table& table, KVUi::Button& button) {
  // Without a frame the mouse is not captured, but the button still goes into its pressed state.
  if (KVUi::Frame* f = table.frame()) f->captureMouse(&button);
  button.beginEdit();
  button.model()->setArmed(true);
  button.model()->pressed(true);
}

StepButtons::StepButtons()
    : back(KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x100000)),
      forward(KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x100000)) {
  back->addStyleClass("wave-back");
  forward->addStyleClass("wave-forward");
}

void narrowColumns(KVUi::TableColumnModel& columns, std::initializer_list<std::uint64_t> indices) {
  for (std::uint64_t c : indices) {
    KVUi::TableColumn& col = columns.column(c);
    // Equal minimum and maximum pin the width, so the column can't be resized.
    col.minWidth = 16;
    col.maxWidth = 16;
    col.inset = 0;
  }
}

DeferredEdit::DeferredEdit(KVLib::Logger& log) : m_log(log) {}

DeferredEdit::~DeferredEdit() {
  // The timer goes first, so fire can't run while the listeners are being dropped.
  m_timer.reset();
  m_tableMouse = {};
  m_frameEvents = {};
}

void DeferredEdit::arm(KVUi::Table& table, KVUi::TableCell viewCell, std::uint64_t modelRow) {
  m_table = &table;
  m_cell = viewCell;
  m_row = modelRow;
  m_tableMouse = table.mouseEvents().addListener([this](const KVUi::MouseEvent& e) {
    if (e.tag == KVUi::MouseEvent::Released && e.button == 1) kill();
  });
  // Cleared on its own because a table without a frame gets no new listener, and the one from an
  // earlier arm must not stay.
  m_frameEvents = {};
  if (KVUi::Frame* f = table.frame())
    m_frameEvents = f->addListener(KVUi::Tags::frameDrag, [this](const KVUi::FrameEvent&) { kill(); });
  // The timer is the model's: it stops when the model goes, and the registration on the table
  // tells whether the table is still there when it fires.
  if (m_timer) m_timer->stop();
  m_timer.emplace([this] { fire(); }, delayMs);
  m_log.log(KVLib::Logger::INFO, "Start timer");
  m_timer->start();
}

void DeferredEdit::kill() {
  // Nothing is pending and nothing is listening, so a repeated call does not log again.
  if (!armed() && !m_tableMouse.attached()) return;
  m_log.log(KVLib::Logger::INFO, "Kill timer");
  if (m_timer) m_timer->stop();
  m_tableMouse = {};
  m_frameEvents = {};
  m_table = nullptr;
}

void DeferredEdit::fire() {
  // One shot: without the stop the timer could fire again for the same edit.
  m_timer->stop();
  KVUi::Table* table = m_tableMouse.attached() ? m_table : nullptr;
  // A table that already has children gets no second editor; the listeners are dropped and the
  // edit lapses.
  if (table && table->hasChildren()) {
    m_log.log(KVLib::Logger::INFO, "Timer igen?");
    m_tableMouse = {};
    m_frameEvents = {};
    return;
  }
  m_log.log(KVLib::Logger::INFO, "Timer edit");
  m_tableMouse = {};
  m_frameEvents = {};
  m_table = nullptr;
  if (!table) return;
  const std::shared_ptr<KVUi::ListSelectionModel>& sel = table->selectionModel();
  // The selection may have changed during the delay, and a row that is no longer selected is not
  // edited.
  if (!sel || !sel->isSelected(m_cell.y)) return;
  sel->select(m_cell.y, KVUi::ListSelectionModel::Add);
  table->edit(m_cell);
  KVUi::Frame* frame = table->frame();
  if (!frame) return;
  KVUi::Component* focus = frame->focusOwner();
  // The mouse goes to the new editor component only if the focus really moved inside the table and
  // that component is visible and takes mouse input.
  if (focus && focus != table && KVUi::isInside(focus, table) && focus->isVisible() && focus->acceptsMouse()) {
    frame->captureMouse(focus);
    m_log.log(KVLib::Logger::INFO, "Timer focus {}", static_cast<const void*>(focus));
  }
}

} // namespace OM::Ui::Tables
