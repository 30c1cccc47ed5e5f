/*
 * Tells listeners about edits of the editor state and supplies a root without a window when no
 * factory is given. An Edit calls beginEdit() and, on destruction, endEdit(), which by default
 * notifies the listeners with the editChange tag. Where asserts are enabled, the start of an edit
 * and each notification check that the caller is on the UI thread and does not hold the plug-in
 * mutex.
 */
#include <om/plugin/editorroot.h>
#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>
#include <kvplug/core/editor.h>
#include <kvui/models/edittags.h>

#include <cassert>
#include <exception>
#include <stdexcept>

namespace OM {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Editor");
  return log;
}

} // namespace

EditorRoot::Edit::Edit(EditorRoot& editor, EditorState state, std::string name) : m_editor(editor), m_state(state) {
  m_editor.checkContract();
  m_editor.beginEdit(state, name);
}

EditorRoot::Edit::~Edit() {
  try {
    m_editor.endEdit(m_state);
  } catch (...) {
    // A listener's failure cannot leave a destructor; the edit itself stands.
    logger().log(KVLib::Logger::WARN, "closing the edit of state {}: {}", int(m_state), std::current_exception());
  }
}

KVLib::Ref<EditorRoot> EditorRoot::make(Ombrix& plugin, Factory factory) {
  KVLib::Ref<EditorRoot> made = factory ? factory(plugin) : KVLib::makeRef<EditorRoot>(plugin);
  if (!made) throw std::logic_error("editor factory made no editor");
  return made;
}

// Being on the right thread is not enough: the answer is also no while AudioPlugin::current()
// gives this plug-in, which Ombrix takes as the mark of the audio thread.
bool EditorRoot::onUiThread() const noexcept {
  return std::this_thread::get_id() == m_uiThread && KVPlug::AudioPlugin::current() != &m_plugin;
}

void EditorRoot::checkContract() const noexcept {
  assert(onUiThread() && "editor edits run on the UI thread");
  assert(!m_plugin.mutex.heldByThisThread() && "editor listeners are told with the plug-in mutex released");
}

void EditorRoot::notify(EditorState state, std::uint64_t tag) {
  checkContract();
  events.notify(Event{this, tag, state});
}

void EditorRoot::beginEdit(EditorState, const std::string&) {}

void EditorRoot::endEdit(EditorState state) { notify(state, KVUi::Tags::editChange); }

KVLib::Ref<KVPlug::PluginEditor> EditorRoot::pluginEditor() { return {}; }

std::vector<std::uint8_t> EditorRoot::writeUiState() { return m_plugin.viewState; }

void EditorRoot::readUiState(std::vector<std::uint8_t> bytes) { m_plugin.viewState = std::move(bytes); }

} // namespace OM
