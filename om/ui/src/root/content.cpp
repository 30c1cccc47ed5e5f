// The editor's main layout: the head row with the tab buttons, below it the folding file panel
// beside the edit area, which shows one page at a time: the slot panel ("Main"), the effects
// ("FX") or the setup page ("Settings"), the lit tab button being the page shown.
#include <om/ui/root/ui.h>

#include <om/model/performance.h>
#include <om/ui/commands/filegroups.h>
#include <om/ui/core/loading.h>
#include <om/ui/panels/arp/arp.h>
#include <om/ui/panels/effects/effects.h>
#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/grouplist/grouppanel.h>
#include <om/ui/panels/head/headpanel.h>
#include <om/ui/panels/library/libraryeditor.h>
#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/panels/matrix/matrixpanel.h>
#include <om/ui/panels/regions/regionpanel.h>
#include <om/ui/panels/regions/slicer.h>
#include <om/ui/panels/sampler/samplereditor.h>
#include <om/ui/panels/setup/setuppanel.h>
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>
#include <om/ui/panels/soundpanel/soundpanel.h>
#include <om/ui/panels/waveeditor/wavepanel.h>
#include <om/ui/panels/wavelist/wavelist.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/widgets/visibility.h>


#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/splitpane.h>
#include <kvplug/uix/skinnedui.h>

#include <any>
#include <memory>
#include <string>
#include <variant>

namespace OM::Ui {

namespace {

// The effects page: it follows the current performance itself.
KVLib::Ref<KVUi::Component> effects(Ui& ui) { return KVLib::makeRef<FXPanel>(ui); }

// The program panels of each slot view: the arpeggiator, the group, region and wave tabs, and the
// sounds tab around the sound editor.
SlotPanel::PanelFactory programPanels() {
  return [](SlotEditor& slot, int n) -> KVLib::Ref<KVUi::Component> {
    switch (n) {
    case 0: return KVLib::makeRef<ArpPanel>(slot);
    case 1: return KVLib::makeRef<GroupPanel>(slot);
    case 2: return KVLib::makeRef<RegionPanel>(slot);
    case 3: {
      auto list = [](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<WaveList>(s); };
      auto loops = [](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<LoopList>(s); };
      auto slicer = [](SlotEditor& s, int scheme) -> std::unique_ptr<WavePanel::Slicing> {
        struct Run final : WavePanel::Slicing {
          Run(SlotEditor& s, int scheme) : slicer(s, Slicer::Scheme(scheme)) {}
          void apply(const SliceParams& p) override { slicer.apply(p); }
          Slicer slicer;
        };
        return std::make_unique<Run>(s, scheme);
      };
      auto sampler = [](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<SamplerEditor>(s); };
      return KVLib::makeRef<WavePanel>(slot, WavePanel::Pages{list, loops, sampler, slicer});
    }
    case 4: return KVLib::makeRef<MatrixPanel>(slot);
    case 5:
      return KVLib::makeRef<SoundPanel>(slot, [](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<SoundEditor>(s); });
    default: return {};
    }
  };
}

// What the setup page needs of the root: its skins, its update check and the library page.
SetupPanel::Services setupServices(Ui& ui) {
  SetupPanel::Services services;
  Ui* root = &ui;
  services.library = [root]() -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<LibraryEditor>(*root); };
  services.checkForUpdates = [root](SetupPanel::Services::CheckDone done) {
    root->checkForUpdates([done = std::move(done)](const UpdateResult& result) {
      if (std::holds_alternative<std::monostate>(result)) return done(SetupPanel::Services::CheckResult());
      done(SetupPanel::Services::CheckResult(std::any(result)));
    });
  };
  services.skinNames = [root] { return root->window().skins; };
  services.skinName = [root] { return root->window().skinName(); };
  services.applySkin = [root](const std::string& name) {
    KVPlug::Uix::SkinnedUi& window = root->window();
    window.setSkinName(name);
    window.reloadSkin(true);
    return window.skinName() == name && window.loadedSkin();
  };
  return services;
}

// A pane that saves its view state under its id.
template <class C> C* placed(KVUi::Component& parent, KVLib::Ref<C> child, int id, const char* styleId = nullptr) {
  child->setComponentId(id);
  child->setSavesViewState(true);
  if (styleId) child->setStyleId(styleId);
  return static_cast<C*>(parent.add(std::move(child)));
}

// A drag held over a tab button opens its page.
class TabTransfers final : public KVUi::TransferHandler {
public:
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    if (auto* b = dynamic_cast<KVUi::Button*>(support.component); b && support.dragging) b->setSelected(true);
    return KVUi::Transfer::None;
  }
};

} // namespace

