/*
 * Shows one value with a button that opens a list in a popup frame, and edits the value in place
 * unless it is read-only. Opening goes through the button: code selects it, buttonPressed reads
 * that state, and openPopup runs a nested message loop until something exits the loop or closes
 * the popup. Selection, explicitly set value and editor share one display area: a set value hides
 * the selected row, and an active editor hides both. openPopup stays on the stack while the popup
 * is open, so other handlers run in the middle of it.
 */
#include <kvui/widgets/dropdown.h>

#include <kvui/components/layouts.h>
#include <kvui/components/messageloop.h>
#include <kvui/graphics/graphics.h>
#include <kvui/models/simplemodel.h>
#include <kvui/skin/style.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>
#include <any>
#include <stdexcept>
#include <utility>

namespace KVUi {

namespace {

const DataFlavour& plainText() { return PlatformTransferable::TextFlavour::instance(); }

} // namespace

Dropdown::Dropdown(std::shared_ptr<ListModel> model, std::shared_ptr<ListSelectionModel> selection,
                   std::shared_ptr<CellEditor> cellEditor, std::uint64_t widthInChars, StyleFlags flags)
    : m_flags(flags), m_widthInChars(widthInChars) {
  m_model = std::move(model);
  if (cellEditor) m_adaptor = std::make_shared<EditorAdaptor>(*this, std::move(cellEditor));
  m_list = KVLib::makeRef<List>(m_model, std::move(selection), m_adaptor, 0,
                                flags.flags | ListFlags::NotEditable | ListFlags::SelectOnRelease);
  m_popup = KVLib::makeRef<Frame>(KVLib::makeRef<FillLayout>(Align::Left | Align::Top, 0, Size(0, 0)), this);
  setStyleType("dropdown");
  setStyleClasses({"ui-editor", "ui-text-field", "ui-dropdown"});

  m_registrations.push_back(m_model->addListener([this](const ListModelEvent& e) {
    // An explicitly set value gives way once the model changes the lead row, so that value() reads
    // the model again.
    if (e.index == selectionModel()->lead()) {
      m_shown = Value();
      repaint();
    }
  }));
  m_registrations.push_back(
      static_cast<Event::Source<Event::Object<Component>>&>(*m_list).addListener([this](const Event::Object<Component>& e) {
        deliver(e.tag);
        if (e.tag == Tags::editChange) repaint();
      }));
  m_registrations.push_back(selectionModel()->addListener([this](const ListSelectionEvent&) {
    // With an editor up or an explicit value set, the selection does not affect what is painted,
    // so a repaint would change nothing.
    if (!m_editor && m_shown.empty()) repaint();
  }));
  if (!(flags.flags & VariableRowHeights)) m_list->uniformRows = true;

  m_scroll = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(m_list), ScrollPane::VerticalBar | ScrollPane::BarsAsNeeded);
  m_popup->add(KVLib::Ref<Component>(m_scroll));

  m_button = KVLib::makeRef<Button>(KVLib::Ref<Component>(), StyleFlags::NoText);
  m_registrations.push_back(m_button->addActionListener([this] { buttonPressed(); }));
  m_button->setFocusTraversable(false);
  // The button is left out only when NoButton and ReadOnly are both set. An editable drop-down
  // keeps it, as a press on its text area does not open the popup.
  if (!((flags.flags & NoButton) && (flags.flags & ReadOnly))) add(KVLib::Ref<Component>(m_button));

  m_registrations.push_back(m_list->mouseEvents().addListener(MouseEvent::Clicked, [](const MouseEvent& e) {
    if (e.button == 1)
      if (MessageLoop* loop = MessageLoop::current()) loop->exit(MessageLoop::ok);
  }));
  auto closeByKey = [this](Component*) {
    endPopup();
    requestFocus();
  };
  m_popup->addKeyedListener(KeyCode{0, TextView::Return, 0}, closeByKey, 1);
  m_popup->addKeyedListener(KeyCode{0, TextView::Escape, 0}, closeByKey, 1);

  setTransferHandler(KVLib::Ref<TransferHandler>(DropdownTransferHandler::shared()));
  setFocusable(true);
  setMouseOverride(true);
}

Dropdown::Dropdown(std::vector<Value> items, std::uint64_t widthInChars, StyleFlags flags)
    : Dropdown(std::make_shared<ListModelAdaptor<Value>>(std::move(items)), nullptr, nullptr, widthInChars, flags) {}

Dropdown::~Dropdown() {
  // The listeners capture this, so they go before the popup closes; otherwise closing could call
  // back into an object half destroyed.
  m_registrations.clear();
  m_editorRegistration = {};
  m_deactivation = {};
  try {
    if (m_popup->isOpen()) m_popup->close();
  } catch (...) {
  }
  m_shown = Value();
}

