/*
 * Shows a slot's regions as rectangles over a keyboard, by key and velocity, and lets mouse and
 * arrow keys select, move, resize and copy them. The geometry object translates between pixels and
 * notes, while the selection and the regions themselves belong to the slot editor. A press
 * hit-tests into m_drag and opens m_edit, drags change the regions or stretch a selection band,
 * and the release closes both. Writes to regions take a ProductLock. The drop options can be saved
 * and restored as a chunk list, and a scroll pane around the view passes zoom events on to it.
 */
#include <om/ui/panels/mapview/mapview.h>

#include <om/ui/core/product.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/settings/settings.h>

#include <kvlib/io/bytestream.h>
#include <kvui/graphics/graphics.h>
#include <kvui/widgets/rangedwidget.h>

#include <algorithm>

namespace OM::Ui::KeyMap {

namespace {

// Gives regions() something to refer to when the editor has no list.
const Group::Regions& noRegions() {
  static const Group::Regions empty;
  return empty;
}

// Edges count as part of the rectangle: one that ends at x 10 touches one that starts there. A
// band of zero width or height can therefore still hit a region.
bool touches(const KVUi::Rect& a, const KVUi::Rect& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

} // namespace

MapView::MapView(SlotEditor& editor, AutoPlayer* player) : m_editor(editor), m_player(player) {
  // The drop options start from the stored settings. The setters at the end of the file write two
  // of the settings back.
  m_options.fixedKeys = m_editor.settings().forceFixedKeyMapping;
  m_options.mapper.useWaveRoot = m_editor.settings().autoMapUseRoot;
  addStyleClass("region-editor");
  addStyleClass("ui-editor");
  setComponentId(componentId);
  m_listeners.push_back(m_editor.regions().listeners().bind([this](auto&) { repaint(); }));
  // Hover and drag targets refer to regions of the former lead group, so they are dropped before
  // the new group is painted.
  m_listeners.push_back(m_editor.groups().listeners().bind([this](auto&) {
    m_hover = {};
    m_drag = {};
    repaint();
  }));
  m_editorEvents = m_editor.events().addListener([this](const Editor::Event& e) {
    if (e.state == State::RegionMapping || e.state == State::RegionList || e.state == State::KeySwitch) repaint();
  });
  // A key that someone else has handled is left alone, and one that arrowKey takes is marked as
  // handled.
  m_keys = keyEvents().addListener(KVUi::KeyEvent::Down, [this](const KVUi::KeyEvent& e) {
    if (!e.handled && arrowKey(e.key)) e.handled = true;
  });
}

MapView::~MapView() {
  // The open edit is finished first, then the listeners go, since their callbacks capture this.
  m_edit.reset();
  m_keys = {};
  m_editorEvents = {};
  m_listeners.clear();
}

void MapView::zoomBy(int dx, int dy) {
  const auto z = Geometry::zoomed(m_zoom, dx, dy);
  // An unchanged zoom stops here, which saves measuring the whole parent chain again.
  if (z == m_zoom) return;
  m_zoom = z;
  // The sizes up the tree depend on this one: they are measured and laid out again.
  for (KVUi::Component* c = this; c; c = c->parent()) c->forceRecompute();
  repaint();
}

KVUi::Size MapView::computeMinimalSize() { return Geometry::minimalSize(m_zoom.first, m_zoom.second); }

// The layout follows the size actually given, while the zoom only sets the minimum size asked for.
void MapView::resized() { m_geometry.layout(bounds().width(), bounds().height()); }

const Group::Regions& MapView::regions() const {
  const auto* list = m_editor.regions().list();
  return list ? *list : noRegions();
}

// The editor returns a region reference even when none is chosen. Here the none region becomes a
// null pointer, which callers test before using it.
Region* MapView::lead() const {
  Region& r = m_editor.region();
  return Region::isNotNone(&r) ? &r : nullptr;
}

// A rectangle's outline of width w, inside it.
void MapView::frameRect(KVUi::Graphics& g, const KVUi::Rect& r, KVUi::Color c, double w) {
  g.fillClear({r.x1, r.y1, r.x2, r.y1 + w}, c);
  g.fillClear({r.x1, r.y2 - w, r.x2, r.y2}, c);
  g.fillClear({r.x1, r.y1, r.x1 + w, r.y2}, c);
  g.fillClear({r.x2 - w, r.y1, r.x2, r.y2}, c);
}

void MapView::paintComponent(KVUi::Graphics& g) {
  // Later fills cover earlier ones, so the order matters: map, other groups, lead group, keyboard,
  // root mark, and the selection band on top.
  g.fillClear(m_geometry.map(), KVUi::Color(40, 40, 44));
  // The other shown groups' regions underneath, dimmed.
  for (const Group* other : otherShownGroups())
    for (const KVLib::Ref<Region>& r : other->regions)
      g.fillClear(m_geometry.regionRect(r->bounds()), KVUi::Color(other->color.r, other->color.g, other->color.b, 50));
  const auto& list = regions();
  const KVUi::Color c = m_editor.group().color;
  const Region* leadRegion = lead();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Region& region = *list[i];
    const KVUi::Rect r = m_geometry.regionRect(region.bounds());
    const bool selected = m_editor.regions().contains(i);
    const bool hovered = m_hover.region == &region;
    // Mute wins over hover: a muted region stays at opacity 40 even under the pointer.
    g.fillClear(r, KVUi::Color(c.r, c.g, c.b, region.mute ? 40 : hovered ? 170 : 120));
    // The fade outline is drawn only where the fade differs from the bounds, as it would otherwise
    // just repeat the region's edge.
    if (!(region.fade() == region.bounds())) frameRect(g, m_geometry.regionRect(region.fade()), KVUi::Color(255, 255, 255, 90), 1);
    if (selected) frameRect(g, r, &region == leadRegion ? KVUi::Color(255, 200, 80) : KVUi::Color(230, 230, 230), 2);
  }
  // White keys are painted in a first pass and black keys in a second, so that the black ones lie
  // on top.
  for (int k = 0; k < 128; ++k) {
    const KVUi::Rect r = m_geometry.keyRect(std::uint8_t(k));
    if (!Geometry::isWhite(std::uint8_t(k))) continue;
    g.fillClear(r, KVUi::Color(235, 235, 235));
    g.fillClear({r.x2 - 1, r.y1, r.x2, r.y2}, KVUi::Color(120, 120, 120));
  }
  for (int k = 0; k < 128; ++k)
    if (!Geometry::isWhite(std::uint8_t(k))) g.fillClear(m_geometry.keyRect(std::uint8_t(k)), KVUi::Color(20, 20, 20));
  // The lead's root key.
  if (leadRegion && leadRegion->hasValidRoot()) {
    const KVUi::Rect k = m_geometry.keyRect(leadRegion->rootKey());
    g.fillClear({k.x1 + 1, k.y2 - 6, k.x2 - 1, k.y2 - 1}, KVUi::Color(255, 140, 0));
  }
  if (m_bandShown) {
    g.fillClear(m_band, KVUi::Color(255, 255, 255, 40));
    frameRect(g, m_band, KVUi::Color(255, 255, 255, 160), 1);
  }
}

// Lists the groups shown besides the lead group, which the callers handle themselves. An entry in
// the result implies that the editor's group list exists, and callers rely on that when they look
// up its index.
std::vector<const Group*> MapView::otherShownGroups() const {
  std::vector<const Group*> out;
  const auto* groups = m_editor.groups().list();
  if (!groups) return out;
  const Group* leadGroup = &m_editor.group();
  if (m_allGroups) {
    for (const auto& g : *groups)
      if (g.get() != leadGroup) out.push_back(g.get());
    return out;
  }
  // A single selected group is taken as the lead, so there is nothing to add. With groups A and C
  // selected and A leading, the result is C.
  if (m_editor.groups().size() < 2) return out;
  for (std::size_t i : m_editor.groups().indices())
    if (i < groups->size() && (*groups)[i].get() != leadGroup) out.push_back((*groups)[i].get());
  return out;
}

void MapView::setShowAllGroups(bool on) {
  if (on == m_allGroups) return;
  m_allGroups = on;
  repaint();
}

void MapView::setShowGrid(bool on) {
  if (on == m_grid) return;
  m_grid = on;
  repaint();
}

namespace {

// Packs the four characters with the first one highest, so "aumo" becomes 0x61756D6F. restoreState
// reads ids in the same order.
constexpr std::uint32_t fourcc(const char (&id)[5]) {
  return std::uint32_t(std::uint8_t(id[0])) << 24 | std::uint32_t(std::uint8_t(id[1])) << 16 |
         std::uint32_t(std::uint8_t(id[2])) << 8 | std::uint32_t(std::uint8_t(id[3]));
}

// Writes the four id bytes, the size as four bytes with the lowest first, the data, and a zero
// byte after odd data. The size leaves out the padding: a flag of one byte says 1 but takes 10
// bytes in total.
void putChunk(std::vector<std::uint8_t>& out, const char (&id)[5], const std::uint8_t* data, std::size_t n) {
  out.insert(out.end(), id, id + 4);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), data, data + n);
  if (n % 2) out.push_back(0);
}

} // namespace

