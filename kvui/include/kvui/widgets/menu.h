// Menu: the drop-down chooser. It shows the chosen entry through its label child and, when
// clicked or activated from the keyboard, opens its entries as a popup menu that the editor draws
// itself (widgets/popupmenu.h), holding the host's UI while it is open. Bound to a value model it
// keeps its selection equal to the model's value and writes a chosen entry's value into the
// model; without one each entry runs its action.
//
// Entries are counted Items: a value (its text is the caption), an optional submenu, action,
// enabled test, icon and id, and the flags Disabled, Selected, Separator and Grayed.
// Menus are reference counted: make them with new and hold them by Ref. UI thread only.
#pragma once

#include <kvui/graphics/bitmap.h>
#include <kvui/widgets/label.h>

#include <bitset>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace KVUi {

class Frame;
class Menu;

namespace Tags {
inline constexpr std::uint64_t menuSelect = Event::tag("MENUSELE");
} // namespace Tags

// Opens popups relative to a frame: a menu, a dialog frame.
class Popup {
public:
  struct AnchorRequest {
    Component* anchor = nullptr;
    Point point;  // in the anchor's parent coordinates
  };
  virtual ~Popup() = default;
  bool showAt(const AnchorRequest& r);
  // Whether the popup ended with a choice. point: frame coordinates.
  virtual bool popup(Frame* frame, const Point& point) = 0;
};

// A key stroke that an entry carries for its owner; the menu itself does not read it.
struct KeyStroke {
  std::uint32_t character = 0;
  std::uint8_t keyCode = 0;
  std::uint16_t modifiers = 0;
};

// 'MENUSELE': the menu's selection changed or must be shown again; item may be null.
struct MenuSelectEvent : Event::Object<Component> {
  const void* item = nullptr;  // the Menu::Item
};

class PopupMenu;

// Shows a popup menu at a point of a frame and answers the chosen entry's identifier; an empty
// answer when dismissed. The frame installs one; without one a menu cannot open.
class MenuPresenter {
public:
  virtual ~MenuPresenter() = default;
  virtual std::optional<int> track(Frame* frame, const Point& at, const PopupMenu& menu) = 0;
  // Not owned; null removes it. Returns the one before.
  static MenuPresenter* install(MenuPresenter* p) noexcept;
  static MenuPresenter* installed() noexcept;
};

class Menu : public ValueModelWidget<Component, ValueModel>, public UseStyleFlags, public HasTextWidth, public Popup {
public:
  class Item : public KVLib::RefCounted {
  public:
    enum Flag : int { Disabled = 1, Selected = 2, Separator = 3, Grayed = 4 };

    Item();
    explicit Item(Value value, int id = 0, std::initializer_list<Flag> flags = {});
    Item(std::initializer_list<Flag> flags);
    // An entry opening a new submenu of these entries.
    explicit Item(const std::vector<KVLib::Ref<Item>>& items);
    Item(const Item& other);

    Item& setAction(std::function<void()> f) {
      action = std::move(f);
      return *this;
    }
    Item& setEnabledTest(std::function<bool()> f) {
      enabledTest = std::move(f);
      return *this;
    }
    // std::out_of_range "invalid bitset position" for a value other than 1 to 4.
    bool has(Flag f) const { return flags.test(position(f)); }
    void set(Flag f, bool on = true) { flags.set(position(f), on); }
    std::string caption() const { return value.toString(); }

    std::function<void()> action;
    std::function<bool()> enabledTest;
    Value value;
    KeyStroke keyStroke;
    KVLib::Ref<Menu> submenu;
    KVLib::Ref<Bitmap> icon;
    int id = 0;
    std::bitset<4> flags;

  private:
    static std::size_t position(int f);
  };
  using ItemRef = KVLib::Ref<Item>;
  using Items = std::vector<ItemRef>;

