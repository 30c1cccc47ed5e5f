// The format-independent plug-in editor: opening inside a host window, closing, and the size
// protocol between wrapper, editor, plug-in and dispatcher.
#pragma once

#include <kvlib/core/refcount.h>

#include <cstdint>

namespace KVPlug {

class AudioPlugin;

// The host's parent window, whatever the windowing system: a tag saying what the id is.
struct ParentWindow {
  enum class Kind : std::uint8_t { None = 0, X11 = 1 };

  Kind kind = Kind::None;
  std::uint64_t id = 0;  // X11: the Window id

  static constexpr ParentWindow x11(std::uint64_t window) noexcept { return {Kind::X11, window}; }
  explicit constexpr operator bool() const noexcept { return kind != Kind::None; }
  friend constexpr bool operator==(const ParentWindow&, const ParentWindow&) noexcept = default;
};

// A key as the host reported it (the VST 2.4 codes: character, virtual key, modifier bits).
struct KeyEvent {
  std::int32_t character = 0;
  std::int32_t virtualKey = 0;
  std::int32_t modifiers = 0;
};

// Lives on the host's UI thread, hence the plain counter. Nothing here takes the plug-in mutex.
class PluginEditor : public KVLib::RefCounted {
public:
  // 0 the editor's own default, 1 circular, 2 linear.
  enum KnobMode : std::int32_t { KnobDefault = 0, KnobCircular = 1, KnobLinear = 2 };

  explicit PluginEditor(AudioPlugin* plugin, std::int32_t knobMode = KnobDefault) noexcept
      : knobMode(knobMode), m_plugin(plugin) {}
  ~PluginEditor() override = default;
  PluginEditor(const PluginEditor&) = delete;
  PluginEditor& operator=(const PluginEditor&) = delete;

  virtual double scale() { return 1.0; }
  virtual void hook() {}
  virtual void opened() {}
  virtual void closing() {}
  virtual void parameterChanged(int index) { (void)index; }
  virtual void applyKnobMode() {}
  // Call inside a catch block.
  virtual void reportException();
  virtual void detached() {}
  virtual void pluginOpened() {}
  virtual void pluginClosed() {}
  virtual bool keyDown(const KeyEvent& key) { (void)key; return false; }
  virtual bool keyUp(const KeyEvent& key) { (void)key; return false; }
  virtual void implOpen(const ParentWindow& parent, bool flag) = 0;
  virtual void implClose() = 0;
  virtual bool preferredSize(int& width, int& height) = 0;
  // Raises the values to the content's minimum; true when they were acceptable as given.
  virtual bool checkSizeConstraint(int& width, int& height) = 0;
  // False when the size is below the content's minimum.
  virtual bool onSize(int width, int height) = 0;
  virtual void afterClose() {}
  virtual void* window() = 0;
  // The file descriptor the host's run loop watches for the editor's window events (-1: none),
  // and what it calls when the descriptor is readable. Both on the host's UI thread.
  virtual int eventFd() const { return -1; }
  virtual void dispatchEvents() {}

  // A failure after the window was made closes it again before the exception leaves.
  void open(const ParentWindow& parent, bool flag);
  void close();
  // Closes and forgets the plug-in; the plug-in or its dispatcher is going away.
  void detach();
  bool size(int& width, int& height) const noexcept;
  bool sizeOrPreferred(int& width, int& height);
  // The content asks for a new size; false when the host refused it.
  bool setSize(int width, int height);

  bool isOpen() const noexcept { return m_open; }
  const ParentWindow& parent() const noexcept { return m_parent; }
  AudioPlugin* plugin() const noexcept { return m_plugin; }

  std::int32_t knobMode;

protected:
  // The host resized its window to what the content accepted: the size is kept, and the plug-in
  // told while open.
  void hostResized(int width, int height);

private:
  void resized(int width, int height);

  ParentWindow m_parent;
  AudioPlugin* m_plugin;
  std::int32_t m_width = -1, m_height = -1;
  bool m_open = false;
};

} // namespace KVPlug
