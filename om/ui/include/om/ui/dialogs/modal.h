// The slot editor's own dialogs run as modal frames over the editor window: its OK button,
// Return and Enter accept, its Cancel button, Escape and closing the window cancel. Without a
// window (tests, a closed editor) a stand-in registered for the thread answers in the user's
// place: it gets the dialog as built and changes its models as a user would. UI thread only.
#pragma once

#include <kvui/widgets/button.h>
#include <kvui/widgets/dialogframe.h>

#include <functional>
#include <string>

namespace KVUi {
class Frame;
class Panel;
} // namespace KVUi

namespace OM::Ui {

class Editor;

// The frame of the plug-in's open editor window; null while it is closed.
KVUi::Frame* editorFrame(const Editor& editor);

// "Ok" (ok) and "Cancel" (cancel) that end the dialog they sit in.
KVLib::Ref<KVUi::Button> okButton();
KVLib::Ref<KVUi::Button> cancelButton();

// Opens dialog over parent (centred, its minimal size, window flags 0x89), titles it and runs it
// until it ends; true when accepted. A stand-in, while one is set, answers without a window.
bool runModalDialog(KVUi::Frame* parent, KVUi::DialogFrame& dialog, const std::string& title);

// The dialog's frame holding content, owned by parent.
KVLib::Ref<KVUi::DialogFrame> makeDialog(KVLib::Ref<KVUi::Panel> content, KVUi::Frame* parent);

// What stands in for the user: the built dialog and its title in, accepted or not out.
using DialogStandIn = std::function<bool(KVUi::DialogFrame& dialog, const std::string& title)>;
// Sets the stand-in (empty: the window again) and answers the one it replaces.
DialogStandIn setDialogStandIn(DialogStandIn standIn);

} // namespace OM::Ui
