/*
 * Holds a tree of items, lets the user pick one from a popup and keeps the choice in step with a
 * value model. Opening goes from popup to show, which builds a PopupMenu and hands it to the
 * installed presenter; lookup turns the returned identifier into an item for select. A selection
 * change sends menuSelect, which notify turns into a labelValue for the label, and commitSelection
 * writes the value to the model on editChange. Model changes come in through modelChanged, with
 * m_updatingModel keeping select0 quiet while the menu itself is writing.
 */
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>

#include <algorithm>
#include <stdexcept>

namespace KVUi {

namespace {
// Not owned: an installed presenter must stay alive until another takes its place.
MenuPresenter* g_presenter = nullptr;
constexpr std::uint8_t returnKey = 4, selectKey = 19;
} // namespace

bool Popup::showAt(const AnchorRequest& r) {
  if (!r.anchor) return false;
  return popup(r.anchor->frame(), r.anchor->pointToRoot(r.point));
}

MenuPresenter* MenuPresenter::install(MenuPresenter* p) noexcept { return std::exchange(g_presenter, p); }
MenuPresenter* MenuPresenter::installed() noexcept { return g_presenter; }

// Item

std::size_t Menu::Item::position(int f) {
  // Flags 1 to 3 use the bit of the same number and 4 wraps to bit 0; the check keeps other values
  // away from the bitset.
  if (f < 1 || f > 4) throw std::out_of_range("invalid bitset position");
  return std::size_t(f % 4);
}

Menu::Item::Item() = default;

Menu::Item::Item(Value v, int i, std::initializer_list<Flag> fs) : value(std::move(v)), id(i) {
  for (Flag f : fs) set(f);
}

Menu::Item::Item(std::initializer_list<Flag> fs) {
  for (Flag f : fs) set(f);
}

Menu::Item::Item(const std::vector<KVLib::Ref<Item>>& items) : submenu(KVLib::makeRef<Menu>(items, std::uint64_t(0), 0u)) {}

// A copy starts with a reference count of its own but shares the submenu, so a change inside that
// submenu shows in both items.
Menu::Item::Item(const Item& o)
    : KVLib::RefCounted(), action(o.action), enabledTest(o.enabledTest), value(o.value), keyStroke(o.keyStroke),
      submenu(o.submenu), icon(o.icon), id(o.id), flags(o.flags) {}

// Menu

Menu::Menu(std::shared_ptr<ValueModel> model, const Items& items, KVLib::Ref<Component> label, std::uint64_t textWidth,
           std::uint32_t flags)
    : ValueModelWidget(std::move(model)), UseStyleFlags(flags) {
  for (auto& i : items)
    if (i) m_items.push_back(KVLib::makeRef<Item>(*i));
  setStyleType("menu");
  addStyleClass("ui-menu");
  addStyleClass("ui-text-field");
  if (!label) label = KVLib::makeRef<Label>(std::string(), textWidth, flags);
  Component::add(std::move(label));
  if (this->model()) m_commit = addListener(Tags::editChange, [this](const Event::Object<Component>&) { commitSelection(); });
  if (!(flags & StyleFlags::ReadOnly)) {
    setFocusable(true);
    setMouseOverride(true);
    auto open = [this](Component*) {
      if (background()) repaint();
      showPopup();
      if (background()) repaint();
    };
    KeyCode k;
    k.special = returnKey;
    addKeyedListener(k, open, 0);
    k.special = selectKey;
    addKeyedListener(k, open, 0);
  }
}

Menu::~Menu() {
  m_commit = {};
  m_selected.reset();
  m_items.clear();
}

// Stores a copy and returns the stored item, the pointer that remove and select compare against. A
// position past the end appends: 9 in a menu of three items gives index 3.
Menu::Item* Menu::add(const Item& item, std::optional<std::size_t> position) {
  auto copy = KVLib::makeRef<Item>(item);
  Item* raw = copy.get();
  const std::size_t at = position ? std::min(*position, m_items.size()) : m_items.size();
  m_items.insert(m_items.begin() + std::ptrdiff_t(at), std::move(copy));
  return raw;
}

Menu::Item* Menu::addSubmenu(KVLib::Ref<Menu> submenu, Value text) {
  Item i(std::move(text));
  i.submenu = std::move(submenu);
  return add(i);
}

Menu::Item* Menu::addSeparator() { return add(Item({Item::Separator})); }

void Menu::remove(Item* item) {
  if (!item) return;
  if (m_selected.get() == item) m_selected.reset();
  auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ItemRef& r) { return r.get() == item; });
  if (it != m_items.end()) {
    m_items.erase(it);
    return;
  }
  for (auto& i : m_items)
    if (i->submenu) i->submenu->remove(item);
}

void Menu::removeAll() {
  m_selected.reset();
  m_items.clear();
}