  explicit Menu(std::uint32_t flags = 0) : Menu(nullptr, {}, nullptr, 0, flags) {}
  Menu(std::uint64_t textWidth, std::uint32_t flags) : Menu(nullptr, {}, nullptr, textWidth, flags) {}
  Menu(KVLib::Ref<Component> label, std::uint32_t flags) : Menu(nullptr, {}, std::move(label), 0, flags) {}
  Menu(const Items& items, KVLib::Ref<Component> label, std::uint32_t flags) : Menu(nullptr, items, std::move(label), 0, flags) {}
  Menu(const Items& items, std::uint64_t textWidth, std::uint32_t flags) : Menu(nullptr, items, nullptr, textWidth, flags) {}
  Menu(std::shared_ptr<ValueModel> model, const Items& items, KVLib::Ref<Component> label, std::uint32_t flags)
      : Menu(std::move(model), items, std::move(label), 0, flags) {}
  Menu(std::shared_ptr<ValueModel> model, const Items& items, std::uint64_t textWidth, std::uint32_t flags)
      : Menu(std::move(model), items, nullptr, textWidth, flags) {}
  Menu(std::shared_ptr<ValueModel> model, std::uint64_t textWidth, std::uint32_t flags)
      : Menu(std::move(model), {}, nullptr, textWidth, flags) {}
  ~Menu() override;

  // Entries. add copies the item and inserts it before position (appends by default).
  Item* add(const Item& item, std::optional<std::size_t> position = std::nullopt);
  Item* addSubmenu(KVLib::Ref<Menu> submenu, Value text);
  Item* addSeparator();
  void remove(Item* item);
  void remove(int id) { remove(itemById(id)); }
  // Removing a listener by its id stays in reach beside the entries' removal.
  using Event::Source<Event::Object<Component>>::remove;
  void removeAll();
  const Items& items() const noexcept { return m_items; }
  Item* itemById(int id) const;
  // Depth first: by value, then (with byText) by caption.
  ItemRef findItem(const Value& v, bool byText = true) const;
  Item* firstOf(const std::function<Item*(Item*)>& predicate) const;
  Item* findByValue(const Value& v) const;
  Item* findByText(const std::string& text, const Value& v) const;
  // With deep, the selection inside a selected submenu entry.
  Item* selectedItem(bool deep = false) const;
  // std::invalid_argument "Non selectable menu item" for a separator or a submenu entry.
  bool select(Item* item, bool extend = false);
  bool select(int id, bool extend = false) { return select(itemById(id), extend); }
  void deselect(Item* item);
  void deselect(int id) { deselect(itemById(id)); }
  void deselectAll();
  bool showPopup();
  bool popupClosed() const noexcept { return m_popupClosed; }

  void setColumnLength(std::uint64_t n) noexcept { m_columnLength = n; }
  std::uint64_t columnLength() const noexcept { return m_columnLength; }
  void setNumberWidth(std::uint32_t n) noexcept { m_numberWidth = n; }
  std::uint32_t numberWidth() const noexcept { return m_numberWidth; }
  std::uint64_t textWidth() const override;
  Component* label() const noexcept { return firstChild(); }

  // The entry of a popup identifier, in the blocks PopupMenu::build hands out.
  Item* itemForIdentifier(int identifier) const;

  bool popup(Frame* frame, const Point& point) override;
  void notify(const Event::Object<Component>& event) override;
  void modelChanged(const ValueModelEvent& e) override;
  virtual void updateLabel(const LabelValueEvent& e);
  void onAttached(Component* parent) override;
  void mousePressed(MouseEvent& e) override;
  void focusLost() override;
  void focusGained() override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void doPack() override;
  void paintComponent(Graphics& g) override;

protected:
  Menu(std::shared_ptr<ValueModel> model, const Items& items, KVLib::Ref<Component> label, std::uint64_t textWidth,
       std::uint32_t flags);
  // Builds, tracks and closes the popup; the chosen entry or null.
  virtual Item* show(Frame* frame, const Point& point);

private:
  bool select0(Item* item, bool extend);
  void fireSelected();
  void commitSelection();
  bool toggleIn(Item* item, ItemRef& candidate);
  Item* lookup(int identifier, int& counter) const;

  Items m_items;
  ItemRef m_selected;
  std::uint64_t m_columnLength = 0;
  std::uint32_t m_numberWidth = 0;
  bool m_popupClosed = false;
  bool m_updatingModel = false;
  Event::Registration m_commit;
};

} // namespace KVUi