std::optional<std::vector<std::uint8_t>> MapView::saveState() {
  std::vector<std::uint8_t> out;
  KVLib::IO::ByteStream text;
  autoMapperPresetAdaptor().write(text, std::string(), std::any(m_options.mapper));
  const std::vector<std::uint8_t> aumo = text.release();
  putChunk(out, "aumo", aumo.data(), aumo.size());
  // These ids have to agree with the ones tested in restoreState, which skips ids it doesn't know.
  const std::pair<const char(&)[5], bool> flags[] = {
      {"fixd", m_options.fixedKeys}, {"velo", m_options.velocityLayers}, {"inve", m_options.inverseVelocity},
      {"higs", m_options.highNoteSet}, {"auto", m_options.autoMap}, {"usbn", m_options.useWaveBounds}};
  for (const auto& [id, on] : flags) {
    const std::uint8_t b = on ? 1 : 0;
    putChunk(out, id, &b, 1);
  }
  return out;
}

void MapView::restoreState(const std::vector<std::uint8_t>& state) {
  std::size_t at = 0;
  // At least a full chunk header of 8 bytes must remain. The subtraction can't wrap, because the
  // end of the loop keeps at within the size.
  while (state.size() - at >= 8) {
    const std::uint32_t id = std::uint32_t(state[at]) << 24 | std::uint32_t(state[at + 1]) << 16 |
                             std::uint32_t(state[at + 2]) << 8 | std::uint32_t(state[at + 3]);
    std::uint64_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint64_t(state[at + 4 + std::size_t(i)]) << (8 * i);
    const std::size_t body = at + 8;
    // The size is compared with what is left instead of being added to the position, so a huge
    // value can't overflow. Options read from earlier chunks stay in force.
    if (n > state.size() - body) return;  // past the end
    const std::uint8_t* data = state.data() + body;
    if (id == fourcc("aumo")) {
      try {
        KVLib::IO::ByteInStream in(data, std::int64_t(n));
        // A payload of another type makes any_cast throw, and the handler below then ends the
        // whole restore. The flags that saveState writes after this chunk keep their present
        // values.
        m_options.mapper = std::any_cast<AutoMapperOptions>(autoMapperPresetAdaptor().read(in).payload);
      } catch (const std::exception&) {
        return;
      }
    } else if (n >= 1) {
      // Any non-zero byte means on, and a flag chunk without data is passed over.
      const bool on = data[0] != 0;
      if (id == fourcc("fixd")) m_options.fixedKeys = on;
      else if (id == fourcc("velo")) m_options.velocityLayers = on;
      else if (id == fourcc("inve")) m_options.inverseVelocity = on;
      else if (id == fourcc("higs")) m_options.highNoteSet = on;
      else if (id == fourcc("auto")) m_options.autoMap = on;
      else if (id == fourcc("usbn")) m_options.useWaveBounds = on;
    }
    // Steps over the padding byte as well: a chunk with 1 byte of data moves the position on by 2
    // from its body.
    at = body + std::size_t(n) + (n % 2);
    // If the last padding byte is absent, the position lands one past the end, and the unsigned
    // subtraction in the loop condition would wrap.
    if (at > state.size()) return;
  }
}

