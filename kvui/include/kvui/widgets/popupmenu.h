// PopupMenu: the entry tree a Menu opens, built once per opening. Every menu takes a block of
// consecutive identifiers, one per entry of its own (separators and submenu entries included),
// before its submenus are built, so the blocks follow in depth-first order from 0; the menu maps
// the chosen identifier back to its entry the same way (Menu::itemForIdentifier).
//
// MenuTracker is what the user does to an open popup, without a window: the open levels, the
// highlighted entries, keys and pointer moves, and the outcome. MenuView lays a level out in
// columns and paints it. The frame puts them into windows of their own. UI thread only.
#pragma once

#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/font.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVUi {

class Graphics;
class Menu;

class PopupMenu {
public:
  struct Entry {
    int identifier = 0;
    std::string caption;
    bool separator = false;
    bool grayed = false;
    bool disabled = false;
    bool checked = false;
    bool columnBreak = false;  // starts a new column
    KVLib::Ref<Bitmap> icon;
    std::unique_ptr<PopupMenu> submenu;

    // Choosable: no separator, no submenu, neither grayed nor disabled.
    bool choosable() const noexcept { return !separator && !submenu && !grayed && !disabled; }
    // Can be highlighted: an enabled entry or submenu.
    bool highlightable() const noexcept { return !separator && !grayed && !disabled; }
  };

  // Asks every enabled test once. Throws std::runtime_error "Could not create menu" when a
  // level cannot be made (a menu nested in itself).
  static std::unique_ptr<PopupMenu> build(const Menu& menu);

  std::vector<Entry> entries;
  std::size_t columnLength = 0;

private:
  static std::unique_ptr<PopupMenu> build(const Menu& menu, int& counter, std::vector<const Menu*>& open);
};

// The layout of one level: entry rectangles in columns, from the top-left corner at 0, 0.
class MenuView {
public:
  static constexpr double rowHeight = 22, separatorHeight = 9, iconColumn = 24, arrowColumn = 18, padding = 4;

  explicit MenuView(const PopupMenu& menu, Font* font = nullptr);
  const Size& size() const noexcept { return m_size; }
  const Rect& entryRect(std::size_t i) const { return m_rects.at(i); }
  // The entry under p, or none (also over a separator's gap outside every entry).
  std::optional<std::size_t> entryAt(const Point& p) const;
  // highlighted: the entry drawn as hovered; none for no entry.
  void paint(Graphics& g, std::optional<std::size_t> highlighted) const;

private:
  const PopupMenu& m_menu;
  Font* m_font;
  std::vector<Rect> m_rects;
  Size m_size;
};

// The state of an open popup: a stack of levels, each with its highlighted entry. A submenu
// opens on Right, Return or Space over its entry, or after the pointer rested on it; Left and
// Escape close one level (the last Escape dismisses); Up and Down skip separators and disabled
// entries, wrapping; Return and Space choose; releasing the opening button over an entry chooses;
// a press outside every level dismisses.
class MenuTracker {
public:
  enum class Key { up, down, left, right, enter, escape };
  static constexpr std::uint64_t hoverDelayMs = 400;

  explicit MenuTracker(const PopupMenu& root);

  struct Level {
    const PopupMenu* menu;
    std::optional<std::size_t> highlighted;
    Point origin;  // where the level's top-left corner sits, in the coordinates of the pointer
    Size size;
  };
  const std::vector<Level>& levels() const noexcept { return m_levels; }
  bool done() const noexcept { return m_done; }
  // The identifier chosen; none when dismissed or still open.
  std::optional<int> chosen() const noexcept { return m_chosen; }

  // Places a level (the frame knows the screen); origins of submenus come from placeSubmenu.
  void setLevelGeometry(std::size_t level, Point origin, Size size);
  // To the right of the parent entry, or to its left when the desktop has no room on the right.
  static Point placeSubmenu(const Rect& parentEntry, Size submenu, const Rect& desktop);

  void key(Key k);
  // The pointer moved over (level, entry), or over no entry (level is ignored then).
  void hover(std::optional<std::size_t> level, std::optional<std::size_t> entry);
  // Time passed with the pointer resting (a submenu under it opens after hoverDelayMs).
  void rested(std::uint64_t ms);
  // A press outside every level.
  void pressOutside();
  // The opening button was released over (level, entry).
  void release(std::size_t level, std::optional<std::size_t> entry);

private:
  void openSubmenu();
  void choose(std::size_t level, std::size_t entry);
  void move(int direction);

  std::vector<Level> m_levels;
  std::optional<int> m_chosen;
  std::uint64_t m_rest = 0;
  bool m_done = false;
};

} // namespace KVUi
