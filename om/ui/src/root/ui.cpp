#include <om/ui/root/ui.h>

#include <kvplug/uix/skinnedui.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>

#include <stdexcept>

namespace OM::Ui {

class Ui::Window final : public KVPlug::Uix::SkinnedUi {
public:
  explicit Window(Ui& root)
      : SkinnedUi(&root.plugin(), KVPlug::PluginEditor::KnobDefault, Ui::skinFolders(root.plugin()), "default.skin",
                  root.plugin().settings().skinFileVerified),
        m_root(&root) {
    const std::string& chosen = root.plugin().settings().skin;
    if (!chosen.empty() && chosen != skinName()) setSkinName(chosen);
    setKnobMode(std::int32_t(root.plugin().settings().knobMode));
  }

  // The root is going: no frame is built for it any more.
  void forget() noexcept { m_root = nullptr; }

protected:
  KVLib::Ref<KVUi::Frame> createFrame() override {
    if (!m_root) throw std::logic_error("the editor's root is gone");
    return m_root->createFrame();
  }
  void frameClosed() override {}

private:
  Ui* m_root;
};

Ui::Ui(Ombrix& plugin) : EditorRoot(plugin), m_window(KVLib::makeRef<Window>(*this)) {}

Ui::~Ui() {
  m_window->closeFrame();
  m_window->forget();
}

KVLib::Ref<KVPlug::PluginEditor> Ui::pluginEditor() { return m_window; }

KVPlug::Uix::SkinnedUi& Ui::window() const noexcept { return *m_window; }

void Ui::dropCachedFrame() {
  if (!m_window->isOpen()) m_window->closeFrame();
}

std::vector<std::uint8_t> Ui::writeUiState() {
  if (!onUiThread()) return m_window->uiState();
  return m_window->writeUiState();
}

void Ui::readUiState(std::vector<std::uint8_t> bytes) { m_window->readUiState(std::move(bytes)); }

KVLib::FS::Paths Ui::skinFolders(const Ombrix& plugin) {
  KVLib::FS::Paths folders;
  for (const KVLib::FS::Filename* base : {&plugin.installFolder(), &plugin.settingsFolder()})
    if (!base->empty()) folders.add((*base / "skins").str());
  return folders;
}

KVLib::Ref<KVUi::Frame> Ui::createFrame() {
  auto frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size()));
  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FillLayout>(0, 0, KVUi::Size()), 3, contentId);
  fillContent(*this, *content);
  frame->add(std::move(content));
  m_window->applySkin(frame.get(), false);
  return frame;
}

} // namespace OM::Ui
