/*
 * Keeps an editor's window state and size in step between the host, which may limit or refuse a
 * size, and the plug-in, which is told about opening, closing and resizing. A size counts as known
 * only when both dimensions are positive; until then the preferred size is fetched, constrained by
 * the host and stored. Opening and closing pair up through m_open, and detach ends the link to the
 * plug-in for good.
 */
#include <kvplug/core/editor.h>

#include <kvplug/core/audioplugin.h>

#include <kvplug/core/exceptions.h>

namespace KVPlug {

namespace {
// Relies on a plug-in's dispatcher pointer never being null; the Dispatcher destructor puts
// dummy_dispatch there for this reason.
AudioPlugin::Dispatcher& hostOf(AudioPlugin* plugin) noexcept {
  return plugin ? *plugin->dispatcher : dummy_dispatch;
}
} // namespace

void PluginEditor::reportException() {
  if (m_plugin) m_plugin->reportException();
  else reportWarning();
}

void PluginEditor::open(const ParentWindow& parent, bool flag) {
  if (m_open) close();
  if (!(m_width > 0 && m_height > 0)) {
    int w = 0, h = 0;
    if (preferredSize(w, h)) {
      hostOf(m_plugin).constrainEditorSize(w, h);
      m_width = w;
      m_height = h;
    }
  }
  m_parent = parent;
  try {
    implOpen(parent, flag);
    m_open = true;
    int w = m_width, h = m_height;
    AudioPlugin::Dispatcher& host = hostOf(m_plugin);
    if (host.constrainEditorSize(w, h) && (w != m_width || h != m_height)) {
      if (!m_parent || host.resizeEditor(w, h)) resized(w, h);
    }
    opened();
    if (m_plugin) m_plugin->editorOpened();
  } catch (...) {
    // If implOpen threw, m_open is still false, so this runs only afterClose and clears the
    // parent; a later failure gets the full close.
    close();
    throw;
  }
}

void PluginEditor::close() {
  if (m_open) {
    // Cleared first, so a close called from one of the hooks below does not run them again.
    m_open = false;
    if (m_plugin) m_plugin->editorClosed();
    closing();
    implClose();
  }
  afterClose();
  m_parent = {};
}

void PluginEditor::detach() {
  close();
  detached();
  // The plug-in may be gone once this returns; whoever still holds the editor must not reach it.
  m_plugin = nullptr;
}

bool PluginEditor::size(int& width, int& height) const noexcept {
  if (!(m_width > 0 && m_height > 0)) return false;
  width = m_width;
  height = m_height;
  return true;
}

bool PluginEditor::sizeOrPreferred(int& width, int& height) {
  if (size(width, height)) return true;
  int w = 0, h = 0;
  if (!preferredSize(w, h)) return false;
  hostOf(m_plugin).constrainEditorSize(w, h);
  m_width = w;
  m_height = h;
  width = w;
  height = h;
  return true;
}

// The host is asked before anything is stored, so a refusal leaves the old size in place. Without
// a parent window there is nobody to ask, and the constrained size is taken directly.
bool PluginEditor::setSize(int width, int height) {
  if (width == m_width && height == m_height) return true;
  AudioPlugin::Dispatcher& host = hostOf(m_plugin);
  host.constrainEditorSize(width, height);
  if (m_parent && !host.resizeEditor(width, height)) return false;
  m_width = width;
  m_height = height;
  if (m_open && m_plugin) m_plugin->editorResized(width, height);
  return true;
}

// The host has already decided on this size, so it is neither constrained nor sent back.
void PluginEditor::hostResized(int width, int height) {
  m_width = width;
  m_height = height;
  if (m_open && m_plugin) m_plugin->editorResized(width, height);
}

void PluginEditor::resized(int width, int height) {
  m_width = width;
  m_height = height;
  if (m_plugin) m_plugin->editorResized(width, height);
}

} // namespace KVPlug