KVUi::Rect MapView::focusRect() {
  const auto& list = regions();
  std::optional<KVUi::Rect> u;
  // Without a lead the rectangle stays unset and an empty one is returned.
  if (lead())
    for (std::size_t i : m_editor.regions().indices())
      if (i < list.size()) {
        const KVUi::Rect r = m_geometry.regionRect(list[i]->bounds());
        u = u ? u->united(r) : r;
      }
  if (!u) return {};
  // Region rectangles are relative to this view. Adding the view's own position gives them in its
  // parent's coordinates.
  return u->translated(bounds().topLeft());
}

void MapView::mousePressed(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  press(e.point, e.state, e.state.test(KVUi::ButtonState::DoubleClick));
}

// Takes plain values instead of an event, so it can call itself again after changing the lead
// group. The searched flag marks that second round.
void MapView::press(const KVUi::Point& p, KVUi::ButtonState state, bool doubleClick, bool searched) {
  // Shift or Control extends a selection only when there is a lead to extend from. Otherwise the
  // press counts as a plain one.
  const bool multi = (state.isShift() || state.isControl()) && lead();
  m_copied = false;
  m_drag = m_geometry.hitTest(p, lead(), regions(), state.isControl(), false);
  m_pressPoint = p;
  m_lastDragPoint.reset();
  m_edit.reset();
  auto& sel = m_editor.regions();
  if (m_drag.part != Geometry::None) {
    if (doubleClick) {
      m_drag = {};
      return;
    }
    const std::size_t i = sel.indexOf(m_drag.region);
    if (state.isShift()) sel.changeSelection(i, 2);
    else if (!sel.contains(i)) sel.selectAndNotify(i, !multi);
    else {
      sel.selectAndNotify(i, false);  // the lead, the selection kept
      // The press keeps a multiple selection so that it can be dragged as a whole. If no drag
      // follows, mouseReleased reduces it to the pressed region.
      m_selectOnly = !multi;
    }
    // Presses on the keyboard part, such as on the root key, are kept from the player.
    if (m_player && !m_geometry.keyboard().contains(p)) m_player->selectMapping(m_drag.region);
    m_lastNote = m_geometry.noteAt(p);
    // This edit stays open until the button is released or the focus is lost, so the changes of
    // one drag belong to one step.
    m_edit.emplace(m_editor, State::RegionMapping);
    repaint();
    return;
  }
  // A press on the keyboard, or an extending press on empty space, leaves the selection as it is.
  if (m_geometry.keyboard().contains(p) || multi) return;
  sel.clearAndNotify();
  if (searched) return;
  // A press on a region of another shown group makes that group the lead and takes it there.
  const auto* groups = m_editor.groups().list();
  for (const Group* other : otherShownGroups()) {
    for (const KVLib::Ref<Region>& r : other->regions) {
      if (!m_geometry.regionRect(r->bounds()).contains(p)) continue;
      // The search finds its group, because otherShownGroups takes its entries from this same
      // list.
      const auto it = std::find_if(groups->begin(), groups->end(), [&](const auto& g) { return g.get() == other; });
      m_editor.groups().selectAndNotify(std::size_t(it - groups->begin()), false);
      // The press is run again so that the hit test sees the regions of the new lead group. With
      // searched set it can't look through the other groups a second time.
      press(p, state, doubleClick, true);
      return;
    }
  }
}

