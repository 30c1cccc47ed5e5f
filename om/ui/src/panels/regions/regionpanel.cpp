/*
 * Builds the region editing panel: a split pane that stacks a toolbar, a key/velocity map and a
 * region list over one SlotEditor. Toolbar buttons, menu items and key listeners all end in the
 * same command functions, which take the editor and work on its current selection. State flows
 * back through listeners on the group and region selections, on edit events and on the map's
 * options; these refresh enable bindings and poll the toggle and label models. The callbacks hold
 * plain pointers or references to the editor and map, so the editor has to outlive the panel, and
 * the objects they share are kept alive by the panel itself.
 */
#include <om/ui/panels/regions/regionpanel.h>

#include <om/ui/commands/automap.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/commands/region.h>
#include <om/ui/panels/regions/mapview.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/widgets/autoplayer.h>
#include <om/ui/widgets/menus.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/settings/settings.h>

#include <kvplug/uix/automated.h>
#include <kvplug/uix/polling.h>
#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>

#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace OM::Ui {

namespace {

using KeyMap::RegionEditor;
using Wrapper = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
using Toggle = KVUi::NumberModelImpl<Wrapper>;
using PolledToggle = KVPlug::PollingValueModel<Toggle>;

// Packs four characters into one integer, first character in the highest byte, so "MFIX" gives
// 0x4D464958. The array length of 5 counts the terminator, which makes a literal of another length
// fail to compile. The uint8_t cast keeps a negative char from sign-extending over the other
// bytes.
constexpr std::uint32_t fourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

constexpr const char* fixedTip =
    "Toggles root-key based / fixed key mapping.\n Off - Samples dropped are laid out using root key info\n"
    "       to determine splits and order\n On -  Root keys are ignored and all samples are placed at\n"
    "       equidistant ranges\n(Drag modifier : ALT)";
constexpr const char* velocityTip =
    "Map dropped samples as velocity layers. If root key info is enabled\nsamples will be partitioned into both "
    "velocity and key range, if not\nall samples are placed in one single velocity layer set.\n(Drag modifier : CTRL)";
constexpr const char* inverseTip =
    "Toggle if dropped sample order is interpreted as ranging from low velocity\nto high or vice versa";

// True as soon as one selected region of the lead group has sound offsets. Selection indices may
// lie past the end of the list, so they are bounds-checked: with indices 1 and 7 in a group of
// four regions, 1 is tested and 7 is skipped. An empty selection gives false.
bool hasSoundOverride(SlotEditor& e) {
  const Group::Regions& list = e.group().regions;
  for (std::size_t i : e.regions().indices())
    if (i < list.size() && list[i]->soundOffsets()) return true;
  return false;
}

// Same scan and bounds check as hasSoundOverride, but for a root key override; it decides whether
// the two root override menu items are enabled.
bool hasRootOverride(SlotEditor& e) {
  const Group::Regions& list = e.group().regions;
  for (std::size_t i : e.regions().indices())
    if (i < list.size() && list[i]->overridesRoot()) return true;
  return false;
}

// Fills a vector with every index of the lead group, so three regions give 0, 1, 2, and selects
// them in one call. The count that selectRange returns decides the flag handed to notify: true
// only when it is above zero.
void selectAll(SlotEditor& e) {
  SlotEditor::Regions& sel = e.regions();
  std::vector<std::size_t> all(e.group().regions.size());
  std::iota(all.begin(), all.end(), std::size_t(0));
  sel.notify(sel.selectRange(all, false) > 0);
}

// The lead group's name while one group is shown; read-only.
class GroupNameModel : public KVUi::ValueModel {
public:
  GroupNameModel(SlotEditor& editor, RegionEditor& map) : m_editor(editor), m_map(map) {}
  KVUi::Value value() const override {
    // The empty test has to come before group() is asked for its name, because there may be no
    // selected group. With all groups shown, no single name applies, so the text is empty as well.
    if (m_map.showAllGroups() || m_editor.groups().empty()) return KVUi::Value(std::string());
    return KVUi::Value(m_editor.group().name);
  }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  // The model only feeds a label, so a write is a programming error and throws instead of being
  // dropped silently.
  void store(const KVUi::Value&) override { throw std::runtime_error("read-only value"); }

private:
  SlotEditor& m_editor;
  RegionEditor& m_map;
};
using PolledName = KVPlug::PollingValueModel<GroupNameModel>;

// What the toolbar's controls share: the enable bindings, the polls of the toggles and of the
// group name, and the registrations that drive them.
struct Shared {
  // The predicates capture the editor by reference and read the selection anew at each evaluation,
  // so nothing is cached here that could go stale.
  explicit Shared(SlotEditor& e)
      : groupsSelected([&e] { return !e.groups().empty(); }), regionsSelected([&e] { return !e.regions().empty(); }),
        soundOverrides([&e] { return hasSoundOverride(e); }) {}
  KVUi::ChangeBinding<bool> groupsSelected, regionsSelected, soundOverrides;
  KVPlug::BasicPollSource options, name;
  // Declared after the bindings and polls on purpose of lifetime: members are destroyed in reverse
  // order, so the handles and registrations go first, before the objects their callbacks refer to.
  std::vector<KVLib::NotificationBinder::Handle> handles;
  std::vector<KVUi::Event::Registration> registrations;
};

// Hands the component to its container and returns a plain pointer for further setup. The pointer
// has to be read before the move empties the reference, and it doesn't own anything: it is good
// only while the component exists.
template <class C> C* put(KVUi::Component& into, KVLib::Ref<C> c) {
  C* p = c.get();
  into.add(KVLib::Ref<KVUi::Component>(std::move(c)));
  return p;
}

void separator(KVUi::Component& bar) {
  auto s = KVLib::makeRef<KVUi::HSpacer>(0);
  s->addStyleClass("toolbar-separator");
  put(bar, std::move(s));
}

void label(KVUi::Component& bar, const char* text, const char* styleId = nullptr) {
  KVUi::Label* l = put(bar, KVLib::makeRef<KVUi::Label>(std::string(text), 0, 0));
  if (styleId) l->setStyleId(styleId);
}

// The listener's registration is stored in the button itself, so the two share one lifetime and
// the caller has nothing to hold. A null enabled leaves the button without an enable binding, as
// for "new", which needs no selection.
KVUi::Button* push(KVUi::Component& bar, const char* styleId, const char* tip, std::function<void()> action,
                   KVUi::ChangeBinding<bool>* enabled) {
  KVUi::Button* b = put(bar, KVLib::makeRef<KVUi::Button>(nullptr, KVLib::Ref<KVUi::Component>(), 0x100000u));
  b->setStyleId(styleId);
  b->setTooltip(tooltipOf(tip));
  b->keepAlive(std::make_shared<KVUi::Event::Registration>(b->addActionListener(std::move(action))));
  if (enabled) enabled->bindSetter(*b, KVUi::ChangeBinding<bool>::enabling());
  return b;
}

// A button that reads and writes its state through the model. The four-character id becomes the
// component id under which the view state is saved, so changing an id detaches the button from
// state that was stored before.
KVUi::Button* toggle(KVUi::Component& bar, std::shared_ptr<KVUi::ValueModel> model, const char* styleId,
                     const char (&id)[5], const char* tip) {
  KVUi::Button* b = put(bar, KVLib::makeRef<KVUi::Button>(std::move(model), KVLib::Ref<KVUi::Component>(), 0x400u));
  b->setStyleId(styleId);
  b->setTooltip(tooltipOf(tip));
  b->setComponentId(int(fourCC(id)));
  b->setSavesViewState(true);
  return b;
}

// One of the preview player's buttons.
KVUi::Component* playerButton(KVUi::Component& bar, KVLib::Ref<KVUi::Component> b, const char* styleId, const char* tip,
                        const char (&id)[5], bool saved) {
  b->setStyleId(styleId);
  b->setTooltip(tooltipOf(tip));
  b->setComponentId(int(fourCC(id)));
  b->setSavesViewState(saved);
  return put(bar, std::move(b));
}

// Adapts a bool getter and setter of the map to the integer interface of the number model: true
// reads as 1, and any non-zero value written becomes true. The map is held by plain pointer, so
// the wrapper must not be called once the map is gone.
Wrapper option(RegionEditor& map, bool (RegionEditor::*get)() const noexcept, void (RegionEditor::*set)(bool)) {
  RegionEditor* m = &map;
  return Wrapper{[m, get] { return std::int64_t((m->*get)()); }, [m, set](std::int64_t v) { (m->*set)(v != 0); }};
}

// Opens the menu on a press of button 3, converting the point from the component's coordinates to
// the root's. The frame is tested first because a component that isn't in a window has none. The
// listener shares ownership of the menu, while the component is captured plainly, since it keeps
// the registration itself.
void contextMenu(KVUi::Component& on, KVLib::Ref<KVUi::Menu> menu) {
  KVUi::Component* c = &on;
  on.keepAlive(std::make_shared<KVUi::Event::Registration>(on.mouseEvents().addListener([c, menu](const KVUi::MouseEvent& e) {
    if (e.tag == KVUi::MouseEvent::Pressed && e.button == 3 && c->frame()) menu->popup(c->frame(), c->pointToRoot(e.point));
  })));
}

} // namespace

