// The plug-in's editor inside the host's window: a KVUi::Frame built by the product
// (createFrame), opened as a child of the host's window at the host's size divided by the
// frame's scale, kept the host's size, given the knob mode, the host's keys and the view state
// that outlives the window. The wrappers see only the KVPlug::PluginEditor interface. UI thread
// only.
#pragma once

#include <kvplug/core/editor.h>

#include <kvlib/core/notifications.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/loop/idletask.h>
#include <kvui/models/event.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {
class Frame;
}

namespace KVPlug {

// Edit gestures of widgets bound to host parameters.
class WidgetListener {
public:
  virtual ~WidgetListener() = default;
  virtual void beginEdit(int index) = 0;
  virtual void performEdit(int index) = 0;
  virtual void endEdit(int index) = 0;
};

// What translateKey asks of the keyboard the user holds.
class HostKeyboard {
public:
  virtual ~HostKeyboard() = default;
  // The character the key named by code (its unshifted symbol, upper-cased) types with the
  // modifiers held now, when that key is down; 0 otherwise.
  virtual char32_t typedNow(std::int32_t code) = 0;
  // Whether a key that types ch is down and needs the third level (AltGr, or Control+Alt).
  virtual bool madeWithAltGr(char32_t ch) = 0;
  // Whether a third-level shift key (AltGr) is down.
  virtual bool altGrDown() = 0;
};

// A host key as the frame takes it: the host's modifier bits are the frame's.
KVUi::KeyCode keyCodeOf(const KeyEvent& key) noexcept;
// A key the host reports, as typed on the user's layout: a character made with AltGr arrives
// without Alt and Control, the Windows (Super) key becomes Control; special keys pass unchanged.
KVUi::KeyCode translateKey(const KVUi::KeyCode& key, HostKeyboard& keyboard);
// The display's keyboard (xkbcommon over the X server's keymap and key state); null without a
// display.
std::unique_ptr<HostKeyboard> openDisplayKeyboard();

class PluginEditorUi : public KVUi::UiResourceAchor,
                       public KVUi::IdleTask,
                       public PluginEditor,
                       public WidgetListener {
public:
  ~PluginEditorUi() override;

  // Told the index of a parameter that changed through the editor or the plug-in.
  KVLib::Notifications<int> parameterListeners;

  // --- the view state, opaque here ---
  // Replays the kept bytes into the open tree.
  virtual void restoreUiState();
  // The kept bytes become the open tree's state.
  virtual void saveUiState();
  void clearUiState() noexcept { m_uiState.clear(); }
  // The bytes for the host's project: the open tree's state, else the kept ones.
  std::vector<std::uint8_t> writeUiState();
  // Bytes from the host's project, shown at the next open (an open window keeps its state).
  void readUiState(std::vector<std::uint8_t> bytes) { m_uiState = std::move(bytes); }
  const std::vector<std::uint8_t>& uiState() const noexcept { return m_uiState; }

  // The frame's preferred size in host pixels (rounded up); (0, 0) without a frame.
  virtual KVUi::Size hostSize();
  // The size the editor asks the host for (its preferred size, the resizes it starts): the
  // frame's preferred size unless the editor chooses another; never below hostSize.
  virtual KVUi::Size editorSize() { return hostSize(); }

  // 0 follows the host's (or the constructor's) mode; 1 circular; any other linear.
  void setKnobMode(std::int32_t mode);
  std::int32_t knobModeSetting() const noexcept { return m_knobMode; }
  // Whether dials drag linearly under the stored mode.
  bool linearDials() const noexcept;
  bool resizeToPreferred();
  bool resizeHost(const KVUi::Size& size);
  // The host's size divided by the content scale; (0, 0) before the host gave one.
  KVUi::Size contentSize() const;
  // Host pixels per frame unit, as the last hostSize measured them.
  KVUi::Point contentScale() const;
  // Sets the parameter from a normalised value and reports it as an edit.
  void setParameter(int index, double normalized);
  void closeFrame();
  KVUi::Frame* frame() const noexcept { return m_frame.get(); }

  // --- PluginEditor ---
  double scale() override;
  void parameterChanged(int index) override;
  void applyKnobMode() override;
  bool keyDown(const KeyEvent& key) override;
  bool keyUp(const KeyEvent& key) override;
  void implOpen(const ParentWindow& parent, bool flag) override;
  void implClose() override;
  bool preferredSize(int& width, int& height) override;
  bool checkSizeConstraint(int& width, int& height) override;
  bool onSize(int width, int height) override;
  void afterClose() override { closeFrame(); }
  void* window() override;
  int eventFd() const override;
  void dispatchEvents() override;

  // --- WidgetListener ---
  // std::out_of_range "index : <n>" for an index past the plug-in's parameters.
  void beginEdit(int index) override;
  void performEdit(int index) override;
  void endEdit(int index) override;

protected:
  PluginEditorUi(AudioPlugin* plugin, std::int32_t defaultKnobMode);

  // The whole editor; throwing leaves the editor without a frame.
  virtual KVLib::Ref<KVUi::Frame> createFrame() = 0;
  // After the frame closed, before it is released.
  virtual void frameClosed() = 0;
  // Builds the frame unless one exists; a failure is swallowed (no frame).
  void invokeCreateFrame();
  // The keyboard translateKey reads; the display's unless a test gives its own.
  virtual HostKeyboard* keyboard();
  // The name the window carries: the plug-in class's product name, else the module's.
  std::string windowTitle() const;

private:
  // Makes the frame when there is none and opens its window in the parent, without a view state.
  void openFrame(const ParentWindow& parent);
  bool hostKey(const KeyEvent& key, bool down);
  void applyDialMode();
  void checkIndex(int index) const;

  KVLib::Ref<KVUi::Frame> m_frame;
  std::vector<std::uint8_t> m_uiState;
  std::int32_t m_knobMode = 0;
  std::optional<KVUi::Point> m_contentScale;
  bool m_closing = false;
  KVUi::Event::Registration m_childAdded, m_frameEvents;
  std::unique_ptr<HostKeyboard> m_keyboard;
  bool m_keyboardTried = false;
};

} // namespace KVPlug