void MapView::mouseDragged(KVUi::MouseEvent& e) { dragTo(e.point, e.state); }

void MapView::dragTo(const KVUi::Point& p, KVUi::ButtonState state) {
  // Releasing Alt arms the copy again, so pressing it once more during the same drag makes another
  // set of copies.
  if (!state.isAlt()) m_copied = false;
  if (!state.test(KVUi::ButtonState::Left)) return;
  if (m_drag.part != Geometry::None && lead()) {
    const Midi::Note n = m_geometry.noteAt(p);
    // Pointer moves within the same note do nothing. Root key drags are exempt from this test and
    // work out their key separately.
    if (m_lastNote && n == *m_lastNote && m_drag.part != Geometry::RootKey) return;
    // Something is really being dragged now, so the release must not shrink the selection.
    m_selectOnly = false;
    switch (m_drag.part) {
    case Geometry::Body: {
      // The copy comes before the move. duplicateSelection leaves the copies selected, so they
      // travel and the originals stay in place.
      if (state.isAlt() && !m_copied) {
        duplicateSelection();
        m_copied = true;
      }
      const Midi::Note from = m_lastNote.value_or(n);
      // The step is measured from the previous note, not from the press: a drag from key 60 to 62
      // moves by 2, and going on to 63 moves by 1 more.
      moveSelection(n.key - from.key, n.velocity - from.velocity);
      break;
    }
    case Geometry::RootKey: {
      const std::uint8_t key = m_geometry.keyAt(p);
      // The pointer isn't over a key, so the roots stay as they are.
      if (key == Geometry::noKey) break;
      const auto& list = regions();
      ProductLock lock(m_editor.root());
      for (std::size_t i : m_editor.regions().indices())
        if (i < list.size()) list[i]->setRootKey(key);
      break;
    }
    default: dragEdge(n);
    }
    m_lastNote = n;
    if (m_edit) m_edit->edited();
    repaint();
    return;
  }
  // The band starts only from a press inside the map, so dragging from the keyboard doesn't select
  // regions.
  if (m_drag.part == Geometry::None && m_geometry.map().contains(m_pressPoint)) rubberBandTo(p, state);
}

