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

#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/components/platformframe.h>
#include <kvui/files/fileselector.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/models/styleflags.h>
#include <kvui/skin/skin.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// A file dialog's selection and playback passed on to the command's callbacks; the "Preview" and
// "Copy Content" boxes kept in step with the request.
class DialogCallbacks final : public KVUi::FileSelectCallbacks {
public:
  explicit DialogCallbacks(const WindowServices::FileRequest& request) : m_request(request) {}
  void selected(KVUi::FileSelector::Options& o, const std::string& path) override {
    keepStates(o);
    if (m_request.playback) m_request.playback->selectionChanged(path);
  }
  std::int32_t play(KVUi::FileSelector::Options& o, const std::string& path) override {
    keepStates(o);
    return m_request.playback ? m_request.playback->play(path) : -1;
  }
  void stop(KVUi::FileSelector::Options& o, std::int32_t) override {
    keepStates(o);
    if (m_request.playback) m_request.playback->stop();
  }
  double progress(KVUi::FileSelector::Options& o, std::int32_t) override {
    keepStates(o);
    return m_request.playback ? m_request.playback->position() : -1.0;
  }
  void done(KVUi::FileSelector::Options& o, bool) override { keepStates(o); }

private:
  void keepStates(const KVUi::FileSelector::Options& o) {
    if (m_request.previewState) *m_request.previewState = o.preview;
    if (m_request.copyContentState) *m_request.copyContentState = o.copyContent;
  }
  const WindowServices::FileRequest& m_request;
};

// A button text without its mnemonic marks ("N&o to All"; "&&" is an ampersand).
std::string withoutMnemonics(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

KVUi::Dialogs::Icon dialogIcon(WindowServices::Icon i) {
  switch (i) {
  case WindowServices::Icon::shield: return KVUi::Dialogs::Icon::shield;
  case WindowServices::Icon::information: return KVUi::Dialogs::Icon::information;
  case WindowServices::Icon::warning: return KVUi::Dialogs::Icon::warning;
  case WindowServices::Icon::error: return KVUi::Dialogs::Icon::error;
  case WindowServices::Icon::none: break;
  }
  return KVUi::Dialogs::Icon::none;
}

// The editor's services with a window: questions, file dialogs, a screen and the token dialog
// only while the editor's window is open, each a window of the editor's (transient for the
// host's window that holds it).
class ScreenServices final : public WindowServices {
public:
  explicit ScreenServices(Ui& root) : m_root(root) {}
  Answer ask(const Question& q) override {
    KVUi::Frame* owner = editorFrame(m_root);
    if (!owner) return {};
    KVUi::Dialogs::Builder dialog;
    dialog.setTitle(q.title).setText(q.text, dialogIcon(q.icon));
    if (q.yesNo) dialog.addButton(KVUi::Dialogs::Button::yes, {}, true).addButton(KVUi::Dialogs::Button::no);
    for (std::size_t i = 0; i < q.buttons.size(); ++i) dialog.addButton(withoutMnemonics(q.buttons[i]), int(i));
    // A question that offers nothing to press can still be closed.
    if (!q.yesNo && q.buttons.empty()) dialog.addButton(KVUi::Dialogs::Button::close);
    Answer a;
    if (q.checkBox) dialog.setCheckBox(*q.checkBox, &a.checked);
    const KVUi::Dialogs::Result r = dialog.run(owner->platformFrame().get());
    if (r == KVUi::Dialogs::Button::yes) a.button = Answer::yes;
    else if (r == KVUi::Dialogs::Button::no) a.button = Answer::no;
    else if (r.kind == 0 && r.value >= 0 && std::size_t(r.value) < q.buttons.size()) a.button = r.value;
    return a;
  }
  std::optional<std::vector<std::string>> chooseFiles(const FileRequest& r) override {
    KVUi::Frame* owner = editorFrame(m_root);
    if (!owner) return std::nullopt;
    KVUi::FileSelector::Options o(r.mode);
    o.title = r.title;
    o.folder = r.folder;
    o.fileName = r.fileName;
    o.defaultType = r.filter;
    o.extraControls = r.controls;
    o.multipleSelection = r.multiple;
    o.preview = r.previewState && *r.previewState;
    o.copyContent = r.copyContentState && *r.copyContentState;
    if (r.types) o.types = r.types->types;
    else if (r.filter) o.types = {std::cref(*r.filter)};
    o.owner = owner;
    DialogCallbacks callbacks(r);
    if (!KVUi::FileSelector::run(o, &callbacks)) return std::nullopt;
    return std::move(o.results);
  }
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

void Ui::installScreenServices() { setWindowServices(std::make_unique<ScreenServices>(*this)); }

} // namespace OM::Ui
