// The deliverables' editor factory for tests that build the descriptor without the editor
// library: the window-less root.
#include <om/plugin/editorroot.h>

namespace OM {

KVLib::Ref<EditorRoot> makeDeliverableEditor(Ombrix& plugin) { return KVLib::makeRef<EditorRoot>(plugin); }

} // namespace OM