void MapView::moveSelection(int dk, int dv) {
  const auto& list = regions();
  std::vector<Midi::Bounds> bounds;
  for (std::size_t i : m_editor.regions().indices())
    if (i < list.size()) bounds.push_back(list[i]->bounds());
  // One common delta is worked out from the bounds of the whole selection, so the regions keep
  // their distances to each other.
  const auto [k, v] = clampedDelta(bounds, dk, dv);
  if (k == 0 && v == 0) return;
  ProductLock lock(m_editor.root());
  for (std::size_t i : m_editor.regions().indices()) {
    if (i >= list.size()) continue;
    Region& r = *list[i];
    // Bounds and fade are copied and shifted before the first setter runs. The fade setters come
    // last, so the fade ends up as shifted whatever setBoundsAndFade leaves in it.
    Midi::Bounds b = r.bounds(), f = r.fade();
    b.moveWithin(k, v);
    f.moveWithin(k, v);
    r.setBoundsAndFade(b);
    r.setFadeLowKey(f.low.key);
    r.setFadeHighKey(f.high.key);
    r.setFadeLowVelocity(f.low.velocity);
    r.setFadeHighVelocity(f.high.velocity);
  }
}

// Needs a lead, which dragTo checks before calling.
void MapView::dragEdge(Midi::Note n) {
  Region* l = lead();
  const Midi::Bounds& lb = m_drag.fade ? l->fade() : l->bounds();
  std::int8_t v = 0;
  // The dragged edge stops at the lead's opposite edge. With keys 48 to 60, pulling the low edge
  // to 70 gives 60.
  switch (m_drag.part) {
  case Geometry::LowKey: v = std::min(n.key, lb.high.key); break;
  case Geometry::HighVelocity: v = std::max(n.velocity, lb.low.velocity); break;
  case Geometry::HighKey: v = std::max(n.key, lb.low.key); break;
  case Geometry::LowVelocity: v = std::min(n.velocity, lb.high.velocity); break;
  default: return;
  }
  // A negative key or velocity becomes 0.
  v = std::max<std::int8_t>(v, 0);
  const auto& list = regions();
  ProductLock lock(m_editor.root());
  // The region setters keep each region's own order and drag coinciding fade corners along.
  auto apply = [&](Region& r) {
    // The selected regions get the same absolute value, not the same offset, so the dragged edge
    // lines up across the selection.
    switch (m_drag.part) {
    case Geometry::LowKey: m_drag.fade ? r.setFadeLowKey(v) : r.setLowKey(v); break;
    case Geometry::HighVelocity: m_drag.fade ? r.setFadeHighVelocity(v) : void(r.setHighVelocity(v)); break;
    case Geometry::HighKey: m_drag.fade ? r.setFadeHighKey(v) : void(r.setHighKey(v)); break;
    case Geometry::LowVelocity: m_drag.fade ? r.setFadeLowVelocity(v) : r.setLowVelocity(v); break;
    default: break;
    }
  };
  // The lead is set first, even if the selection doesn't contain it, and the loop then skips it so
  // that it isn't set twice.
  apply(*l);
  for (std::size_t i : m_editor.regions().indices())
    if (i < list.size() && list[i].get() != l) apply(*list[i]);
}

