#include <kvplug/uix/editorui.h>

#include <kvlib/log/logger.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/exceptions.h>
#include <kvplug/core/registry.h>
#include <kvplug/param/parameter.h>
#include <kvlib/version/fullversion.h>

#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/loop/runloop.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/widgets/dial.h>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

namespace KVPlug {

namespace {

void forEachDial(KVUi::Component& c, KVUi::Dial::Mode mode) {
  if (auto* dial = dynamic_cast<KVUi::Dial*>(&c)) dial->setMode(mode);
  for (const auto& child : c.children()) forEachDial(*child, mode);
}

// Restores a flag on every way out.
class Raised {
public:
  explicit Raised(bool& flag) noexcept : m_flag(flag), m_was(flag) { flag = true; }
  ~Raised() { m_flag = m_was; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

private:
  bool& m_flag;
  bool m_was;
};

// The screen's scale as the last open frame measured it (Xft.dpi / 96): frames measure it only
// once their window exists, and a size asked for before that must use it.
KVUi::Point& measuredScale() {
  static KVUi::Point scale(KVUi::systemDpiScale().x, KVUi::systemDpiScale().y);
  return scale;
}

} // namespace

KVUi::KeyCode keyCodeOf(const KeyEvent& key) noexcept {
  KVUi::KeyCode k;
  k.character = key.character;
  k.special = key.virtualKey > 0 && key.virtualKey < 256 ? std::uint8_t(key.virtualKey) : 0;
  k.modifiers = std::uint16_t(key.modifiers & (KVUi::ButtonState::Shift | KVUi::ButtonState::Alt |
                                               KVUi::ButtonState::Windows | KVUi::ButtonState::Control));
  return k;
}

KVUi::KeyCode translateKey(const KVUi::KeyCode& key, HostKeyboard& keyboard) {
  if (key.special != 0 || key.character == 0) return key;
  KVUi::KeyCode k = key;
  if (k.character > 0 && k.character < 256)
    // A control character (Control held) would name no key: the key's own code stays.
    if (char32_t typed = keyboard.typedNow(k.character); typed >= 0x20 && typed != 0x7f) k.character = std::int32_t(typed);
  using B = KVUi::ButtonState;
  if (k.modifiers.isWindows()) k.modifiers.bits = std::uint16_t((k.modifiers.bits & ~B::Windows) | B::Control);
  if (k.modifiers.isAlt() && keyboard.madeWithAltGr(char32_t(k.character)))
    k.modifiers.bits = std::uint16_t(k.modifiers.bits & ~(B::Alt | B::Control));
  if (k.modifiers.isAlt() && keyboard.altGrDown()) k.modifiers.bits = std::uint16_t(k.modifiers.bits & ~B::Alt);
  return k;
}

namespace {

// The drawing resources, kept from the first editor to the module's unloading: made again for
// each plug-in object they would cost the font configuration each time, and fonts cached under
// one round would outlive it.
// The built-in look is made inside, so that the statics it stands on are made first and go
// after the resources at exit.
struct ModuleResources {
  ModuleResources() { KVUi::LookAndFeel::skin(); }
  KVUi::UiResourceAchor anchor;
};

void moduleResources() { static ModuleResources resources; }

} // namespace

PluginEditorUi::PluginEditorUi(AudioPlugin* plugin, std::int32_t defaultKnobMode)
    : PluginEditor(plugin, defaultKnobMode) {
  moduleResources();
}

PluginEditorUi::~PluginEditorUi() {
  stopIdle();
  // The product's frameClosed is gone with its class: release the frame without it.
  m_childAdded.reset();
  m_frameEvents.reset();
  if (m_frame) {
    try {
      m_frame->close();
    } catch (...) {
    }
    m_frame = nullptr;
  }
}

void PluginEditorUi::restoreUiState() {
  if (m_frame) m_frame->restoreTreeState(m_uiState);
}

void PluginEditorUi::saveUiState() {
  if (m_frame) m_uiState = m_frame->saveTreeState();
}

std::vector<std::uint8_t> PluginEditorUi::writeUiState() {
  saveUiState();
  return m_uiState;
}

KVUi::Size PluginEditorUi::hostSize() {
  if (!m_frame) return {};
  // A frame without its window has not measured the screen yet: the last measured scale stands in.
  if (m_frame->isOpen()) measuredScale() = m_frame->scale();
  const KVUi::Point s = measuredScale();
  m_contentScale = s;
  const KVUi::Size p = m_frame->preferredSize();
  return {std::ceil(p.w * s.x), std::ceil(p.h * s.y)};
}

bool PluginEditorUi::linearDials() const noexcept {
  const std::int32_t mode = m_knobMode != 0 ? m_knobMode : knobMode;
  return mode != 0 && mode != KnobCircular;
}

void PluginEditorUi::setKnobMode(std::int32_t mode) {
  m_knobMode = mode;
  applyDialMode();
}

void PluginEditorUi::applyDialMode() {
  if (m_frame) forEachDial(*m_frame, linearDials() ? KVUi::Dial::Mode::Linear : KVUi::Dial::Mode::Circular);
}

void PluginEditorUi::applyKnobMode() {
  if (m_knobMode == 0) setKnobMode(0);
}

void PluginEditorUi::invokeCreateFrame() {
  if (m_frame) return;
  KVLib::Ref<KVUi::Frame> made;
  try {
    made = createFrame();
  } catch (...) {
    return;
  }
  if (!made) return;
  m_frame = std::move(made);
  applyDialMode();
  m_childAdded = m_frame->addListener(KVUi::Tags::childAdded, [this](const KVUi::FrameEvent& e) {
    if (dynamic_cast<KVUi::Dial*>(e.component)) applyDialMode();
  });
  m_frameEvents = m_frame->addListener([this](const KVUi::FrameEvent& e) {
    if (e.tag == KVUi::Tags::frameClosed) {
      if (!m_closing && isOpen()) close();
    } else if (e.tag == KVUi::Tags::dpiChanged) {
      const KVUi::Size s = editorSize();
      resizeHost({std::trunc(s.w), std::trunc(s.h)});
    }
  });
}

bool PluginEditorUi::resizeToPreferred() {
  invokeCreateFrame();
  const KVUi::Size s = editorSize();
  if (s.w == 0 && s.h == 0) return false;
  return resizeHost({std::trunc(s.w), std::trunc(s.h)});
}

bool PluginEditorUi::resizeHost(const KVUi::Size& size) {
  if (!setSize(int(size.w), int(size.h))) return false;
  if (m_frame) {
    try {
      int w = 0, h = 0;
      this->size(w, h);
      const KVUi::Point s = m_frame->scale();
      m_frame->setBounds(KVUi::Rect(0, 0, w / s.x, h / s.y));
    } catch (...) {
      return false;
    }
  }
  return true;
}

KVUi::Size PluginEditorUi::contentSize() const {
  int w = 0, h = 0;
  if (!size(w, h)) return {};
  const KVUi::Point s = contentScale();
  return {w / s.x, h / s.y};
}

KVUi::Point PluginEditorUi::contentScale() const { return m_contentScale ? *m_contentScale : measuredScale(); }

void PluginEditorUi::setParameter(int index, double normalized) {
  if (AudioPlugin* p = plugin()) p->setParameterNormalized(index, normalized);
  performEdit(index);
}

void PluginEditorUi::closeFrame() {
  if (!m_frame || m_closing) return;
  Raised closing(m_closing);
  if (std::uncaught_exceptions() == 0) saveUiState();
  m_frame->close();
  frameClosed();
  m_childAdded.reset();
  m_frameEvents.reset();
  m_frame = nullptr;
  m_contentScale.reset();
}

double PluginEditorUi::scale() { return m_contentScale ? m_contentScale->x : measuredScale().x; }

void PluginEditorUi::parameterChanged(int index) { parameterListeners.notify(index); }

HostKeyboard* PluginEditorUi::keyboard() {
  if (!m_keyboardTried) {
    m_keyboardTried = true;
    m_keyboard = openDisplayKeyboard();
  }
  return m_keyboard.get();
}

bool PluginEditorUi::hostKey(const KeyEvent& key, bool down) {
  if (!m_frame) return false;
  KVUi::KeyCode code = keyCodeOf(key);
  if (HostKeyboard* k = keyboard()) code = translateKey(code, *k);
  return down ? m_frame->keyDown(code) : m_frame->keyUp(code);
}

bool PluginEditorUi::keyDown(const KeyEvent& key) { return hostKey(key, true); }
bool PluginEditorUi::keyUp(const KeyEvent& key) { return hostKey(key, false); }

void PluginEditorUi::implOpen(const ParentWindow& parent, bool) {
  if (parent.kind != ParentWindow::Kind::X11) throw std::invalid_argument("Not an X11 window");
  bool restoring = false;
  try {
    openFrame(parent);
    restoring = true;
    restoreUiState();
  } catch (...) {
    implClose();
    if (!restoring) throw;
    // A view state that does not read (cut, damaged, from another version) must not keep the
    // editor shut: it is dropped, and a new window opens with the default view. A window
    // restored halfway would show a mix of both.
    KVLib::Logger::root().log(KVLib::Logger::WARN,
                              "The editor's saved view state could not be applied ({}); it opens with its default view",
                              std::current_exception());
    clearUiState();
    try {
      openFrame(parent);
    } catch (...) {
      implClose();
      throw;
    }
  }
  startIdle();
}

std::string PluginEditorUi::windowTitle() const {
  const AudioPlugin* p = plugin();
  if (p && p->info && p->info->description && !p->info->description->productName.empty())
    return p->info->description->productName;
  return KVLib::moduleVersion().productName;
}

void PluginEditorUi::openFrame(const ParentWindow& parent) {
  invokeCreateFrame();
  if (!m_frame) throw std::runtime_error("Could not create UI frame");
  setKnobMode(m_knobMode);
  if (!m_frame->errorCallback()) m_frame->setErrorCallback([] { reportWarning(); });
  KVUi::Size s;
  int w = 0, h = 0;
  if (size(w, h)) {
    const KVUi::Point scale = m_contentScale ? *m_contentScale : measuredScale();
    s = {w / scale.x, h / scale.y};
  }
  // Hosts that show a plug-in window's name show the product's, not the toolkit's placeholder.
  if (std::string title = windowTitle(); !title.empty()) m_frame->setTitle(title);
  m_frame->open(KVUi::Rect({0, 0}, s), std::uintptr_t(parent.id), KVUi::PlatformFrame::Child);
}

void PluginEditorUi::implClose() {
  stopIdle();
  closeFrame();
}

bool PluginEditorUi::preferredSize(int& width, int& height) {
  width = height = 0;
  invokeCreateFrame();
  const KVUi::Size s = editorSize();
  if (s.w == 0 && s.h == 0) return false;
  width = int(s.w);
  height = int(s.h);
  return true;
}

bool PluginEditorUi::checkSizeConstraint(int& width, int& height) {
  if (!m_frame) return false;
  const KVUi::Size p = hostSize();
  if (width >= p.w && height >= p.h) return true;
  if (width < p.w) width = int(p.w);
  if (height < p.h) height = int(p.h);
  return false;
}

bool PluginEditorUi::onSize(int width, int height) {
  if (!m_frame) return false;
  const KVUi::Size p = hostSize();
  if (width < p.w || height < p.h) return false;
  hostResized(width, height);
  const KVUi::Point s = m_frame->scale();
  m_frame->setBounds(KVUi::Rect(0, 0, width / s.x, height / s.y));
  return true;
}

void* PluginEditorUi::window() {
  return m_frame ? reinterpret_cast<void*>(m_frame->nativeHandle()) : nullptr;
}

int PluginEditorUi::eventFd() const { return KVUi::RunLoop::instance().fd(); }

void PluginEditorUi::dispatchEvents() { KVUi::RunLoop::instance().dispatch(); }

void PluginEditorUi::checkIndex(int index) const {
  const AudioPlugin* p = plugin();
  const int count = p && p->parameterHandler ? p->parameterHandler->count : 0;
  if (index < 0 || index >= count) throw std::out_of_range("index : " + std::to_string(index));
}

void PluginEditorUi::beginEdit(int index) {
  checkIndex(index);
  plugin()->dispatcher->beginEdit(index);
}

void PluginEditorUi::performEdit(int index) {
  checkIndex(index);
  plugin()->parameterEdited(index);
  parameterListeners.notify(index);
}

void PluginEditorUi::endEdit(int index) {
  checkIndex(index);
  plugin()->dispatcher->endEdit(index);
}

} // namespace KVPlug
