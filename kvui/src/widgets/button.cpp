/*
 * Turns mouse and key input into armed and pressed changes on a ButtonModel, whose change events
 * then drive the action listeners and the group. The model is armed before it is pressed and
 * released before it is disarmed, because action listeners report a change just while the model is
 * armed. A ButtonGroup listens to its members' models to clear the previous choice when another is
 * made, and with a selection model it carries the choice both ways. An icon flag moves the
 * background to one side of the content instead of behind it.
 */
#include <kvui/widgets/button.h>

#include <kvui/graphics/graphics.h>
#include <kvui/models/listmodel.h>

#include <algorithm>

namespace KVUi {

namespace {

constexpr std::uint8_t spaceKey = 7, selectKey = 19;

std::shared_ptr<ButtonModel> buttonModelFor(std::shared_ptr<ValueModel> model, std::uint32_t flags) {
  // A model that is already a ButtonModel is used as it stands, so the flags shape just the
  // wrapped and the default ones.
  if (auto b = std::dynamic_pointer_cast<ButtonModel>(model)) return b;
  return model ? make_button_model(std::move(model), flags) : defaultButtonModel(flags);
}

bool actionTrigger(const ButtonModel& m, std::uint32_t flags) {
  // A change on a disarmed model is not reported, whatever the flags. An armed change to true is
  // reported; one to false needs Toggle, or none of Standard, Repeat and Sticky.
  if (!m.isArmed()) return false;
  if (m.value().cast<bool>()) return true;
  return (flags & StyleFlags::Toggle) || !(flags & (StyleFlags::Standard | StyleFlags::Repeat | StyleFlags::Sticky));
}

} // namespace

Button::Button(std::shared_ptr<ValueModel> model, KVLib::Ref<Component> content, std::uint32_t flags)
    : ValueModelWidget(buttonModelFor(std::move(model), flags)), UseStyleFlags(flags) {
  setStyleType("button");
  if (!(flags & (StyleFlags::IconLeft | StyleFlags::IconRight))) addStyleClass("ui-button");
  setFocusable(true);
  if (!content) content = KVLib::makeRef<Label>(flags);
  Component::add(std::move(content));
  setMouseOverride(true);
  m_keys = keyEvents().addListener([this](const KeyEvent& e) { keyEvent(e); });
}

Button::Button(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t textWidth, std::uint32_t flags)
    : Button(std::move(model), KVLib::makeRef<Label>(text, textWidth, flags), flags) {}

Button::~Button() {
  // The key listener and the group's listeners hold a bare pointer to this button, so both have to
  // go with it.
  m_keys = {};
  if (m_group) m_group->remove(this);
}

Event::Registration Button::addActionListener(std::function<void()> f) {
  // The model may outlive the button: the listener holds what it needs itself.
  ButtonModel* m = model().get();
  const std::uint32_t flags = m_styleFlagSet;
  return model()->addChangeListener([m, flags, f = std::move(f)](const ValueModelEvent&) {
    if (actionTrigger(*m, flags)) f();
  });
}

bool Button::isActionTrigger(const ValueModelEvent&) const { return actionTrigger(*model(), m_styleFlagSet); }

bool Button::isSelected() const { return model()->value().as<bool>(); }

void Button::setSelected(bool on) {
  // A group selects the member that was just clicked from inside that click's change event: the
  // arming is put back as found, not cleared, or the member's later action listeners would see a
  // disarmed model and report nothing.
  const bool armed = model()->isArmed();
  model()->setArmed(true);
  try {
    model()->setValue(Value(on));
  } catch (...) {
    model()->setArmed(armed);
    throw;
  }
  model()->setArmed(armed);
  repaint();
}

void Button::endPress() {
  model()->pressed(false);
  model()->setArmed(false);
}

void Button::mousePressed(MouseEvent& e) {
  if (e.button != 1) return;
  beginEdit();
  // Listeners run by the model may drop the last outside reference; this one keeps the button
  // valid until the call ends.
  KVLib::Ref<Component> alive(this);
  model()->setArmed(true);
  model()->pressed(true);
  // The press may have disabled the button, or taken its mouse away.
  if (!isEnabled() || !acceptsMouse()) {
    endPress();
    endEdit();
  }
  repaint();
}

void Button::mouseReleased(MouseEvent& e) {
  if (!editing()) return;
  // Letting go of another button does not end the press while the left one is still held.
  if ((e.state.bits & ButtonState::Left) && e.button != 1) return;
  KVLib::Ref<Component> alive(this);
  // Released while still armed: models that act on release act now.
  model()->pressed(false);
  model()->setArmed(false);
  repaint();
  endEdit();
}

void Button::mouseEntered(MouseEvent&) {
  // Coming back with the press still held arms the model again after mouseExited has disarmed it.
  model()->setArmed(model()->isPressed());
  repaint();
}

void Button::mouseExited(MouseEvent&) {
  repaint();
  // Disarmed, so that a release outside the button reports no action.
  model()->setArmed(false);
}

void Button::keyEvent(const KeyEvent& e) {
  if (e.key.special != spaceKey && e.key.special != selectKey) return;
  e.handled = true;
  KVLib::Ref<Component> alive(this);
  if (e.tag == KeyEvent::Down) {
    beginEdit();
    model()->setArmed(true);
    model()->pressed(true);
    repaint();
  } else if (e.tag == KeyEvent::Up) {
    endPress();
    endEdit();
    repaint();
  }
}

std::uint8_t Button::paintState() {
  const ButtonModel& m = *model();
  if (m.value().cast<bool>() || (m.isPressed() && m.isArmed())) return 2;
  return Component::paintState();
}

double Button::sideWidth() const { return background() ? background()->size().w : 0.0; }

void Button::paintComponent(Graphics& g) {
  if (!background()) return;
  const std::uint32_t v = isSelected() ? 1 : 0;
  std::uint8_t state = paintState();
  // A single frame has no separate picture for the selected value, so the state shows it instead.
  if (v == 1 && background()->frameCount() <= 1) state = 2;
  Rect r = bounds();
  if (hasStyleFlag(StyleFlags::IconLeft) || hasStyleFlag(StyleFlags::IconRight)) {
    const Size n = background()->size();
    Rect side = r;
    if (hasStyleFlag(StyleFlags::IconLeft)) side.x2 = side.x1 + n.w;
    else side.x1 = side.x2 - n.w;
    // The icon keeps its own size and is centred in its column: 16 high in a button 24 high, it
    // starts 4 below the top.
    r = Rect({side.x1 + (side.width() - n.w) / 2, side.y1 + (side.height() - n.h) / 2}, n);
  }
  paintBackground(g, r, int(v), state);
}

void Button::doPack() {
  Component* c = content();
  if (!c) return;
  Rect r(0, 0, bounds().width(), bounds().height());
  if (hasStyleFlag(StyleFlags::IconLeft)) r.x1 += sideWidth();
  else if (hasStyleFlag(StyleFlags::IconRight)) r.x2 -= sideWidth();
  c->setBounds(r);
}

Size Button::computeMinimalSize() {
  const Size b = background() ? background()->size() : Size{};
  const Size c = content() ? content()->minimalSize() : Size{};
  if (hasStyleFlag(StyleFlags::IconLeft) || hasStyleFlag(StyleFlags::IconRight)) return {b.w + c.w, std::max(b.h, c.h)};
  return {std::max(b.w, c.w), std::max(b.h, c.h)};
}

std::uint8_t Button::stretch() { return content() ? content()->stretch() : 0; }

std::optional<std::vector<std::uint8_t>> Button::saveState() {
  return std::vector<std::uint8_t>{std::uint8_t(isSelected() ? 1 : 0)};
}

void Button::restoreState(const std::vector<std::uint8_t>& state) {
  if (state.empty()) return;
  model()->setArmed(true);
  setSelected(state[0] != 0);
  // setSelected puts back the arming it found, which is true here, so it still has to be cleared.
  model()->setArmed(false);
}

void Button::setContent(KVLib::Ref<Component> c) {
  removeAll();
  if (c) Component::add(std::move(c));
}

void Button::setGroup(KVLib::Ref<ButtonGroup> group, Value selection) {
  if (m_group) m_group->remove(this);
  m_group = std::move(group);
  if (!m_group) return;
  // Counted before this button joins, so the first member of an empty group gets 0 and the next
  // one 1.
  if (selection.empty()) selection = Value(std::uint64_t(m_group->memberCount()));
  m_group->add(this, selection);
}

ButtonGroup::ButtonGroup(std::shared_ptr<ListSelectionModel> selection) : m_model(wrap_selection_model(std::move(selection))) {}

ButtonGroup::~ButtonGroup() {
  m_registrations.clear();
  m_model.reset();
}

void ButtonGroup::remove(Button* b) {
  // m_current is a bare pointer to a member's model and must not outlast the membership.
  if (b->model().get() == m_current) m_current = nullptr;
  m_registrations.erase(b);
}

std::size_t ButtonGroup::memberCount() const {
  std::size_t n = 0;
  // A button can have three entries under its key; upper_bound jumps past them to the next button,
  // so buttons are counted and not entries.
  for (auto it = m_registrations.begin(); it != m_registrations.end(); it = m_registrations.upper_bound(it->first)) ++n;
  return n;
}

void ButtonGroup::add(Button* b, const Value& v) {
  ButtonModel* m = b->model().get();
  if (b->isSelected()) {
    // One selection per group: a button that arrives selected gives way to the current member, or
    // becomes current if there is none.
    if (m_current) {
      m->setArmed(true);
      m->setValue(Value(false));
      m->setArmed(false);
      b->repaint();
    } else {
      m_current = m;
    }
  }
  m_registrations.emplace(b, m->addChangeListener([this, m](const ValueModelEvent& e) {
    if (!(e.value && e.value->cast<bool>())) return;
    ButtonModel* previous = m_current;
    // Set before the old member is cleared. That clearing fires the old member's own listener,
    // which sees false and returns without touching m_current.
    m_current = m;
    if (previous && previous != m) previous->setValue(Value(false));
  }));
  // Members without an entry still count: the model listener above is always there.
  if (v.empty() || !m_model) return;
  // The listener above is already in place, so selecting here also clears the previous member. The
  // one below is not, so this selection is not written back to the model it came from.
  if (m_model->value().matches(v)) b->setSelected(true);
  m_registrations.emplace(b, b->addActionListener([this, b, v] {
    if (b->isSelected()) m_model->setValue(v);
  }));
  m_registrations.emplace(b, m_model->addChangeListener([b, v](const ValueModelEvent& e) {
    const Value none;
    // An event without a value counts as an empty one, while v is known to hold something here.
    if (*(e.value ? e.value : &none) == v) b->setSelected(true);
  }));
}

} // namespace KVUi