// Runs the auto mapper over the selected regions and replaces them with its result. The options
// are a local copy that is stored back only after the replacement succeeded; an empty result or a
// failed replacement leaves the map's options as they were.
void remapByTokens(SlotEditor& editor, RegionEditor& regionEditor) {
  AutoMapperOptions options = regionEditor.autoMapperOptions();
  // Holding references keeps the source regions alive while the replacement takes them out of the
  // group. The list below is a reference to the group's own vector and isn't used after the loop.
  std::vector<KVLib::Ref<Region>> sources;
  const Group::Regions& list = editor.group().regions;
  for (std::size_t i : editor.regions().indices())
    if (i < list.size()) sources.push_back(list[i]);
  AutoMapResult result = runAutoMapper(editor, sources, options);
  if (result.regions.empty()) return;
  if (!replaceSelectedRegions(editor, result)) return;
  regionEditor.setAutoMapperOptions(options);
}

RegionPanel::RegionPanel(SlotEditor& editor) : KVUi::MultiSplitPane(2, 0) {
  addStyleClass("region-panel");
  addStyleClass("editor-panel");

  // The map holds the player by pointer: it lives as long as the panel.
  auto player = std::make_shared<AutoPlayer>(editor, AutoPlayer::Regions);
  keepAlive(player);
  auto map = KVLib::makeRef<RegionEditor>(editor, player.get());
  auto regionList = KVLib::makeRef<RegionList>(editor);
  // These plain pointers are taken while the local references still own the objects, which are
  // moved into the panel further down. m_regionEditor must also be set before buildMenu runs,
  // because the remap item copies it.
  m_regionEditor = map.get();
  m_regionList = regionList.get();
  RegionEditor& re = *map;
  re.setAutoMap(editor.settings().autoRemapOnDrop);

  m_items = buildMenu(editor);
  // One menu object serves both the toolbar and the right-click popups on the panel, the list and
  // the map.
  auto menu = KVLib::makeRef<ActionMenu>(editor, m_items);
  menu->setTooltip(tooltipOf("Region menu"));

  auto toolbar = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  m_toolbar = toolbar.get();
  KVUi::Panel& bar = *toolbar;
  // Lives on the heap because the lambdas below refer to the object itself, not to the local name
  // s; they stay valid after the constructor returns as long as the panel keeps it.
  auto shared = std::make_shared<Shared>(editor);
  Shared& s = *shared;
  s.groupsSelected.on(editor.groups().listeners());
  s.regionsSelected.on(editor.regions().listeners());
  s.soundOverrides.on(editor.regions().listeners());
  // Whether a sound override exists depends on region data as well as on the selection, so edits
  // re-evaluate it too. The name is polled only for the edits that can change it.
  s.registrations.push_back(editor.events().addListener(EditorTags::editChange, [&s](const Editor::Event& e) {
    s.soundOverrides.changed();
    if (e.state == State::GroupName || e.state == State::All) s.name.poll();
  }));
  s.handles.push_back(editor.groups().listeners().bind([&s] { s.name.poll(); }));
  s.handles.push_back(re.optionsChanged().bind([&s] { s.options.poll(); }));

  SlotEditor* e = &editor;
  put(bar, KVLib::Ref<KVUi::Component>(menu));
  separator(bar);
  push(bar, "new", "Create new region", [e] { newRegion(*e, {}); }, nullptr);
  push(bar, "duplicate", "Duplicate region(s)", [e] { duplicateRegions(*e); }, &s.groupsSelected);
  push(bar, "delete", "Delete region", [e] { deleteRegions(*e); }, &s.regionsSelected);
  separator(bar);
  // Each model made here registers with the options poll, so one change notification from the map
  // refreshes all five toggles, whichever control caused it. The reference capture is fine because
  // the lambda is used only inside the constructor; option copies the map pointer.
  auto polled = [&](bool (RegionEditor::*get)() const noexcept, void (RegionEditor::*set)(bool)) {
    return std::make_shared<PolledToggle>(&s.options, option(re, get, set), 0, 1);
  };
  toggle(bar, polled(&RegionEditor::fixedKeyMapping, &RegionEditor::setFixedKeyMapping), "map-fixed", "MFIX", fixedTip);
  toggle(bar, polled(&RegionEditor::velocityLayers, &RegionEditor::setVelocityLayers), "map-velocity", "MVEL", velocityTip);
  toggle(bar, polled(&RegionEditor::inverseVelocity, &RegionEditor::setInverseVelocity), "map-inverse", "MREV", inverseTip);
  toggle(bar, polled(&RegionEditor::autoMap, &RegionEditor::setAutoMap), "map-automap", "AMAP",
         "Run token auto mapper on drag and drop");
  toggle(bar, polled(&RegionEditor::useWaveBounds, &RegionEditor::setUseWaveBounds), "use-bounds", "BNDS",
         "Use wave built-in keyboard bounds if available when mapping");
  separator(bar);
  push(bar, "align-low-key", "Align low key", [e] { alignLowKey(*e); }, &s.regionsSelected);
  push(bar, "align-low-vel", "Align low velocity", [e] { alignLowVelocity(*e); }, &s.regionsSelected);
  push(bar, "align-high-vel", "Align high velocity", [e] { alignHighVelocity(*e); }, &s.regionsSelected);
  push(bar, "align-high-key", "Align high key", [e] { alignHighKey(*e); }, &s.regionsSelected);
  separator(bar);
  push(bar, "clear-sound-override", "Remove sound overrides from selected regions", [e] { clearSoundOverride(*e); },
       &s.soundOverrides);
  push(bar, "merge-sound-override", "Use last selected sound override for all selected regions",
       [e] { setSoundOverride(*e); }, &s.soundOverrides);
  push(bar, "bake-sound-override", "Bake selected sound override settings into sound object",
       [e] { bakeSoundOverride(*e); }, &s.soundOverrides);
  separator(bar);

  player->bindKeyListener(*this);
  KVUi::Component* play = playerButton(bar, player->playButton(), "play", "Play mapped wave (Hotkey: 'p')", "PLAY", false);
  s.regionsSelected.bindSetter(*play, KVUi::ChangeBinding<bool>::enabling());
  playerButton(bar, player->loopButton(), "loop", "Loop play mapped wave", "LOOP", true);
  playerButton(bar, player->autoButton(), "auto", "Auto play mapped wave on click", "APLY", true);

  label(bar, " | ", "region-group-separator");
  auto name = std::make_shared<PolledName>(&s.name, editor, re);
  KVUi::Label* groupLabel = put(bar, KVLib::makeRef<KVUi::Label>(name, 0, 36));
  groupLabel->setStyleId("region-group");
  put(bar, KVLib::makeRef<KVUi::HSpacer>(100));
  label(bar, "All groups");
  RegionEditor* m = &re;
  Shared* sp = &s;
  // The label reads the name again at once.
  auto allGroups = std::make_shared<Toggle>(
      Wrapper{[m] { return std::int64_t(m->showAllGroups()); },
              [m, sp](std::int64_t v) {
                m->setShowAllGroups(v != 0);
                sp->name.poll();
              }},
      0, 1);
  toggle(bar, allGroups, "all-groups", "ALLG", "Show all groups");
  label(bar, "Grid");
  auto grid = std::make_shared<Toggle>(option(re, &RegionEditor::showGrid, &RegionEditor::setShowGrid), 0, 1);
  toggle(bar, grid, "toggle-grid", "GRID", "Toggle grid");
  // The selection may already be set when the panel is built, so the bindings are evaluated once
  // by hand, after the last button was bound, rather than waiting for the first notification.
  s.groupsSelected.changed();
  s.regionsSelected.changed();
  s.soundOverrides.changed();
  // The polled models unregister from these sources when the toolbar goes: they outlive it.
  keepAlive(shared);

  add(std::move(toolbar));
  m_toolbar->setComponentId(toolbarId);
  m_toolbar->setSavesViewState(true);

  contextMenu(*this, menu);
  if (KVLib::Ref<KVUi::Component> v = regionList->view()) contextMenu(*v, menu);
  // Must come before the map is moved into the panel below, since the local reference is empty
  // afterwards.
  contextMenu(map->view(), menu);

  add(std::move(map));
  m_regionEditor->setComponentId(2);
  m_regionEditor->setSavesViewState(true);
  add(std::move(regionList));
  // 2 as the map: a focus in either makes the regions the preview's target (mode 2). Their
  // chunks come back in the order they were written, each to the next child of the id.
  m_regionList->setComponentId(2);
  m_regionList->setSavesViewState(true);

  // Key actions run directly, without the enabled tests that menu items and buttons have, so
  // deleteRegions can be reached with an empty selection.
  addKeyedListener(KVUi::KeyCode{'A', 0, KVUi::ButtonState(KVUi::ButtonState::Control)}, [e](KVUi::Component*) { selectAll(*e); }, 1);
  addKeyedListener(KVUi::KeyCode{0, 22, KVUi::ButtonState()}, [e](KVUi::Component*) { deleteRegions(*e); }, 1);
}

