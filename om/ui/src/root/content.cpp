// What the editor's window shows. For now the least frame: a file browser beside the current
// performance's effect controls; the panels take their place here as they arrive. A file opened
// in the browser loads for good into the current performance's first slot.
#include <om/ui/root/ui.h>

#include <om/import/format.h>
#include <om/model/performance.h>
#include <om/ui/commands/filegroups.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>

#include <kvplug/core/exceptions.h>

#include <kvplug/uix/filebrowser.h>
#include <omengine/ui/effectcontrols.h>

#include <kvlib/vfs/local.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/label.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OM::Ui {

namespace {

using KVLib::VFS::ItemRef;

// The editor's design size, in frame units.
constexpr KVUi::Size editorSize{900, 600};

class EditorPane final : public KVUi::Panel {
public:
  EditorPane() : Panel(KVLib::makeRef<KVUi::FlowLayout>(0, 5.0, KVUi::Size(5, 5)), 3) { setStyleId("editor"); }
  KVUi::Size computeMinimalSize() override { return editorSize; }
  KVUi::Size computePreferredSize() override { return editorSize; }
};

class Places : public KVUi::ListModelAdaptor<ItemRef> {
public:
  using ListModelAdaptor::ListModelAdaptor;
};

// The user's home folder first, then the plug-in's settings folder; a folder that cannot be
// opened is left out.
std::vector<ItemRef> places(const Ombrix& plugin) {
  std::vector<ItemRef> out;
  auto add = [&out](const std::string& path) {
    if (path.empty()) return;
    try {
      if (ItemRef item = KVLib::VFS::ItemImpl::open(path)) out.push_back(item);
    } catch (const std::exception&) {
    }
  };
  if (const char* home = std::getenv("HOME")) add(home);
  add(plugin.settingsFolder().str());
  return out;
}

// An archive or disk image a format reads as a folder is opened in the browser; any other file
// loads for good through the preview (one undo step). A format's refusal is reported only when
// no other format took the file.
void openFile(Ui& ui, KVPlug::Uix::FileBrowser& browser, const ItemRef& item) {
  if (!item || (item->type() != KVLib::VFS::Type::file && item->type() != KVLib::VFS::Type::link)) return;
  const KVLib::URL url = item->url();
  if (url.scheme() == "file") {
    const std::string path = item->path();
    std::exception_ptr refused;
    for (const Import::Format* format : Import::Format::formats()) {
      for (const KVUi::FileTypes& types : format->fileTypes()) {
        bool matches = false;
        try {
          matches = types.matches(path);
        } catch (const std::invalid_argument&) {
        }
        if (!matches) continue;
        try {
          ItemRef inside;
          {
            Editor::WaitCursor wait(ui);
            inside = format->vfsItem(url);
          }
          if (inside) {
            browser.open(inside);
            return;
          }
        } catch (const std::invalid_argument&) {
          refused = std::current_exception();
        }
        break;
      }
    }
    if (refused) {
      try {
        std::rethrow_exception(refused);
      } catch (...) {
        KVPlug::reportWarning();
      }
      return;
    }
  }
  try {
    ui.preview().load(url);
  } catch (...) {
    KVPlug::reportWarning();
  }
}

KVLib::Ref<KVUi::Component> browser(Ui& ui) {
  const Ombrix& plugin = ui.plugin();
  auto none = [](const ItemRef&) { return false; };
  auto b = KVLib::makeRef<KVPlug::Uix::FileBrowser>(
      std::make_shared<Places>(places(plugin)),
      std::vector<std::reference_wrapper<const KVUi::FilterGroup>>{std::cref(allLoadableFileFilter()), std::cref(waveFileFilter())},
      none, none);
  b->setComponentId(browserId);
  // The folder and the history are part of the view state the host keeps.
  b->setSavesViewState(true);
  KVPlug::Uix::FileBrowser* self = b.get();
  b->keepAlive(std::make_shared<KVUi::Event::Registration>(b->addListener(
      KVPlug::Uix::FileTags::open, [&ui, self](const KVPlug::Uix::FileBrowserEvent& e) { openFile(ui, *self, e.item); })));
  return b;
}

// One column per effect slot of the current performance: its wet and dry dials in a head row,
// its parameters below. Every write of a control takes the plug-in mutex.
KVLib::Ref<KVUi::Component> effects(Ui& ui) {
  auto column = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(0, 5.0, KVUi::Size()), 3);
  Performance* current = ui.plugin().currentPerformance();
  if (!current) return column;
  // The frame keeps the performance it edits; its controls re-read after commits and undo steps.
  column->keepAlive(std::make_shared<KVLib::Ref<Performance>>(current));
  OMEngine::Ui::fx_options options;
  options.pollSource = &ui.pollSource();
  options.mix = {OMEngine::Ui::MixSlot{wetId, "small"}, OMEngine::Ui::MixSlot{dryId, "small"}};
  options.fileTypes = &waveFileFilter();
  options.writeGuard = [&ui](const std::function<void()>& write) {
    ProductLock lock(ui);
    write();
  };
  for (OMEngine::Effect& fx : current->effects) {
    auto head = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(0, 5.0, KVUi::Size()), 3);
    for (std::int32_t id : {wetId, dryId}) {
      auto placeholder = KVLib::makeRef<KVUi::Spacer>(0);
      placeholder->setComponentId(id);
      head->add(std::move(placeholder));
    }
    options.head = head.get();
    // The controls hold the unit: a change of kind while the frame is up lets go of it.
    column->keepAlive(std::make_shared<std::shared_ptr<KVPlug::FX::Unit>>(fx.unit()));
    auto controls = OMEngine::Ui::make_effect_controls(fx, options);
    column->add(std::move(head));
    column->add(std::move(controls));
  }
  return column;
}

} // namespace

void fillContent(Ui& ui, KVUi::Panel& content) {
  auto pane = KVLib::makeRef<EditorPane>();
  // Without a slot panel the frame edits the current performance's first slot, so files opened
  // in the browser have a target; the editor lives as long as the frame.
  if (Performance* current = ui.plugin().currentPerformance(); current && !current->slots.empty()) {
    pane->keepAlive(std::make_shared<SlotEditor>(ui, current->slots.front()));
  }
  ui.preview().setMode(1);
  pane->add(browser(ui));
  pane->add(effects(ui));
  content.add(std::move(pane));
}

} // namespace OM::Ui