Value Dropdown::value() const {
  // Looks in order at the explicit value, the lead row, and the model's none value. The lead is
  // compared with the model's size because it may point past the last row, for instance after the
  // model shrank.
  if (!m_shown.empty()) return m_shown;
  const std::uint64_t lead = selectionModel()->lead();
  if (!selectionModel()->isEmpty() && lead < m_model->size()) return m_model->valueAt(lead);
  return m_model->noneValue();
}

void Dropdown::setValue(const Value& v) {
  m_shown = v;
  repaint();
}

void Dropdown::setPopupVisible(bool visible) {
  if (visible) {
    m_closedByDeactivation = false;
    // Selecting the button is what opens the popup, through buttonPressed. openPopup clears the
    // selection again once the popup has closed.
    m_button->setSelected(true);
  } else {
    endPopup();
  }
}

void Dropdown::closePopup() { endPopup(); }

void Dropdown::endPopup() {
  if (!isAttached() || !m_popup->isOpen()) return;
  // Makes the loop in openPopup return. That function then finds the popup already closed, skips
  // its own close and only tidies up.
  if (MessageLoop* loop = MessageLoop::current()) loop->exit(MessageLoop::ok);
  // Closing takes the activation away: that is no deactivation by the user.
  m_deactivation = {};
  m_popup->close();
}

void Dropdown::buttonPressed() {
  bool selected = false;
  try {
    selected = m_button->isSelected();
  } catch (const std::bad_cast&) {
  }
  if (selected) openPopup();
}

void Dropdown::openPopup() {
  if (m_opening || m_popup->isOpen() || !isAttached() || !frame()) return;
  // The nested loop may drop the last outside reference, yet members are still used after it. Done
  // is declared later than this reference, so it resets m_opening while the object is still alive.
  KVLib::Ref<Dropdown> keep(this);
  m_opening = true;
  struct Done {
    Dropdown& d;
    ~Done() { d.m_opening = false; }
  } done{*this};
  m_closedByDeactivation = false;
  // The list asks for as many rows as the model has, up to the maximum; with more rows the scroll
  // pane takes over.
  m_list->setMinimumRows(std::min<std::uint64_t>(m_model->size(), maximumPopupRows));
  m_popup->forceRecomputeTree(true);
  m_deactivation = m_popup->addListener(Tags::frameDeactivated, [this](const FrameEvent&) {
    if (MessageLoop* loop = MessageLoop::current()) loop->exit(MessageLoop::ok);
    m_closedByDeactivation = true;
  });

  Frame* f = frame();
  const Rect r = rectToRoot(bounds());
  const Size s = m_popup->minimalSize();
  // Directly below the control and at least as wide as it, in root coordinates. The frame's
  // position is added only to compare with the screen.
  Rect place(r.x1, r.y2, r.x1 + std::max(r.width(), s.w), r.y2 + s.h);
  const Point at = f->position();
  const Size screen = f->screenSize();
  Rect onScreen = place.translated(at);
  onScreen.unite(Rect(0, 0, screen.w, screen.h));
  // Moves the popup above the control if it would pass the bottom of the screen. With the control
  // at 480 to 500, a popup 200 high, the frame at 400 and a screen of 1080, the lower edge would
  // be 500 + 200 + 400 = 1100, so the popup goes to 280 to 480.
  if (place.y2 + at.y > screen.h || onScreen.y2 > screen.h) place = Rect(r.x1, r.y1 - s.h, place.x2, r.y1);

  m_popup->open(place, 0, PlatformFrame::Popup);
  m_popup->focusWindow();
  m_list->requestFocus();
  // Without a window manager a press on another window need not take the activation away: the
  // popup grabs the pointer and treats a press outside itself as its deactivation.
  Event::Registration outside = m_popup->mouseFilter().addListener([this](const MouseEvent& e) {
    if (e.tag != MouseEvent::Pressed) return;
    const Rect area(Point(), m_popup->bounds().size());
    if (area.contains(e.point)) return;
    e.handled = true;
    if (MessageLoop* loop = MessageLoop::current()) loop->exit(MessageLoop::ok);
    m_closedByDeactivation = true;
  });
  m_popup->captureMouse(m_list.get());
  {
    MessageLoop loop(*m_popup, MessageLoop::popup);
    // A result of none means that nothing has asked for an end yet, so the loop goes on. With any
    // other result the listener is dropped before the close, which therefore does not count as a
    // deactivation. A popup closed by endPopup ends the loop through the condition.
    while (m_popup->isOpen()) {
      if (loop.run(1) == MessageLoop::none) continue;
      m_deactivation = {};
      m_button->setSelected(false);
      m_popup->close();
    }
  }
  outside = {};
  m_deactivation = {};
  m_button->setSelected(false);
  // Tells focusGained that the next focus is only coming back from the popup; without it a
  // read-only drop-down would open again at once.
  m_focusReturns = true;
  repaint();
}