Menu::Item* Menu::itemById(int id) const {
  for (auto& i : m_items) {
    if (i->id == id) return i.get();
    if (i->submenu)
      if (Item* r = i->submenu->itemById(id)) return r;
  }
  return nullptr;
}

Menu::Item* Menu::firstOf(const std::function<Item*(Item*)>& predicate) const {
  for (auto& i : m_items)
    if (Item* r = predicate(i.get())) return r;
  return nullptr;
}

Menu::Item* Menu::findByValue(const Value& v) const {
  for (auto& i : m_items) {
    if (i->value.empty() ? v.empty() : (!v.empty() && i->value == v)) return i.get();
    if (i->submenu)
      if (ItemRef r = i->submenu->findItem(v, false)) return r.get();
  }
  return nullptr;
}

Menu::Item* Menu::findByText(const std::string& text, const Value& v) const {
  for (auto& i : m_items) {
    if (i->value.toString() == text) return i.get();
    if (i->submenu)
      if (ItemRef r = i->submenu->findItem(v, true)) return r.get();
  }
  return nullptr;
}

// Searches the whole tree by value before trying text, so a matching value deep in a submenu wins
// over a matching caption at the top. An integer 5 that equals no item's value can still find an
// item reading 5.
Menu::ItemRef Menu::findItem(const Value& v, bool byText) const {
  if (Item* i = findByValue(v)) return ItemRef(i);
  if (byText) return ItemRef(findByText(v.toString(), v));
  return {};
}

Menu::Item* Menu::selectedItem(bool deep) const {
  if (deep && m_selected && m_selected->submenu) return m_selected->submenu->selectedItem(true);
  return m_selected.get();
}

namespace {
bool contains(const Menu& m, const Menu::Item* item) {
  for (auto& i : m.items())
    if (i.get() == item || (i->submenu && contains(*i->submenu, item))) return true;
  return false;
}
bool selectable(const Menu::Item* i) { return i && !i->submenu && !i->has(Menu::Item::Separator); }
} // namespace

// Makes item the selection and reports whether that was announced. The item may live in a submenu,
// since contains searches the nested levels too, so m_selected can point below this menu's own
// items. A null item just clears and returns false without an event; callers that need the label
// refreshed send one themselves.
bool Menu::select0(Item* item, bool extend) {
  // Clearing m_selected can release an item that has already left m_items, so a reference is held
  // here.
  ItemRef keep(item);
  if (!item || !hasStyleFlag(StyleFlags::MultiSelect) || extend) deselectAll();
  if (!item) return false;
  if (!selectable(item)) throw std::invalid_argument("Non selectable menu item");
  ItemRef candidate;
  if (contains(*this, item)) {
    item->set(Item::Selected, !item->has(Item::Selected));
    if (item->has(Item::Selected)) candidate = item;
  }
  std::swap(m_selected, candidate);
  const bool changed = m_selected != candidate && !m_updatingModel;
  if (changed) fireSelected();
  return changed;
}

bool Menu::select(Item* item, bool extend) {
  EditScope scope(*this);
  return select0(item, extend);
}

void Menu::deselect(Item* item) {
  if (!item) return;
  if (m_selected.get() == item) {
    item->set(Item::Selected, false);
    m_selected.reset();
    return;
  }
  for (auto& i : m_items) {
    if (i.get() == item) {
      i->set(Item::Selected, false);
      return;
    }
    if (i->submenu) i->submenu->deselect(item);
  }
}

void Menu::deselectAll() {
  m_selected.reset();
  for (auto& i : m_items) {
    i->set(Item::Selected, false);
    if (i->submenu) i->submenu->deselectAll();
  }
}

void Menu::fireSelected() {
  if (editing()) fireChange();
  MenuSelectEvent e;
  e.source = this;
  e.tag = Tags::menuSelect;
  e.item = m_selected.get();
  notify(e);
}

void Menu::commitSelection() {
  if (!model()) return;
  ItemRef chosen(selectedItem(true));
  const bool saved = m_updatingModel;
  // setValue can lead back into modelChanged; the flag stops select0 from announcing the menu's
  // own write. The earlier value is restored afterwards, so a nested commit does not switch it off
  // too soon.
  m_updatingModel = true;
  try {
    model()->setValue(chosen ? chosen->value : Value());
  } catch (...) {
    m_updatingModel = saved;
    throw;
  }
  m_updatingModel = saved;
}

void Menu::notify(const Event::Object<Component>& event) {
  if (event.tag == Tags::labelValue) {
    updateLabel(static_cast<const LabelValueEvent&>(event));
    return;
  }
  if (event.tag == Tags::menuSelect) {
    LabelValueEvent e;
    e.source = this;
    e.tag = Tags::labelValue;
    Value shown;
    if (m_selected && isEnabled()) {
      shown = m_selected->value;
      e.icon = m_selected->icon;
    } else {
      shown = Value(std::string("--"));
    }
    e.value = &shown;
    notify(e);
    return;
  }
  // Sends the label again, because its text depends on isEnabled: a disabled menu with Red
  // selected shows dashes, and Red returns once it is enabled, with m_selected unchanged.
  if (event.tag == Tags::stateChanged) fireSelected();
  Component::notify(event);
}