RegionPanel::~RegionPanel() = default;

// Searches the toolbar's direct children for a style id, such as "map-fixed", and returns the
// first match, still owned by the toolbar, or null when there is none.
KVUi::Component* RegionPanel::toolbarChild(const char* styleId) const {
  for (const KVLib::Ref<KVUi::Component>& c : m_toolbar->children())
    if (static_cast<const KVUi::StyleSelector&>(*c).id() == styleId) return c.get();
  return nullptr;
}

// Enabled states are given as functions, not values, so the menu can ask for the current selection
// and needs no listeners of its own. Items capture the editor and map as plain pointers and must
// not outlive them.
KVUi::Menu::Items RegionPanel::buildMenu(SlotEditor& editor) {
  using Item = KVUi::Menu::Item;
  SlotEditor* e = &editor;
  RegionEditor* map = m_regionEditor;
  auto regions = [e] { return !e->regions().empty(); };
  auto sounds = [e] { return hasSoundOverride(*e); };
  auto item = [](const char* text, std::function<bool()> enabled, std::function<void()> action) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(text)), 0);
    // An empty function means no test is installed, as for "New region".
    if (enabled) i->setEnabledTest(std::move(enabled));
    i->setAction(std::move(action));
    return i;
  };
  auto separator = [] { return KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator}); };
  auto submenu = [](const char* text, const KVUi::Menu::Items& entries) {
    auto i = KVLib::makeRef<Item>(entries);
    // The constructor used for a submenu takes only the entries, so its caption is set afterwards.
    i->value = KVUi::Value(std::string(text));
    return i;
  };
  return {
      item("New region", {}, [e] { newRegion(*e, {}); }),
      item("Duplicate region", regions, [e] { duplicateRegions(*e); }),
      item("Delete region", regions, [e] { deleteRegions(*e); }),
      separator(),
      item("Select all", [e] { return !e->groups().empty(); }, [e] { selectAll(*e); }),
      separator(),
      submenu("Align", {item("Low key", regions, [e] { alignLowKey(*e); }),
                        item("Low velocity", regions, [e] { alignLowVelocity(*e); }),
                        item("High key", regions, [e] { alignHighKey(*e); }),
                        item("High velocity", regions, [e] { alignHighVelocity(*e); })}),
      separator(),
      item("Remap by tokens", regions, [e, map] { remapByTokens(*e, *map); }),
      separator(),
      submenu("Distribute", {item("Key", regions, [e] { distributeKeys(*e); }),
                             item("Velocity", regions, [e] { distributeVelocities(*e); })}),
      separator(),
      submenu("Sound override", {item("Clear", sounds, [e] { clearSoundOverride(*e); }),
                                 item("Set", sounds, [e] { setSoundOverride(*e); }),
                                 item("Bake", sounds, [e] { bakeSoundOverride(*e); })}),
      separator(),
      item("Reset fade(s)", regions, [e] { resetFades(*e); }),
      separator(),
      item("Clear root override(s)", [e] { return hasRootOverride(*e); }, [e] { clearRootOverrides(*e); }),
      item("Bake root override(s)", [e] { return hasRootOverride(*e); }, [e] { bakeRoots(*e); }),
  };
}

} // namespace OM::Ui