Rect Dropdown::valueRect() const {
  Rect r = bounds();
  if (Button* b = button()) r.x2 -= b->bounds().width();
  return r;
}

Size Dropdown::computeMinimalSize() {
  Size s = m_text.measureEmpty(background().get(), {}, std::size_t(m_widthInChars), m_flags.flags);
  if (Component* b = button()) {
    const Size bs = b->minimalSize();
    // Reserves the button's width beside the text, and never less than that width for the text
    // itself. With a button 20 wide, a text of 60 gives 80 and a text of 10 gives 40.
    s = Size(std::max(s.w, bs.w) + bs.w, std::max(s.h, bs.h));
  }
  return s;
}

void Dropdown::doPack() {
  const double w = bounds().width(), h = bounds().height();
  const auto& kids = children();
  if (kids.empty()) return;
  double bw = 0;
  if (Button* b = button()) {
    bw = b->minimalSize().w;
    b->setBounds(Rect(w - bw, 0, w, h));
  }
  // The editor, and a cell added for painting, get what the button leaves free. At a width of 120
  // with a button of 20 they take 0 to 100 and the button 100 to 120.
  for (const auto& c : kids)
    if (c.get() != m_button.get()) c->setBounds(Rect(0, 0, w - bw, h));
}

void Dropdown::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  const Rect r = valueRect();
  const Rect clip = g.clipBounds();
  // An active editor covers the value area and paints itself, so the value is not painted beneath
  // it.
  if (m_editor || r.x2 <= clip.x1 || r.x1 >= clip.x2 || r.y2 <= clip.y1 || r.y1 >= clip.y2) return;
  const Value v = value();
  KVLib::Ref<Component> cell;
  if (m_adaptor) cell = m_adaptor->cellComponent(*m_list, v, selectionModel()->lead(), false);
  if (cell) {
    cell->setBounds(rectFromParent(r));
    // The cell is a child only while it is painted, and is taken out again before the method
    // returns. Without a cell from the adaptor, the value is painted as plain text.
    Component* c = add(KVLib::Ref<Component>(cell));
    {
      // In this component's space, the clip too, as children are painted: a cell clipped in its
      // parent's space lost its text wherever the drop-down did not sit at the parent's origin.
      Graphics::TransformScope t(g, Matrix::translation(bounds().x1, bounds().y1));
      Graphics::ClipScope local(g, rectFromParent(clip));
      paintChild(g, c);
    }
    remove(c, false);
    return;
  }
  m_text.paintText(g, v.toString(), r, m_flags.flags);
}

void Dropdown::mousePressed(MouseEvent& e) {
  // In an editable drop-down a press here does not open the popup; the focus it brings starts the
  // editor instead.
  if (!isReadOnly() || e.button != 1) return;
  m_pressOpens = false;
  m_focusReturns = false;
  if (!m_popup->isOpen()) {
    m_closedByDeactivation = false;
    m_button->setSelected(true);
  } else {
    endPopup();
  }
}

void Dropdown::focusGained() {
  if (!isReadOnly()) {
    edit();
    return;
  }
  if (m_popup->isOpen()) return;
  // Uses up the flag, so just one returning focus is ignored. focusLost clears it too, so it
  // cannot swallow a later focus.
  if (std::exchange(m_focusReturns, false)) return;
  // A press that brings the focus is delivered after this returns: it opens the popup, which
  // opened here would hold the press until it closed and then be opened again by it.
  if (frame() && frame()->isFocusFromPress()) {
    m_pressOpens = true;
    return;
  }
  m_closedByDeactivation = false;
  m_button->setSelected(true);
}

void Dropdown::focusLost() { m_focusReturns = false; }

void Dropdown::edit() {
  const std::uint64_t index = selectionModel()->lead();
  const Value v = value();
  KVLib::Ref<Component> editor;
  if (m_adaptor) editor = m_adaptor->cellComponent(*m_list, v, index, true);
  // No adaptor, or one that has no editor for this value, leads to a plain text field on a model
  // of its own. Its changes are written to the row that was the lead when editing began, even if
  // the selection has moved since.
  if (!editor) {
    auto model = std::make_shared<SimpleModel<Value>>(v);
    auto field = KVLib::makeRef<TextField>(model, 0, 0);
    static_cast<TextAttributes&>(field->attributes()) = m_text;
    m_editorRegistration = model->addListener([this, model, index](const ValueModelEvent& e) {
      if (e.tag != ValueChangedTag) return;
      EditScope gesture(*this);
      try {
        m_list->setValueAt(model->value(), index);
      } catch (const std::out_of_range&) {
        // The row is gone: nothing to write to.
      }
      fireChange();
    });
    editor = std::move(field);
  }
  if (m_editor) {
    remove(m_editor.get(), false);
    // The old editor may be the one whose event is being handled, so a reference is kept until the
    // next editor is retired. Destroying it here could pull it away from under its own call.
    m_retiredEditor = std::move(m_editor);
  }
  Rect r(0, 0, bounds().width(), bounds().height());
  if (Button* b = button()) r.x2 -= b->bounds().width();
  m_editor = editor;
  editor->setBounds(r);
  add(std::move(editor));
  m_editor->setBounds(r);
  m_editor->requestFocus();
  m_editor->repaint();
}

