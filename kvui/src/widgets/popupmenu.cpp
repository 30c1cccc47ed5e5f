/*
 * Turns a Menu into a fixed tree of entries, lays out and paints one level of it, and tracks which
 * levels are open and which entry is chosen. build copies captions, states and identifiers, so a
 * later change to them in the Menu does not show in an open popup. A view's rectangles share their
 * indexes with the level's entries, and the tracker takes those indexes for hover and release. The
 * tracker handles no windows: its owner reads the levels and the result after feeding it input.
 */
#include <kvui/widgets/popupmenu.h>

#include <kvui/graphics/graphics.h>
#include <kvui/widgets/menu.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KVUi {

// PopupMenu

std::unique_ptr<PopupMenu> PopupMenu::build(const Menu& menu) {
  int counter = 0;
  std::vector<const Menu*> open;
  return build(menu, counter, open);
}

std::unique_ptr<PopupMenu> PopupMenu::build(const Menu& menu, int& counter, std::vector<const Menu*>& open) {
  // A menu inside its own submenus would be built for ever.
  if (std::find(open.begin(), open.end(), &menu) != open.end()) throw std::runtime_error("Could not create menu");
  // Holds the path from the root, not everything seen: the menu is popped at the end, so one
  // submenu may hang from two entries and is then built twice with different identifiers.
  open.push_back(&menu);
  auto out = std::make_unique<PopupMenu>();
  out->columnLength = std::size_t(menu.columnLength());
  // Reserves numbers for the whole level before a submenu is built, the order in which
  // Menu::lookup counts.
  const int base = counter;
  counter += int(menu.items().size());
  const std::uint32_t flags = menu.styleFlagSet();
  const Menu::Item* current = menu.selectedItem(false);
  std::size_t i = 0;
  for (auto& item : menu.items()) {
    Entry e;
    e.identifier = base + int(i);
    if (item->has(Menu::Item::Separator)) {
      e.separator = true;
      // The separator still uses up its number, so in a level starting at 0 with A, a separator
      // and B, B gets 2.
      e.identifier = 0;
      out->entries.push_back(std::move(e));
      ++i;
      continue;
    }
    if (menu.numberWidth() != 0) {
      std::string n = std::to_string(i);
      if (n.size() < menu.numberWidth()) n.insert(0, menu.numberWidth() - n.size(), '0');
      e.caption = n + ": ";
    }
    e.caption += item->value.toString();
    // With a column length of 5, entries 5 and 10 start new columns.
    e.columnBreak = out->columnLength != 0 && i > 0 && i % out->columnLength == 0;
    if (item->submenu) {
      e.submenu = build(*item->submenu, counter, open);
    } else {
      e.grayed = item->has(Menu::Item::Grayed);
      // The test runs once, at build time, and its answer stands for as long as this popup is
      // open.
      e.disabled = item->has(Menu::Item::Disabled) || (item->enabledTest && !item->enabledTest());
      e.checked = (item->has(Menu::Item::Selected) && (flags & (StyleFlags::Toggle | StyleFlags::MultiSelect))) ||
                  ((flags & StyleFlags::Toggle) && item.get() == current);
      e.icon = item->icon;
    }
    out->entries.push_back(std::move(e));
    ++i;
  }
  open.pop_back();
  return out;
}

// MenuView

MenuView::MenuView(const PopupMenu& menu, Font* font) : m_menu(menu), m_font(font ? font : Font::systemFont()) {
  const double line = std::max(rowHeight, std::ceil(m_font->lineHeight()) + 6);
  double x = 0, y = 0, columnWidth = 0, height = 0;
  std::size_t columnStart = 0;
  // Rectangles get their x range here, because a column's width is known once its last entry has
  // been measured.
  auto closeColumn = [&](std::size_t end) {
    for (std::size_t k = columnStart; k < end; ++k) {
      m_rects[k].x1 = x;
      m_rects[k].x2 = x + columnWidth;
    }
    x += columnWidth;
    columnWidth = 0;
    columnStart = end;
  };
  m_rects.resize(menu.entries.size());
  for (std::size_t i = 0; i < menu.entries.size(); ++i) {
    const auto& e = menu.entries[i];
    if (e.columnBreak && i > columnStart) {
      closeColumn(i);
      y = 0;
    }
    const double h = e.separator ? separatorHeight : line;
    m_rects[i] = {0, y, 0, y + h};
    y += h;
    height = std::max(height, y);
    const double w = e.separator ? 0 : iconColumn + std::ceil(m_font->textWidth(e.caption)) + arrowColumn + 2 * padding;
    columnWidth = std::max(columnWidth, w);
  }
  closeColumn(menu.entries.size());
  // At least 1 by 1, so a menu without entries still has a size to open a window with.
  m_size = {std::max(x, 1.0), std::max(height, 1.0)};
}

