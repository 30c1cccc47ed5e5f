// The editor's door into the product. In the editor library only the core includes the plug-in's
// header; panels, commands and the root reach the product through the core. The plug-in holds
// the editor as its OM::EditorRoot (om/plugin/editorroot.h), made by the factory its deliverable
// gives; the editor library's root implements it.
//
// The threading contract between the editor and the plug-in (asserted in debug builds):
// - Edits run on the UI thread: edit scopes, notifications, every change of the model, and
//   every ProductLock. The UI thread is the one that made the plug-in object; the thread that
//   renders a block never edits.
// - What runs under the plug-in mutex is short and bounded: swapping a pointer, copying a value
//   in or out, stopping voices. No I/O, no waiting, no listener calls, nothing the audio thread
//   would wait for: it holds the same mutex for every block.
// - Listeners are told after the mutex is released: close the ProductLock before the edit scope
//   that announces the change.
// - The audio thread only raises flags (EditorRoot::requestRefresh); the idle tick reads them.
#pragma once

#include <om/plugin/editorroot.h>
#include <om/plugin/ombrix.h>

#include <kvplug/param/parameterhost.h>

#include <cassert>
#include <mutex>

namespace OM::Ui {

// Holds the plug-in mutex for one short change of what the audio thread reads; made on the UI
// thread only.
class ProductLock {
public:
  explicit ProductLock(EditorRoot& editor) : m_lock(checked(editor).plugin().mutex) {}
  ProductLock(const ProductLock&) = delete;
  ProductLock& operator=(const ProductLock&) = delete;

private:
  static EditorRoot& checked(EditorRoot& editor) noexcept {
    assert(editor.onUiThread() && "the plug-in mutex is taken for edits on the UI thread");
    return editor;
  }

  std::lock_guard<KVPlug::PluginMutex> m_lock;
};

} // namespace OM::Ui
