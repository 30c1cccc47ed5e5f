/*
 * Gives edits a scope and makes the plug-in's Ui through a replaceable factory. An Edit calls
 * beginEdit() when built and endEdit() when destroyed, and the default endEdit() sends an
 * editChange event to the listeners. Ui::make() runs whichever factory is installed and throws if
 * it returns nothing.
 */
#include <om/editor.h>

#include <kvlib/log/logger.h>
#include <kvplug/core/editor.h>
#include <kvui/models/edittags.h>

#include <exception>
#include <stdexcept>

namespace OM::Ui {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Editor");
  return log;
}

KVLib::Ref<Ui> windowless(Ombrix& plugin) { return KVLib::makeRef<Ui>(plugin); }

// Hosts create instances on more than one thread.
std::atomic<Ui::Factory> installed{&windowless};

} // namespace

Editor::Edit::Edit(Editor& editor, int state, std::string name) : m_editor(editor), m_state(state) {
  m_editor.beginEdit(state, name);
}

Editor::Edit::~Edit() {
  try {
    m_editor.endEdit(m_state);
  } catch (...) {
    // A listener's failure cannot leave a destructor; the edit itself stands.
    logger().log(KVLib::Logger::WARN, "closing the edit of state {}: {}", m_state, std::current_exception());
  }
}

void Editor::notify(int state, std::uint64_t tag) { events.notify(Event{this, tag, state}); }

void Editor::beginEdit(int, const std::string&) {}

void Editor::endEdit(int state) { notify(state, KVUi::Tags::editChange); }

KVLib::Ref<Ui> Ui::make(Ombrix& plugin) {
  KVLib::Ref<Ui> made = installed.load(std::memory_order_acquire)(plugin);
  if (!made) throw std::logic_error("editor factory made no editor");
  return made;
}

// Returns the factory that was in place, so a caller can put it back. Null installs the windowless
// default, so make() always has something to call.
Ui::Factory Ui::setFactory(Factory factory) noexcept {
  return installed.exchange(factory ? factory : &windowless, std::memory_order_acq_rel);
}

KVLib::Ref<KVPlug::PluginEditor> Ui::pluginEditor() { return {}; }

} // namespace OM::Ui