std::optional<std::size_t> MenuView::entryAt(const Point& p) const {
  for (std::size_t i = 0; i < m_rects.size(); ++i)
    if (m_rects[i].contains(p)) return i;
  return std::nullopt;
}

void MenuView::paint(Graphics& g, std::optional<std::size_t> highlighted) const {
  g.setFillColor(Color(246, 246, 246, 255));
  g.paintRect(Rect({0, 0}, m_size), Graphics::Fill);
  g.setFont(m_font);
  for (std::size_t i = 0; i < m_rects.size(); ++i) {
    const auto& e = m_menu.entries[i];
    const Rect& r = m_rects[i];
    if (e.separator) {
      g.setFillColor(Color(200, 200, 200, 255));
      const double mid = std::floor((r.y1 + r.y2) / 2);
      g.paintRect({r.x1 + padding, mid, r.x2 - padding, mid + 1}, Graphics::Fill);
      continue;
    }
    const bool lit = highlighted && *highlighted == i && e.highlightable();
    if (lit) {
      g.setFillColor(Color(51, 122, 204, 255));
      g.paintRect(r, Graphics::Fill);
    }
    const Color ink = (e.grayed || e.disabled) ? Color(150, 150, 150, 255) : lit ? Color(255, 255, 255, 255) : Color(0, 0, 0, 255);
    const Rect iconArea(r.x1 + padding, r.y1, r.x1 + padding + iconColumn, r.y2);
    if (e.icon) {
      const Size s = e.icon->size();
      const Rect at({iconArea.x1 + (iconArea.width() - s.w) / 2, iconArea.y1 + (iconArea.height() - s.h) / 2}, s);
      g.drawBitmap(*e.icon, at, Point(0, 0));
    } else if (e.checked) {
      // A tick drawn as a two-segment stroke.
      const double cx = iconArea.x1 + iconArea.width() / 2, cy = (r.y1 + r.y2) / 2;
      const Point tick[] = {{cx - 5, cy}, {cx - 1.5, cy + 4}, {cx + 5, cy - 4}};
      g.setStrokeColor(ink);
      g.setLineWidth(2);
      g.paintPolyline(tick, 3, Graphics::Stroke);
    }
    g.setTextColor(ink);
    g.drawText(e.caption, {iconArea.x2, r.y1, r.x2 - arrowColumn, r.y2}, 0, 1);
    if (e.submenu) {
      const double ax = r.x2 - arrowColumn / 2 - 2, ay = (r.y1 + r.y2) / 2;
      const Point arrow[] = {{ax - 2, ay - 4}, {ax + 2, ay}, {ax - 2, ay + 4}};
      g.setFillColor(ink);
      g.paintPolyline(arrow, 3, Graphics::Fill);
    }
  }
}

// MenuTracker

MenuTracker::MenuTracker(const PopupMenu& root) { m_levels.push_back({&root, std::nullopt, {}, {}}); }

void MenuTracker::setLevelGeometry(std::size_t level, Point origin, Size size) {
  if (level >= m_levels.size()) return;
  m_levels[level].origin = origin;
  m_levels[level].size = size;
}

// Prefers the right of the parent entry, then its left, and slides up when too low. For an entry
// from 100 to 250 and a submenu 120 wide, x is 250; on a desktop from 0 to 300 it becomes -20 and
// is raised to 0.
Point MenuTracker::placeSubmenu(const Rect& parentEntry, Size s, const Rect& desktop) {
  double x = parentEntry.x2;
  if (x + s.w > desktop.x2) x = std::max(desktop.x1, parentEntry.x1 - s.w);
  double y = parentEntry.y1;
  if (y + s.h > desktop.y2) y = std::max(desktop.y1, desktop.y2 - s.h);
  return {x, y};
}