void MapView::duplicateSelection() {
  auto& group = m_editor.group();
  std::vector<KVLib::Ref<Region>> copies;
  for (std::size_t i : m_editor.regions().indices())
    if (i < group.regions.size()) copies.push_back(KVLib::makeRef<Region>(*group.regions[i]));
  if (copies.empty()) return;
  // The copies go to the end, so this old size is the index of the first one. With 5 regions and 2
  // selected, the copies are 5 and 6.
  const std::size_t first = group.regions.size();
  {
    // The list's own record, inside the gesture's step.
    Editor::Edit lists(m_editor, State::RegionList);
    // Declared after the edit and therefore destroyed before it: the lock is released by the time
    // the list's record is closed.
    ProductLock lock(m_editor.root());
    group.regions.insert(group.regions.end(), copies.begin(), copies.end());
  }
  auto& sel = m_editor.regions();
  // The selection passes to the copies, which is what lets the running drag go on with them.
  sel.clearAndNotify();
  for (std::size_t i = first; i < group.regions.size(); ++i) sel.selectAndNotify(i, false);
}

void MapView::rubberBandTo(const KVUi::Point& p, KVUi::ButtonState state) {
  if (m_lastDragPoint && *m_lastDragPoint == p) return;
  m_lastDragPoint = p;
  // The drag may go in any direction, so the corners are put in order before the band is cut to
  // the map.
  m_band = KVUi::Rect(std::min(m_pressPoint.x, p.x), std::min(m_pressPoint.y, p.y), std::max(m_pressPoint.x, p.x),
                      std::max(m_pressPoint.y, p.y));
  m_band.clampTo(m_geometry.map());
  m_bandShown = true;
  const bool add = state.isShift() || state.isControl();
  auto& sel = m_editor.regions();
  const auto& list = regions();
  std::vector<std::size_t> hit;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (touches(m_geometry.regionRect(list[i]->bounds()), m_band)) hit.push_back(i);
  if (hit.empty() && !add) {
    // Nothing of the lead group: the first other shown group with a region in the band leads.
    const auto* groups = m_editor.groups().list();
    for (const Group* other : otherShownGroups()) {
      const bool touched = std::any_of(other->regions.begin(), other->regions.end(), [&](const auto& r) {
        return touches(m_geometry.regionRect(r->bounds()), m_band);
      });
      if (!touched) continue;
      const auto it = std::find_if(groups->begin(), groups->end(), [&](const auto& g) { return g.get() == other; });
      m_editor.groups().selectAndNotify(std::size_t(it - groups->begin()), false);
      // The region list is fetched again, because the earlier reference belongs to the group that
      // was leading before.
      const auto& now = regions();
      for (std::size_t i = 0; i < now.size(); ++i)
        if (touches(m_geometry.regionRect(now[i]->bounds()), m_band)) hit.push_back(i);
      break;
    }
  }
  // Without a modifier the selection is rebuilt on each move, so regions drop out when the band
  // shrinks. With Shift or Control hits are only added.
  if (!add) sel.clearAndNotify();
  for (std::size_t i : hit) sel.selectAndNotify(i, false);
  repaint();
}