void fillFrame(Ui& ui, KVUi::Frame& frame) {
  // Files dropped on the head row or the edit area load; a dropped performance becomes the
  // active one.
  auto global = KVLib::makeRef<GlobalTransferHandler>(ui, Loader::KindFilter{});
  Editor* root = &ui;
  frame.keepAlive(std::make_shared<KVLib::NotificationBinder::Handle>(
      global->bind([root](const KVUi::TransferSupport&, Editor&, Bank& bank) {
        if (bank.performances.empty()) return;
        auto& selection = root->impl().performanceSelection();
        selection.setListAndNotify(&root->bank().performances, root->impl().bankGeneration());
        selection.selectItem(bank.performances.front().get(), true);
      })));
  // The head row: the head panel, then the tab buttons.
  auto head = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1, headId);
  head->add(KVLib::makeRef<HeadPanel>(ui, ui.sizeMode()));
  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 2);
  buttons->setStyleId("main-button-panel");
  KVUi::Panel* buttonPanel = static_cast<KVUi::Panel*>(head->add(std::move(buttons)));
  head->setTransferHandler(global);

  auto lower = KVLib::makeRef<KVUi::MultiSplitPane>(1, 0);
  lower->setStyleId("lower-panel");

  // The file panel in a folding pane whose title shows only while the pane is folded.
  auto files = KVLib::makeRef<FilePanel>(ui);
  files->setSavesViewState(true);
  FilePanel* filePanel = files.get();
  auto fold = KVLib::makeRef<KVUi::FoldingPane>(std::move(files), "File browser", 8);
  KVUi::FoldingPane* folding = fold.get();
  if (KVUi::Panel* title = folding->header()) {
    title->setVisible(!folding->isExpanded());
    folding->keepAlive(std::make_shared<KVUi::Event::Registration>(folding->model()->addChangeListener(
        [folding, title](const KVUi::ValueModelEvent&) { title->setVisible(!folding->isExpanded()); })));
  }
  auto foldSwitch = KVLib::makeRef<KVUi::Button>(folding->model(), KVLib::makeRef<KVUi::Component>(), 1024);
  foldSwitch->addStyleClass("ui-folding-pane-expand-switch");
  foldSwitch->setTooltip(std::string("Hide file panel"));
  if (KVUi::Component* toolbar = filePanel->firstChild())
    toolbar->addBefore(std::move(foldSwitch), toolbar->firstChild(), true);
  placed(*lower, std::move(fold), foldId, "file-browser-fold-panel");

  auto editSplit = KVLib::makeRef<KVUi::MultiSplitPane>(2, 0);
  editSplit->setTransferHandler(global);
  KVUi::ScrollPane* slotPane = placed(*editSplit, KVLib::makeRef<KVUi::ScrollPane>(KVLib::makeRef<SlotPanel>(ui, programPanels()), 2), slotsId);
  auto menu = KVLib::makeRef<KVUi::Menu>(0);
  KVUi::Menu::Item newSlotItem(KVUi::Value(std::string("New slot")));
  Editor* editor = &ui;
  newSlotItem.setAction([editor] { newSlot(*editor, {}); });
  menu->add(newSlotItem);
  slotPane->keepAlive(std::make_shared<KVLib::Ref<KVUi::Menu>>(menu));
  KVUi::Menu* m = menu.get();
  slotPane->keepAlive(std::make_shared<KVUi::Event::Registration>(
      slotPane->mouseEvents().addListener([slotPane, m](const KVUi::MouseEvent& e) {
        if (e.tag == KVUi::MouseEvent::Pressed && e.button == 3 && slotPane->frame())
          m->popup(slotPane->frame(), slotPane->pointToRoot(e.point));
      })));

  auto area = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FillLayout>(9, 5.0, KVUi::Size(5, 5)), 3);
  area->setStyleId("edit-tab-panel");
  KVUi::MultiSplitPane* edit = placed(*area, std::move(editSplit), Ui::contentId, "edit-panel");
  // The effects as a page of their own: the six units with the whole area for their controls.
  KVUi::ScrollPane* fxPane = placed(*area, KVLib::makeRef<KVUi::ScrollPane>(effects(ui), 2), effectsId);
  fxPane->setTransferHandler(global);
  fxPane->setVisible(false);
  KVUi::Panel* setup = placed(*area, KVLib::makeRef<SetupPanel::Panel>(ui, setupServices(ui)), setupId);
  setup->setVisible(false);
  lower->add(std::move(area));

  auto tabs = KVLib::makeRef<TabTransfers>();
  auto group = KVLib::makeRef<KVUi::ButtonGroup>();
  auto tab = [&](const char* text, KVUi::Component* page, int id) {
    auto b = KVLib::makeRef<KVUi::Button>(visibilityModel(*page), text, 0, 0x800000);
    b->setTransferHandler(tabs);
    KVUi::Button* button = placed(*buttonPanel, std::move(b), id);
    button->setGroup(group);
  };
  tab("Main", edit, mainTabId);
  tab("Settings", setup, setupTabId);
  tab("FX", fxPane, effectsTabId);

  frame.add(std::move(head));
  frame.add(std::move(lower));
}

} // namespace OM::Ui
