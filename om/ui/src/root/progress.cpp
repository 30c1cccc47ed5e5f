// The progress screen of long loads and saves: a small captioned window beside the editor's,
// with the step being worked on and an Abort button. Each update runs the window's pending
// messages, so that it repaints and the button can be pressed; a press, or the window closed,
// is an abort.
#include <om/ui/root/ui.h>

#include <om/ui/core/windowservices.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/tokenmap.h>

#include <om/presets/presetstores.h>

#include <kvplug/uix/skinnedui.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/components/platformframe.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>

#include <memory>
#include <string>

namespace OM::Ui {

namespace {

class ProgressWindow final : public WindowServices::ProgressScreen {
public:
  ProgressWindow(Ui& root, const std::string& title, KVUi::Frame* owner) : m_root(root) {
    m_frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), owner);
    m_frame->addStyleClass("om-progress");
    m_label = static_cast<KVUi::Label*>(m_frame->add(KVLib::makeRef<KVUi::Label>(std::string(), textWidth, 0)));
    auto abort = KVLib::makeRef<KVUi::Button>(std::string("Abort"), 0, 0);
    abort->setComponentId(Ui::abortId);
    m_registrations.push_back(abort->addActionListener([this] { m_aborted = true; }));
    m_frame->add(std::move(abort));
    m_registrations.push_back(
        m_frame->addListener(KVUi::Tags::frameClosed, [this](const KVUi::FrameEvent&) { m_aborted = true; }));
    m_frame->setTitle(title);
    const KVUi::Size s = m_frame->minimalSize();
    m_frame->open(KVUi::Rect(0, 0, s.w, s.h), 0, KVUi::PlatformFrame::Caption, 1);
    m_root.setProgressFrame(m_frame.get());
  }
  ~ProgressWindow() override {
    m_root.setProgressFrame(nullptr);
    m_registrations.clear();
    try {
      m_frame->close();
    } catch (...) {
    }
  }
  void setLabel(const std::string& text) override { m_label->setText(text); }
  void setTitle(const std::string& title) override { m_frame->setTitle(title); }
  int pump() override {
    // What is pending, without waiting for more.
    KVUi::RunLoop::instance().pump(0);
    return m_aborted ? 2 : 0;
  }

  static constexpr std::uint64_t textWidth = 40;

private:
  Ui& m_root;
  KVLib::Ref<KVUi::Frame> m_frame;
  KVUi::Label* m_label = nullptr;
  bool m_aborted = false;
  std::vector<KVUi::Event::Registration> m_registrations;
};

// The editor's services with a window: a screen and the token dialog only while the editor's
// window is open.
class ScreenServices final : public WindowServices {
public:
  explicit ScreenServices(Ui& root) : m_root(root) {}
  std::unique_ptr<ProgressScreen> progressScreen(const std::string& title, std::uint64_t) override {
    KVUi::Frame* owner = m_root.window().frame();
    if (!owner || !owner->isOpen()) return nullptr;
    return std::make_unique<ProgressWindow>(m_root, title, owner);
  }
  bool editTokens(AutoMapperOptions& options, const std::string& example) override { return tokens(options, example); }
  bool editMatrixTokens(MatrixGenOptions& options, const std::string& example) override {
    return tokens(options, example);
  }

private:
  template <class Options> bool tokens(Options& options, const std::string& example) {
    KVUi::Frame* owner = editorFrame(m_root);
    if (!owner) return false;
    return run_token_dialog(static_cast<Editor&>(m_root), options, owner, example, m_root.presets().get<Options>());
  }

  Ui& m_root;
};

} // namespace

void Ui::installScreenServices() { setWindowServices(std::make_unique<ScreenServices>(*this)); }

} // namespace OM::Ui