void MenuTracker::move(int direction) {
  Level& top = m_levels.back();
  const auto& entries = top.menu->entries;
  const std::ptrdiff_t n = std::ptrdiff_t(entries.size());
  if (n == 0) return;
  // Without a highlight the start lies just outside the entries, so the first step lands on the
  // first or the last one.
  std::ptrdiff_t at = top.highlighted ? std::ptrdiff_t(*top.highlighted) : (direction > 0 ? -1 : n);
  for (std::ptrdiff_t step = 0; step < n; ++step) {
    // The remainder can be negative in C++, so n is added: one step up from 0 among four entries
    // gives -1, then 3. If nothing can be highlighted, the search ends after n steps and the
    // highlight stays.
    at = ((at + direction) % n + n) % n;
    if (entries[std::size_t(at)].highlightable()) {
      top.highlighted = std::size_t(at);
      return;
    }
  }
}

void MenuTracker::openSubmenu() {
  const Level& top = m_levels.back();
  if (!top.highlighted) return;
  const auto& e = top.menu->entries[*top.highlighted];
  if (!e.submenu || !e.highlightable()) return;
  // push_back may move the levels in memory, so top must not be used after this.
  m_levels.push_back({e.submenu.get(), std::nullopt, {}, {}});
}

void MenuTracker::choose(std::size_t level, std::size_t entry) {
  const auto& e = m_levels[level].menu->entries[entry];
  if (!e.choosable()) return;
  m_chosen = e.identifier;
  m_done = true;
}

void MenuTracker::key(Key k) {
  if (m_done) return;
  switch (k) {
  case Key::up: move(-1); break;
  case Key::down: move(1); break;
  case Key::right: {
    const std::size_t before = m_levels.size();
    openSubmenu();
    // The step belongs to a newly opened level; without the check it would move the highlight in
    // the current one.
    if (m_levels.size() > before) move(1);
    break;
  }
  case Key::left:
    // The root level is not popped, which keeps m_levels.back() valid.
    if (m_levels.size() > 1) m_levels.pop_back();
    break;
  case Key::escape:
    if (m_levels.size() > 1) m_levels.pop_back();
    else m_done = true;
    break;
  case Key::enter: {
    const Level& top = m_levels.back();
    if (!top.highlighted) break;
    if (top.menu->entries[*top.highlighted].submenu) {
      openSubmenu();
      move(1);
    } else {
      choose(m_levels.size() - 1, *top.highlighted);
    }
    break;
  }
  }
}

void MenuTracker::hover(std::optional<std::size_t> level, std::optional<std::size_t> entry) {
  if (m_done || !level || *level >= m_levels.size()) return;
  m_rest = 0;
  Level& l = m_levels[*level];
  // Back on the entry that opened the level above: that level stays.
  if (m_levels.size() > *level + 1 && entry && l.highlighted == entry) return;
  // level was checked above, so this can only shrink or keep the stack, and l stays valid.
  m_levels.resize(*level + 1);
  const bool ok = entry && *entry < l.menu->entries.size() && l.menu->entries[*entry].highlightable();
  l.highlighted = ok ? entry : std::nullopt;
}

void MenuTracker::rested(std::uint64_t ms) {
  if (m_done) return;
  // Time adds up until hover resets it, so two calls of half the delay open the submenu on the
  // second.
  m_rest += ms;
  if (m_rest < hoverDelayMs) return;
  const Level& top = m_levels.back();
  if (top.highlighted && top.menu->entries[*top.highlighted].submenu) openSubmenu();
}

void MenuTracker::pressOutside() { m_done = true; }

void MenuTracker::release(std::size_t level, std::optional<std::size_t> entry) {
  if (m_done || level >= m_levels.size() || !entry || *entry >= m_levels[level].menu->entries.size()) return;
  choose(level, *entry);
}

} // namespace KVUi
