/*
 * Builds a value widget from two arrow buttons and an optional editor; buttons, keys and mouse
 * wheel end in step(). That method asks the model for the neighbouring value, writes it back and
 * then fires the change. While it writes, m_stepping makes modelChanged() repaint instead of
 * running the base class handling. Listeners capture the spinner itself, so the destructor drops
 * those held in m_registrations first.
 */
#include <kvui/widgets/spinner.h>

#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/textfield.h>

namespace KVUi {

namespace {

struct Cells {
  int up[2], down[2], editor[2];
  bool tallEditor;
  const char* cls;
};

// The mask drops bit 0x4 and whatever lies above 0x40, so 0xc gives the same layout as 0x8. An
// unlisted combination, 0 included, puts the editor in column 0 with the arrows stacked in column
// 1.
Cells cellsFor(std::uint32_t flags) {
  switch (flags & 0x7b) {
  case 0x8: return {{0, 0}, {0, 1}, {1, 0}, true, "vertical"};
  case 0x9: return {{0, 0}, {1, 0}, {2, 0}, false, "horizontal"};
  case 0x11: return {{1, 0}, {2, 0}, {0, 0}, false, "horizontal"};
  case 0x18: return {{2, 0}, {0, 0}, {1, 0}, false, "horizontal"};
  case 0x60: return {{0, 0}, {0, 2}, {0, 1}, false, "vertical"};
  default: return {{1, 0}, {1, 1}, {0, 0}, true, "vertical"};
  }
}

constexpr std::uint32_t arrowButtonFlags = StyleFlags::Repeat | StyleFlags::NoText | 0x3;

} // namespace

Spinner::Spinner(std::shared_ptr<SpinnerModel> model, KVLib::Ref<Component> editor, StyleFlags flags)
    : ValueModelWidget(std::move(model), KVLib::makeRef<GridBagLayout2>(82, 0, Size(0, 0)), 3) {
  setStyleType("spinner");
  setStyleClasses({"ui-editor", "ui-spinner"});
  auto up = KVLib::makeRef<Button>(KVLib::Ref<Component>(), arrowButtonFlags);
  up->addStyleClass("button-up");
  m_registrations.push_back(up->addActionListener([this] { stepUp(); }));
  auto down = KVLib::makeRef<Button>(KVLib::Ref<Component>(), arrowButtonFlags);
  down->addStyleClass("button-down");
  m_registrations.push_back(down->addActionListener([this] { stepDown(); }));

  const Cells cells = cellsFor(flags.flags);
  addStyleClass(cells.cls);

  if (auto* w = dynamic_cast<Event::Source<Event::Object<Component>>*>(editor.get()))
    m_registrations.push_back(w->addListener([this](const Event::Object<Component>& e) { deliver(e.tag); }));
  if (editor)
    m_registrations.push_back(editor->mouseEvents().addListener([this](const MouseEvent& e) {
      if (e.handled || (e.tag != MouseEvent::Clicked && e.tag != MouseEvent::Pressed)) return;
      MouseEvent mine = e;
      mine.source = this;
      processMouseEvent(mine);
    }));

  const GridBagContraints button = GridBagContraints{}.align(0x612).margin(Size(-1, -1));
  GridBagContraints edit = GridBagContraints{}.at(cells.editor[0], cells.editor[1]);
  // Arrows stacked beside the editor take two rows, so the editor spans both.
  if (cells.tallEditor) edit = edit.span(1, 2).align(0x400);
  m_up = static_cast<Button*>(insert(std::move(up), button.at(cells.up[0], cells.up[1]), nullptr, true));
  m_down = static_cast<Button*>(insert(std::move(down), button.at(cells.down[0], cells.down[1]), nullptr, true));
  if (editor) m_editor = insert(std::move(editor), edit, nullptr, true);

  addKeyedListener(KeyCode{0, 12, 0}, [this](Component*) { stepUp(); }, 1);
  addKeyedListener(KeyCode{0, 14, 0}, [this](Component*) { stepDown(); }, 1);
  // One event moves one step however large its delta, so -3 steps up once. A vertical delta
  // between -1 and 1 steps nothing but still counts as handled.
  m_registrations.push_back(mouseWheelEvents().addListener([this](const MouseWheelEvent& e) {
    if (e.tag != MouseWheelEvent::Vertical) return;
    e.handled = true;
    if (e.delta <= -1) stepUp();
    else if (e.delta >= 1) stepDown();
  }));
}

Spinner::Spinner(KVLib::Ref<Dropdown> dropdown, StyleFlags flags)
    : Spinner(make_spinner_model(dropdown->model(), dropdown->selectionModel()), KVLib::Ref<Component>(dropdown), flags) {}

// The model is copied for both arguments because their evaluation order is unspecified; moving it
// into one could leave the other null.
Spinner::Spinner(std::shared_ptr<SpinnerModel> model, std::uint64_t textWidth, StyleFlags flags)
    : Spinner(model, KVLib::makeRef<TextField>(model, textWidth, flags.flags), flags) {}

Spinner::~Spinner() { m_registrations.clear(); }

std::uint8_t Spinner::stretch() { return hasChildren() ? lastChild()->stretch() : 0; }

void Spinner::stepUp() { step(true); }
void Spinner::stepDown() { step(false); }

void Spinner::modelChanged(const ValueModelEvent& e) {
  if (m_stepping) {
    repaint();
    return;
  }
  ValueModelWidget::modelChanged(e);
}

void Spinner::step(bool up) {
  if (!m_model) return;
  EditScope gesture(*this);
  const Value v = up ? m_model->nextValue() : m_model->previousValue();
  if (!v.empty()) {
    // The assignment yields m_stepping itself, so the guard refers to the flag and clears it even
    // if setValue() throws.
    struct Stepping {
      bool& on;
      ~Stepping() { on = false; }
    } stepping{m_stepping = true};
    m_model->setValue(v);
  }
  // Reached even when the model offered no value and nothing was written.
  fireChange();
}

} // namespace KVUi
