#include <om/ui/panels/grouplist/grouppanel.h>

#include <om/ui/commands/export.h>
#include <om/ui/commands/group.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/selectionmodel.h>
#include <om/ui/panels/grouplist/grouplist.h>
#include <om/ui/panels/grouplist/keyswitch.h>
#include <om/ui/widgets/contextmenu.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/midieditor.h>
#include <om/ui/widgets/toolbar.h>

#include <om/model/program.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvui/components/frame.h>
#include <kvui/components/events.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>

#include <functional>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;

// One byte of the program's MIDI bounds (i: low key, low velocity, high key, high velocity).
template <class P> std::shared_ptr<KVUi::NumberModel> boundsByte(SlotEditor& editor, int i) {
  auto byte = [i](auto& bounds) -> auto& {
    auto& n = i < 2 ? bounds.low : bounds.high;
    return i % 2 == 0 ? n.key : n.velocity;
  };
  return make_selection_model<P>(
      editor, Trigger::Poll, editor.programs(), [byte](const Program& p) { return byte(p.bounds); },
      [byte](Program& p, std::int8_t v) {
        byte(p.bounds) = v < 0 ? std::int8_t(0) : v;
        p.touch();
      });
}

void selectAllGroups(SlotEditor& editor) {
  auto& groups = editor.groups();
  const std::size_t n = groups.list() ? groups.list()->size() : 0;
  if (n == 0) return;
  const std::size_t lead = groups.lead();
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) changed = groups.select(i, false) || changed;
  // The lead stays where it was.
  if (lead != groups.none) changed = groups.select(lead, false) || changed;
  groups.notify(changed);
}

bool hasProgram(SlotEditor& editor) { return !editor.programs().empty() && &editor.program() != Program::none(); }

} // namespace

KVUi::Menu::Items GroupPanel::menuItems(SlotEditor& editor) {
  using Item = KVUi::Menu::Item;
  SlotEditor* ed = &editor;
  auto item = [](const char* text, std::function<void()> run, std::function<bool()> enabled = {}) {
    return menuItem(text, std::move(run), std::move(enabled));
  };
  auto separator = [] { return menuSeparator(); };
  auto selected = [ed] { return !ed->groups().empty(); };
  auto program = [ed] { return hasProgram(*ed); };
  KVUi::Menu::Items bake = {item("Pitch", [ed] { bakePitch(*ed); }, selected),
                            item("Volume/pan", [ed] { bakeVolumePan(*ed); }, selected)};
  auto bakeItem = KVLib::makeRef<Item>(bake);
  bakeItem->value = KVUi::Value(std::string("Bake"));
  return {
      item("New", [ed] { newGroup(*ed, {}); }),
      item("Duplicate", [ed] { duplicateGroups(*ed); }, selected),
      item("Delete", [ed] { deleteGroups(*ed); }, selected),
      separator(),
      item("Select all", [ed] { selectAllGroups(*ed); }, program),
      separator(),
      item("Merge", [ed] { mergeGroups(*ed); }, [ed] { return ed->groups().size() >= 2; }),
      separator(),
      item("Delete unused items", [ed] { deleteUnusedItems(*ed); }, program),
      separator(),
      bakeItem,
      separator(),
      item("Separate overlapping regions", [ed] { separateOverlapping(*ed); }, [ed] { return hasOverlappingSelection(*ed); }),
      item("Export as multisample", [ed] { exportSelectedGroups(*ed); }, [ed] { return canExportSelection(*ed); }),
  };
}

