// The editor root the product's deliverables give each plug-in object they make (the descriptor
// passes it to the constructor): the window-less root for now, the editor library's root once it
// has one. A deliverable chooses its editor here, at link time, and nothing is installed in the
// process at module start.
#include <om/plugin/editorroot.h>

namespace OM {

KVLib::Ref<EditorRoot> makeDeliverableEditor(Ombrix& plugin) { return KVLib::makeRef<EditorRoot>(plugin); }

} // namespace OM
