// A plain xcb child window inside the host's window: enough to show that the wrappers open,
// size, drive and close an editor the way a host expects.
#include "../../testeditor.h"

#include <kvplug/testing/sinesynth.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace KVTest {

namespace {

// Uses an X connection of its own, apart from the host's, so its events arrive only through
// eventFd() and dispatchEvents(). The synth is held by reference and must outlive the editor.
class XcbEditor final : public KVPlug::PluginEditor {
public:
  explicit XcbEditor(SineSynth& synth) : PluginEditor(&synth), m_synth(synth) {}
  ~XcbEditor() override { implClose(); }

  void implOpen(const KVPlug::ParentWindow& parent, bool) override {
    m_synth.fail(SineSynth::OpEditorOpen);
    if (parent.kind != KVPlug::ParentWindow::Kind::X11) throw std::invalid_argument("Not an X11 window");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      // xcb_connect() returns an object even on failure, and it has to be released the same way.
      xcb_disconnect(c);
      throw std::runtime_error("Cannot connect to the X server");
    }
    // Stored before preferredSize() below can throw, so implClose() can still release the
    // connection.
    m_connection = c;
    m_window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // xcb takes the values in ascending order of their mask bits, background pixel before event
    // mask.
    const std::uint32_t values[] = {xcb_setup_roots_iterator(setup).data->black_pixel,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    int w = 0, h = 0;
    if (!size(w, h)) preferredSize(w, h);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, xcb_window_t(parent.id), 0, 0, std::uint16_t(w),
                      std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    xcb_map_window(c, m_window);
    // Requests are buffered by xcb, so without the flush the window might not appear.
    xcb_flush(c);
  }
  void implClose() override {
    // Makes a second close harmless, as when the destructor follows an explicit one.
    if (!m_connection) return;
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_window = 0;
  }
  bool preferredSize(int& width, int& height) override {
    m_synth.fail(SineSynth::OpEditorSize);
    width = 400;
    height = 300;
    return true;
  }
  bool checkSizeConstraint(int& width, int& height) override {
    m_synth.fail(SineSynth::OpEditorSize);
    // Judged before the correction: 100 by 500 becomes 200 by 500 and returns false.
    const bool ok = width >= 200 && height >= 150;
    if (width < 200) width = 200;
    if (height < 150) height = 150;
    return ok;
  }
  bool onSize(int width, int height) override {
    m_synth.fail(SineSynth::OpEditorSize);
    // Unlike checkSizeConstraint(), a size that is too small is refused here, not corrected.
    if (width < 200 || height < 150) return false;
    if (m_connection) {
      const std::uint32_t values[] = {std::uint32_t(width), std::uint32_t(height)};
      xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
      xcb_flush(m_connection);
    }
    hostResized(width, height);
    return true;
  }
  // Printable characters without a virtual key are the editor's; everything else goes back.
  bool keyDown(const KVPlug::KeyEvent& key) override { return key.virtualKey == 0 && key.character >= 32 && key.character < 127; }
  // Gives the same answer as keyDown(), so press and release of a key go to the same side.
  bool keyUp(const KVPlug::KeyEvent& key) override { return keyDown(key); }
  // The X window id in pointer form, not an address; it is null while closed.
  void* window() override { return reinterpret_cast<void*>(std::uintptr_t(m_window)); }
  int eventFd() const override { return m_connection ? xcb_get_file_descriptor(m_connection) : -1; }
  void dispatchEvents() override {
    // The queue is emptied in one go, since events xcb has already read no longer make the
    // descriptor readable. Each event is malloc memory owned by the caller.
    if (!m_connection) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) free(e);
  }

private:
  SineSynth& m_synth;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_window = 0;
};

} // namespace

KVLib::Ref<KVPlug::PluginEditor> makeTestEditor(SineSynth& synth) { return KVLib::makeRef<XcbEditor>(synth); }

} // namespace KVTest