void MapView::mouseReleased(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  // Has to run before m_drag is cleared, since it needs the region that was pressed.
  if (m_drag.part != Geometry::None && m_selectOnly)
    m_editor.regions().selectAndNotify(m_editor.regions().indexOf(m_drag.region), true);
  if (m_bandShown) repaint();
  m_bandShown = false;
  m_drag = {};
  m_lastDragPoint.reset();
  m_selectOnly = false;
  m_edit.reset();
}

void MapView::mouseMoved(KVUi::MouseEvent& e) {
  const Geometry::Target t = m_geometry.hitTest(e.point, lead(), regions(), e.state.isControl(),
                                                e.state.test(KVUi::ButtonState::Right));
  // Pointer moves within the same target cost no repaint.
  if (t == m_hover) return;
  m_hover = t;
  repaint();
}

void MapView::mouseExited(KVUi::MouseEvent&) { m_hover = {}; }

void MapView::focusLost() {
  // The release may not arrive here once the focus is gone, so the open edit and the drag target
  // are given up.
  m_edit.reset();
  m_drag = {};
}

// Returns true when the key was used, which the key listener passes on as handled.
bool MapView::arrowKey(const KVUi::KeyCode& key) {
  if (!lead()) return false;
  // With Control a step is an octave of 12 keys, or 10 velocity levels.
  const int step = key.isControl() ? 12 : 1, vstep = key.isControl() ? 10 : 1;
  int dk = 0, dv = 0;
  switch (key.special) {
  case KVUi::Keys::Left: dk = -step; break;
  case KVUi::Keys::Right: dk = step; break;
  case KVUi::Keys::Up: dv = vstep; break;
  case KVUi::Keys::Down: dv = -vstep; break;
  default: return false;
  }
  // A move that nothing can take records no step.
  const auto& list = regions();
  std::vector<Midi::Bounds> bounds;
  for (std::size_t i : m_editor.regions().indices())
    if (i < list.size()) bounds.push_back(list[i]->bounds());
  // The key still counts as used, so a selection at the edge of the map doesn't let the arrow
  // through to other listeners.
  if (clampedDelta(bounds, dk, dv) == std::pair(0, 0)) return true;
  // The edit spans just this one move and closes on return, so each key press is a step of its
  // own.
  Editor::Edit edit(m_editor, State::RegionMapping);
  moveSelection(dk, dv);
  repaint();
  return true;
}

RegionEditor::RegionEditor(SlotEditor& editor, AutoPlayer* player)
    : RegionEditor(KVLib::makeRef<MapView>(editor, player)) {}

// The base class is initialised before the members, so it receives its copy of the reference
// before view is moved into m_view.
RegionEditor::RegionEditor(KVLib::Ref<MapView> view)
    : KVPlug::Uix::ZoomScrollPane(view, 0x80003), m_view(std::move(view)) {
  addStyleClass("region-editor-scroller");
  m_zoom = zoomEvents().addListener([this](const KVPlug::Uix::ZoomEvent& e) { m_view->zoomBy(e.dx, e.dy); });
}

// The zoom callback captures this, so it is removed before the rest is torn down.
RegionEditor::~RegionEditor() { m_zoom = {}; }

void RegionEditor::setAutoMap(bool on) {
  // The view's option and the stored setting are changed together, to keep them from drifting
  // apart.
  m_view->dropOptions().autoMap = on;
  m_view->editor().settings().autoRemapOnDrop = on;
}

void RegionEditor::setAutoMapperOptions(const AutoMapperOptions& options) {
  m_view->dropOptions().mapper = options;
  // Of the mapper options only this one is mirrored in the settings, and the view's constructor
  // reads it back from there.
  m_view->editor().settings().autoMapUseRoot = options.useWaveRoot;
}

} // namespace OM::Ui::KeyMap