GroupPanel::GroupPanel(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3), WidgetController(editor) {
  setStyleClasses({"group-panel", "editor-panel"});
  SlotEditor* ed = &editor;
  m_menu = KVLib::makeRef<ActionMenu>(editor, menuItems(editor));

  m_hasProgram = std::make_unique<KVUi::ChangeBinding<bool>>([ed] { return hasProgram(*ed); });
  m_hasProgram->on(editor.programs().listeners());
  m_hasGroups = std::make_unique<KVUi::ChangeBinding<bool>>([ed] { return !ed->groups().empty(); });
  m_hasGroups->on(editor.groups().listeners());

  auto toolbar = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
  auto add = [&toolbar](auto widget, const char* styleId, const char* tip) {
    return Toolbar::add(*toolbar, std::move(widget), styleId, tip);
  };
  auto separator = [&toolbar] { Toolbar::separator(*toolbar); };
  add(KVLib::Ref<KVUi::Menu>(m_menu), "action-menu", "Group menu");
  separator();
  auto button = [&](const char* styleId, const char* tip, std::function<void()> run) {
    return Toolbar::button(*toolbar, styleId, tip, KVUi::StyleFlags::Standard, std::move(run), m_registrations);
  };
  button("new", "Create new group", [ed] { newGroup(*ed, {}); });
  m_hasProgram->bindSetter(*button("duplicate", "Duplicate group(s)", [ed] { duplicateGroups(*ed); }),
                           KVUi::ChangeBinding<bool>::enabling());
  m_hasGroups->bindSetter(*button("delete", "Delete group", [ed] { deleteGroups(*ed); }), KVUi::ChangeBinding<bool>::enabling());
  separator();
  toolbar->add(KVLib::makeRef<KVUi::HSpacer>(100));
  toolbar->add(KVLib::makeRef<KVUi::Label>(std::string("Program bounds"), 0, 0));
  m_bounds = {boundsByte<T::Key_0_127>(editor, 0), boundsByte<T::Velocity_0_127>(editor, 1),
              boundsByte<T::Key_0_127>(editor, 2), boundsByte<T::Velocity_0_127>(editor, 3)};
  const char* ids[] = {"program-low-key", "program-low-vel", "program-high-key", "program-high-vel"};
  const char* tips[] = {"Program MIDI bounds low key", "Program MIDI bounds low velocity", "Program MIDI bounds high key",
                        "Program MIDI bounds high velocity"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto field = i % 2 == 0 ? MidiEditor::Field::Key : MidiEditor::Field::Velocity;
    auto* m = add(KVLib::makeRef<MidiEditor>(editor, m_bounds[i], 3, 0x4000, field), ids[i], tips[i]);
    watch(*m, State::Program);
    m_hasProgram->bindSetter(*m, KVUi::ChangeBinding<bool>::enabling());
  }

  auto keySwitch = KVLib::makeRef<KeySwitchEditor>(editor);
  m_keySwitch = keySwitch.get();
  m_keySwitch->setVisible(false);
  KeySwitchEditor* ks = m_keySwitch;
  m_toggle = KVUi::make_number_model([ks] { return std::int64_t(ks->isVisible()); },
                                     [ks](std::int64_t on) { ks->setVisible(on != 0); }, 0, 1);
  auto* toggle = add(KVLib::makeRef<KVUi::Button>(m_toggle, std::string(), 0, 0x400), "toggle-keyswitch-editor",
                     "Open key switch editor");
  toggle->setComponentId(toggleId);
  toggle->setSavesViewState(true);

  KVUi::Panel::add(std::move(toolbar));
  auto list = KVLib::makeRef<GroupList>(editor);
  m_list = list.get();
  // A right press on the panel or the list's rows opens the group menu there.
  KVUi::Menu* menu = m_menu.get();
  auto popup = [menu](KVUi::Component* on) { return popupOnRightPress(*menu, *on); };
  m_registrations.push_back(mouseEvents().addListener(popup(this)));
  if (KVLib::Ref<KVUi::Component> rows = m_list->view())
    m_registrations.push_back(rows->mouseEvents().addListener(popup(rows.get())));
  KVUi::Panel::add(std::move(list));
  m_list->setComponentId(listId);
  m_list->setSavesViewState(true);
  KVUi::Panel::add(std::move(keySwitch));
  m_keySwitch->setComponentId(KeySwitchEditor::componentId);
  m_keySwitch->setSavesViewState(true);

  m_hasProgram->update();
  m_hasGroups->update();
}

GroupPanel::~GroupPanel() {
  m_registrations.clear();
  m_hasProgram.reset();
  m_hasGroups.reset();
}

} // namespace OM::Ui