void Dropdown::notify(const Event::Object<Component>& event) {
  if (event.tag == Tags::editDone) {
    // Only the current editor ends the edit; the same tag from another source just goes on to the
    // base class. Once m_editor is empty, paintComponent shows the value again.
    if (m_editor && event.source == m_editor.get() && !isReadOnly()) {
      remove(m_editor.get(), false);
      m_retiredEditor = std::move(m_editor);
      m_editorRegistration = {};
      repaint();
      if (isAttached() && parent()) parent()->notify(Event::Object<Component>{this, Tags::editDone});
    }
    // Telling the parent may have removed this component, in which case a popup that is still open
    // must not outlive it on screen.
    if (!isAttached() && m_popup->isOpen()) m_popup->close();
  } else if (event.tag == Tags::focusLost) {
    m_closedByDeactivation = false;
  }
  Component::notify(event);
}

void Dropdown::onAttached(Component* parent) {
  endPopup();
  Widget<Component>::onAttached(parent);
}

void Dropdown::onDetached(Component* parent) {
  // Repeats the steps of endPopup because that method does nothing for a component that is not
  // attached.
  if (m_popup->isOpen()) {
    if (MessageLoop* loop = MessageLoop::current()) loop->exit(MessageLoop::ok);
    m_deactivation = {};
    m_popup->close();
  }
  Widget<Component>::onDetached(parent);
}

void Dropdown::applyStyle(const Style& style) {
  Widget<Component>::applyStyle(style);
  m_text.applyStyle(style);
  style.child(*m_popup);
}

std::optional<std::vector<std::uint8_t>> Dropdown::saveState() {
  const auto lead = std::int64_t(selectionModel()->lead());
  std::vector<std::uint8_t> out(8);
  // Stores the lead as eight bytes, lowest first, whatever the platform's byte order: 258 becomes
  // 2, 1 and six zeros. restoreState puts them together the same way, ignores a shorter state and
  // does not read past the eighth byte.
  for (int i = 0; i < 8; ++i) out[std::size_t(i)] = std::uint8_t(std::uint64_t(lead) >> (8 * i));
  return out;
}

void Dropdown::restoreState(const std::vector<std::uint8_t>& state) {
  if (state.size() < 8) return;
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n |= std::uint64_t(state[std::size_t(i)]) << (8 * i);
  try {
    selectionModel()->select(n, ListSelectionModel::Replace);
  } catch (...) {
    // A state the selection model refuses leaves the selection as it is.
  }
}

Transfer Dropdown::DropdownTransferHandler::canImport(TransferSupport& support) {
  auto* d = dynamic_cast<Dropdown*>(support.component);
  if (!support.transferable || !d || d->isReadOnly()) return Transfer::None;
  return support.transferable->isDataFlavourSupported(plainText()) ? Transfer::Copy : Transfer::None;
}

Transfer Dropdown::DropdownTransferHandler::import(TransferSupport& support) {
  if (canImport(support) == Transfer::None) return Transfer::None;
  auto* d = static_cast<Dropdown*>(support.component);
  (void)std::any_cast<std::string>(support.transferable->data(plainText()));
  // The data is known to be a string here, as the cast above would otherwise have thrown
  // std::bad_any_cast before any focus moved. In an editable drop-down the new focus starts an
  // editor, which may then be the focus owner looked up next.
  d->requestFocus();
  Frame* f = d->isAttached() ? d->frame() : nullptr;
  Component* owner = f ? f->focusOwner() : nullptr;
  // Passing the import on to the drop-down itself would come straight back to this handler and
  // recurse without end.
  if (!owner || owner == d || !owner->transferHandler()) return Transfer::None;
  TransferSupport forwarded = support;
  forwarded.component = owner;
  return owner->transferHandler()->import(forwarded);
}

std::unique_ptr<Transferable> Dropdown::DropdownTransferHandler::create(Component& component) {
  auto* d = dynamic_cast<Dropdown*>(&component);
  if (!d) return nullptr;
  return std::make_unique<SimpleSelection<std::string>>(plainText(), d->text());
}

const KVLib::Ref<Dropdown::DropdownTransferHandler>& Dropdown::DropdownTransferHandler::shared() {
  static const KVLib::Ref<DropdownTransferHandler> handler = KVLib::makeRef<DropdownTransferHandler>();
  return handler;
}

} // namespace KVUi
