// What the editor's window shows. For now the least frame: a file browser beside the current
// performance's effects page; the other panels take their place here as they arrive. A file opened
// in the browser loads for good into the current performance's first slot.
#include <om/ui/root/ui.h>

#include <om/import/format.h>
#include <om/model/performance.h>
#include <om/ui/commands/filegroups.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/effects/effects.h>

#include <kvplug/core/exceptions.h>

#include <kvplug/uix/filebrowser.h>

#include <kvlib/vfs/local.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>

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

// The effects page: it follows the current performance itself, and may be shown lower than it
// is, scrolled.
KVLib::Ref<KVUi::Component> effects(Ui& ui) {
  return KVLib::makeRef<KVUi::ScrollPane>(KVLib::makeRef<FXPanel>(ui), 0);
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