void Menu::updateLabel(const LabelValueEvent& e) { notifyDescendants(*this, e); }

void Menu::modelChanged(const ValueModelEvent& e) {
  repaint();
  const Value current = e.value ? *e.value : (model() ? model()->value() : Value());
  ItemRef candidate = findItem(current, true);
  // A value that only a separator or a submenu entry matches selects nothing.
  if (!selectable(candidate.get())) candidate.reset();
  if (candidate && candidate.get() == selectedItem(true)) return;
  // select0 is silent for a null candidate, so with nothing selected the event is sent here and
  // the label falls back to dashes.
  if (!select0(candidate.get(), false) && !selectedItem(true)) fireSelected();
}

void Menu::onAttached(Component* parent) {
  ValueModelWidget::onAttached(parent);
  if (!model()) return;
  ItemRef candidate = findItem(model()->value(), true);
  if (!selectable(candidate.get())) candidate.reset();
  if (!select0(candidate.get(), false)) {
    if (editing()) fireChange();
    MenuSelectEvent e;
    e.source = this;
    e.tag = Tags::menuSelect;
    e.item = m_selected.get();
    notify(e);
  }
}

void Menu::mousePressed(MouseEvent& e) {
  if (e.button != (hasStyleFlag(StyleFlags::IconRight) ? 3 : 1)) return;
  if (background()) repaint();
  // This press closed the popup: it does not open it again.
  if (m_popupClosed) {
    // popup leaves this flag set when it ends without a choice; it is used up here, so the next
    // press opens the popup again.
    m_popupClosed = false;
    return;
  }
  requestFocus();
  showPopup();
  if (background()) repaint();
}

void Menu::focusLost() { m_popupClosed = false; }

void Menu::focusGained() {
  if (hasStyleFlag(StyleFlags::PopupOnFocus)) showPopup();
  if (background()) repaint();
}

std::uint64_t Menu::textWidth() const {
  auto* t = dynamic_cast<const HasTextWidth*>(label());
  return t ? t->textWidth() : 0;
}

Size Menu::computeMinimalSize() {
  const Size b = background() ? background()->size() : Size{};
  const Size l = label() ? label()->minimalSize() : Size{};
  return {std::max(b.w, l.w), std::max(b.h, l.h)};
}

std::uint8_t Menu::stretch() { return label() ? label()->stretch() : 0; }

void Menu::doPack() {
  if (Component* l = label()) l->setBounds({0, 0, bounds().width(), bounds().height()});
}

void Menu::paintComponent(Graphics& g) { paintBackground(g, bounds(), 0, paintState()); }

bool Menu::showPopup() {
  if (!isAttached()) return false;
  return popup(frame(), pointToRoot({bounds().x1, bounds().y2}));
}

// Shows the popup and applies the choice; false means no frame or nothing chosen. The reference to
// this keeps the menu alive if code run meanwhile drops it. Selecting comes before the action, so
// the action finds the new item selected.
bool Menu::popup(Frame* f, const Point& point) {
  if (!f) return false;
  KVLib::Ref<Component> alive(this);
  m_popupClosed = true;
  ItemRef chosen(show(f, point));
  if (!chosen) return false;
  m_popupClosed = false;
  select(chosen.get(), false);
  repaint();
  if (chosen->action) chosen->action();
  return true;
}

Menu::Item* Menu::show(Frame* f, const Point& point) {
  std::unique_ptr<PopupMenu> built = PopupMenu::build(*this);
  MenuPresenter* p = MenuPresenter::installed();
  if (!p) throw std::runtime_error("Could not create menu");
  const std::optional<int> id = p->track(f, point, *built);
  return id ? itemForIdentifier(*id) : nullptr;
}

Menu::Item* Menu::itemForIdentifier(int identifier) const {
  int counter = 0;
  return lookup(identifier, counter);
}

// Counts a level's items first and then each submenu in turn, exactly as PopupMenu::build numbers
// them, so the two must change together. With three root items and one submenu of two, identifier
// 4 is beyond 0 to 2, the counter becomes 3, and the submenu returns its item at index 1. Items
// must not be added or removed between building and lookup.
Menu::Item* Menu::lookup(int identifier, int& counter) const {
  const int n = int(m_items.size());
  if (identifier < counter + n) return identifier >= counter ? m_items[std::size_t(identifier - counter)].get() : nullptr;
  counter += n;
  for (auto& i : m_items)
    if (i->submenu)
      if (Item* r = i->submenu->lookup(identifier, counter)) return r;
  return nullptr;
}

} // namespace KVUi
