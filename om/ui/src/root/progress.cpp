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
#include <kvui/models/styleflags.h>
#include <kvui/skin/skin.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

namespace {

// The style key of a title: lower case, blanks as dashes ("Loading content": "loading-content").
std::string styleKey(const std::string& title) {
  std::string key = title;
  for (char& c : key) c = c == ' ' || c == '\t' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string lowered(const std::string& title) {
  std::string text = title;
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class ProgressWindow final : public WindowServices::ProgressScreen {
public:
  ProgressWindow(Ui& root, const std::string& title, KVUi::Frame* owner) : m_root(root), m_owner(owner) {
    m_frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), owner);
    m_frame->setStyleId("progress-screen");
    const std::string key = styleKey(title);
    auto label = KVLib::makeRef<KVUi::Label>(std::string(), textWidth, KVUi::StyleFlags::Sticky);
    label->addStyleClass(key + "-label");
    m_label = static_cast<KVUi::Label*>(m_frame->add(std::move(label)));
    auto abort = KVLib::makeRef<KVUi::Button>("Abort " + lowered(title), 20, KVUi::StyleFlags::ShrinkToFit);
    abort->setComponentId(Ui::abortId);
    abort->addStyleClass(key + "-button");
    m_registrations.push_back(abort->addActionListener([this] { m_aborted = true; }));
    m_frame->add(std::move(abort));
    m_registrations.push_back(
        m_frame->addListener(KVUi::Tags::frameClosed, [this](const KVUi::FrameEvent&) { m_aborted = true; }));
    m_root.window().applySkin(m_frame.get(), false);
    m_frame->setTitle(title);
    if (m_owner) m_frame->setSkin(m_owner->skin());
    // After the skin: loading one shows a wait cursor of its own and puts the arrow back.
    if (m_owner) m_owner->setCursor(1);
    const KVUi::Size s = m_frame->minimalSize();
    m_frame->open(KVUi::Rect(0, 0, s.w, s.h), 0, KVUi::PlatformFrame::Caption, 1);
    m_root.setProgressFrame(m_frame.get());
  }
  ~ProgressWindow() override {
    m_root.setProgressFrame(nullptr);
    m_registrations.clear();
    try {
      m_frame->close();
      // What the closing caused, before the work goes on.
      KVUi::RunLoop::instance().pump(0);
      if (m_owner && m_owner->isOpen()) m_owner->setCursor(0);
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

  // Characters: room for most samples' paths.
  static constexpr std::uint64_t textWidth = 120;

private:
  Ui& m_root;
  // Held: the host may close the editor while a step runs its messages.
  KVLib::Ref<KVUi::Frame> m_owner;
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
  void setCursor(int shape) override {
    if (KVUi::Frame* owner = editorFrame(m_root)) owner->setCursor(shape);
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

void Ui::installScreenServices() { impl().setWindowServices(std::make_unique<ScreenServices>(*this)); }

} // namespace OM::Ui
