// The object is its own view: the host's X11 window becomes the editor's parent, the editor's
// events and the idle ticks run on the host's UI thread through its run loop.
#include <kvplug/vst3/dispatcher.h>

#include <kvlib/log/logger.h>

#include <cstring>

namespace KVPlug::VST3 {

namespace {

// Meant to be called from inside a catch block, since std::current_exception() is null elsewhere.
// The callers are noexcept, so a failure of the logging itself is swallowed.
void logFailure(const char* what) noexcept {
  try {
    vst3Log().log(KVLib::Logger::WARN, "{}: {}", what, std::current_exception());
  } catch (...) {
  }
}

} // namespace

IPlugView* VST3Dispatcher::createView(FIDString) noexcept {
  // A plug-in without an editor has no view: the host shows no editor window for it.
  if (!editor()) return nullptr;
  // The view is this same object, so the host's pointer needs a reference of its own, which the
  // host gives back with release.
  addRef();
  return static_cast<IPlugView*>(this);
}

tresult VST3Dispatcher::isPlatformTypeSupported(FIDString type) noexcept {
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult VST3Dispatcher::attached(void* parent, FIDString type) noexcept {
  if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
  // Without a run loop nothing would ever serve the editor's window.
  if (!m_runLoop) return kResultFalse;
  try {
    // For this platform type the host passes the X11 window id itself in the pointer argument; it
    // is converted and never dereferenced.
    openEditor(ParentWindow::x11(std::uint64_t(reinterpret_cast<std::uintptr_t>(parent))), false);
    if (PluginEditor* ed = editor()) {
      const int fd = ed->eventFd();
      // m_eventFd is set only once the run loop has accepted the handler. A refused registration,
      // or an editor with a negative descriptor, does not fail the attach.
      if (fd >= 0 && m_runLoop->registerEventHandler(&m_events, fd) == kResultOk) m_eventFd = fd;
    }
    return kResultOk;
  } catch (...) {
    logFailure("attached");
    // The exception may come after the registration, and the run loop must not keep a handler for
    // an editor that failed to open.
    unregisterEvents();
    return kInternalError;
  }
}

tresult VST3Dispatcher::removed() noexcept {
  // Comes before closeEditor, or the run loop could still call the handler for a descriptor whose
  // editor is gone.
  unregisterEvents();
  try {
    closeEditor();
    return kResultOk;
  } catch (...) {
    logFailure("removed");
    return kInternalError;
  }
}

tresult VST3Dispatcher::onWheel(float) noexcept { return kResultOk; }

tresult VST3Dispatcher::keyEvent(bool down, char16 key, int16 keyCode, int16 modifiers) noexcept {
  // These codes are left to the host. Codes below 58 go on as virtual keys, while those above 127
  // reach the editor with virtualKey 0 and only their character.
  if (keyCode >= 58 && keyCode <= 127) return kResultFalse;
  KeyEvent k;
  k.character = key;
  k.virtualKey = keyCode < 58 ? keyCode : 0;
  // The host's modifier bits are mapped one by one to the editor's own, because the two sets use
  // different values.
  k.modifiers = ((modifiers & kShiftKey) ? 64 : 0) | ((modifiers & kAlternateKey) ? 128 : 0) |
                ((modifiers & kCommandKey) ? 512 : 0) | ((modifiers & kControlKey) ? 256 : 0);
  try {
    PluginEditor* ed = editor();
    if (!ed) return kResultFalse;
    // kResultFalse tells the host that the editor did not use the key, so the host may act on it.
    return (down ? ed->keyDown(k) : ed->keyUp(k)) ? kResultTrue : kResultFalse;
  } catch (...) {
    return kResultFalse;
  }
}

tresult VST3Dispatcher::onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept {
  return keyEvent(true, key, keyCode, modifiers);
}

tresult VST3Dispatcher::onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept {
  return keyEvent(false, key, keyCode, modifiers);
}

tresult VST3Dispatcher::getSize(ViewRect* size) noexcept {
  if (!size) return kResultFalse;
  try {
    int w = 0, h = 0;
    if (!editorSize(w, h)) return kResultFalse;
    *size = {0, 0, w, h};
    return kResultOk;
  } catch (...) {
    logFailure("getSize");
    return kInternalError;
  }
}

tresult VST3Dispatcher::onSize(ViewRect* newSize) noexcept {
  if (!newSize) return kInvalidArgument;
  try {
    // Only the extent counts, not the position: a rectangle from (10, 20) to (410, 320) asks for
    // 400 by 300.
    return editorOnSize(newSize->right - newSize->left, newSize->bottom - newSize->top) ? kResultOk : kResultFalse;
  } catch (...) {
    logFailure("onSize");
    return kInternalError;
  }
}

tresult VST3Dispatcher::onFocus(TBool) noexcept { return kResultFalse; }

tresult VST3Dispatcher::setFrame(IPlugFrame* frame) noexcept {
  if (frame == m_frame.get()) return kResultOk;
  // Has to happen while the old frame is still held, since the run loop may have come from it.
  if (!frame) unregisterEvents();
  m_frame.reset(frame);
  // Hosts that give no run loop in their context give it through the frame.
  if (frame) findRunLoop(frame);
  return kResultOk;
}

tresult VST3Dispatcher::canResize() noexcept { return kResultTrue; }

tresult VST3Dispatcher::checkSizeConstraint(ViewRect* rect) noexcept {
  if (!rect) return kInvalidArgument;
  try {
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    // When the size does not fit, w and h are read back into the rectangle with its top left
    // corner kept, and kResultFalse tells the host of the change.
    if (editorCheckSize(w, h)) return kResultTrue;
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
    return kResultFalse;
  } catch (...) {
    logFailure("checkSizeConstraint");
    return kInternalError;
  }
}

tresult VST3Dispatcher::setContentScaleFactor(float) noexcept { return kResultOk; }

tresult VST3Dispatcher::setKnobMode(KnobMode mode) noexcept {
  try {
    KVLib::Ref<AudioPlugin> hold(plugin());
    if (PluginEditor* ed = editor()) {
      // The circular and the relative circular mode both become KnobCircular, and higher values
      // become linear. Without an open editor the mode is not remembered, though the answer is
      // still kResultOk.
      ed->knobMode = mode <= kRelativCircularMode ? PluginEditor::KnobCircular : PluginEditor::KnobLinear;
      ed->applyKnobMode();
    }
    return kResultOk;
  } catch (...) {
    logFailure("setKnobMode");
    return kInternalError;
  }
}

tresult VST3Dispatcher::openHelp(TBool) noexcept { return kResultOk; }
tresult VST3Dispatcher::openAboutBox(TBool) noexcept { return kResultOk; }

// Asks the host for a new size and changes nothing itself; in VST3 the host answers by calling
// onSize. It returns false without a frame or when the host refuses.
bool VST3Dispatcher::resizeEditor(int width, int height) {
  if (!m_frame) return false;
  ViewRect r{0, 0, width, height};
  return m_frame->resizeView(static_cast<IPlugView*>(this), &r) == kResultOk;
}

} // namespace KVPlug::VST3
