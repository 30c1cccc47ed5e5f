#include <om/ui/dialogs/modal.h>

#include <om/ui/core/editor.h>

#include <kvplug/uix/editorui.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/popuprun.h>

#include <utility>

namespace OM::Ui {

namespace {
DialogStandIn& standIn() {
  thread_local DialogStandIn s;
  return s;
}
} // namespace

KVUi::Frame* editorFrame(const Editor& editor) {
  auto window = editor.root().pluginEditor();
  auto* ui = dynamic_cast<KVPlug::PluginEditorUi*>(window.get());
  if (!ui) return nullptr;
  KVUi::Frame* frame = ui->frame();
  return frame && frame->isOpen() ? frame : nullptr;
}

KVLib::Ref<KVUi::Button> okButton() {
  auto b = KVLib::makeRef<KVUi::Button>("Ok", 0, KVUi::StyleFlags::Standard);
  b->setStyleId("ok");
  b->setComponentId(KVUi::PopupIds::ok);
  return b;
}

KVLib::Ref<KVUi::Button> cancelButton() {
  auto b = KVLib::makeRef<KVUi::Button>("Cancel", 0, KVUi::StyleFlags::Standard);
  b->setStyleId("cancel");
  b->setComponentId(KVUi::PopupIds::cancel);
  return b;
}

KVLib::Ref<KVUi::DialogFrame> makeDialog(KVLib::Ref<KVUi::Panel> content, KVUi::Frame* parent) {
  return KVLib::makeRef<KVUi::DialogFrame>(std::move(content), parent, 0x89, KVUi::MessageLoop::modal);
}

bool runModalDialog(KVUi::Frame* parent, KVUi::DialogFrame& dialog, const std::string& title) {
  if (const DialogStandIn& s = standIn()) return s(dialog, title);
  auto* ok = dynamic_cast<KVUi::Button*>(dialog.find(KVUi::PopupIds::ok));
  auto* cancel = dynamic_cast<KVUi::Button*>(dialog.find(KVUi::PopupIds::cancel));
  KVUi::Point anchor(0, 0);
  if (parent) {
    const KVUi::Rect r = parent->bounds();
    const KVUi::Size size = dialog.minimalSize();
    anchor = KVUi::Point((r.x2 - r.x1 - size.w) / 2, (r.y2 - r.y1 - size.h) / 2);
  }
  // Kept by the platform frame until the run opens the window.
  dialog.setTitle(title);
  return KVUi::runPopup(parent, anchor, dialog, KVUi::MessageLoop::modal, dialog.openMode(), ok, cancel);
}

DialogStandIn setDialogStandIn(DialogStandIn s) { return std::exchange(standIn(), std::move(s)); }

} // namespace OM::Ui
