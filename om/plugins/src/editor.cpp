// The editor root the product's deliverables give each plug-in object they make (the descriptor
// passes it to the constructor): om/ui's root, whose window opens in the host's. A deliverable
// chooses its editor here, at link time, and nothing is installed in the process at module start.
#include <om/ui/root/ui.h>

namespace OM {

KVLib::Ref<EditorRoot> makeDeliverableEditor(Ombrix& plugin) { return KVLib::makeRef<Ui::Ui>(plugin); }

} // namespace OM
