// What the editor's window shows. For now one pane of the editor's size with the product's
// name: the window opens, sizes, skins and keeps its state around it, and the panels take its
// place here as they arrive.
#include <om/ui/root/ui.h>

#include <kvui/components/layouts.h>
#include <kvui/widgets/label.h>

namespace OM::Ui {

namespace {

// The editor's design size, in frame units.
constexpr KVUi::Size editorSize{900, 600};

class EditorPane final : public KVUi::Panel {
public:
  EditorPane() : Panel(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size()), 3) { setStyleId("editor"); }
  KVUi::Size computeMinimalSize() override { return editorSize; }
  KVUi::Size computePreferredSize() override { return editorSize; }
};

} // namespace

void fillContent(Ui&, KVUi::Panel& content) {
  auto pane = KVLib::makeRef<EditorPane>();
  pane->add(KVLib::makeRef<KVUi::Label>("Ombrix", 0, 0));
  content.add(std::move(pane));
}

} // namespace OM::Ui
