/*
 * Ties a plug-in to the wrapper that drives it, and supplies a silent host for the time when no
 * wrapper is attached. Constructing a Dispatcher makes it the plug-in's host; initialize,
 * activate, deactivate and terminate then carry the plug-in through its life, with two flags that
 * absorb repeated calls. Destruction points the plug-in back at the silent host, shuts it down and
 * detaches its editor. Life-cycle steps run under the plug-in's mutex, while the editor calls at
 * the end are forwarded without taking it.
 */
#include <kvplug/core/audioplugin.h>

#include <kvplug/core/exceptions.h>

namespace KVPlug {

namespace {

// Stands in for the host while a plug-in has no wrapper: requests vanish, bus changes apply.
class NullDispatcher final : public AudioPlugin::Dispatcher {
public:
  constexpr NullDispatcher() noexcept = default;

  void beginEdit(int) override {}
  void endEdit(int) override {}
  void performEdit(int, double) override {}
  // False counts as a refusal: PluginEditor::setSize then keeps the old size of an editor that has
  // a parent window.
  bool resizeEditor(int, int) override { return false; }
  void programListChanged() override {}
  void unitProgramChanged(int) override {}
  void unitProgramListChanged(int) override {}
  std::string hostName() override { return {}; }
  void sendMidi(const MidiEvent*, int) override {}
  void requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                             std::optional<std::string> name) override {
    std::lock_guard lock(bus.plugin->mutex);
    bus.applyArrangement(mode, active, std::move(name));
  }
};

// Constant-initialised, so plug-ins built by other units' static constructors find it ready.
constinit NullDispatcher g_nullDispatcher;

} // namespace

AudioPlugin::Dispatcher& dummy_dispatch = g_nullDispatcher;

AudioPlugin::Dispatcher::Dispatcher(KVLib::Ref<AudioPlugin> plugin) : m_plugin(std::move(plugin)) {
  if (m_plugin) {
    m_plugin->dispatcher = this;
    m_plugin->processInfo.host = this;
  }
}

// The host pointers are switched only if they still name this object, so a wrapper attached later
// keeps its place. Shutdown and editor failures are caught separately, so a throwing terminate
// does not stop the editor from being detached.
AudioPlugin::Dispatcher::~Dispatcher() {
  if (!m_plugin) return;
  AudioPlugin& p = *m_plugin;
  // Background jobs and the plug-in's own shutdown hooks may still call towards the host: they
  // must find a live object, never a half-destroyed wrapper or a null pointer.
  if (p.dispatcher == this) p.dispatcher = &dummy_dispatch;
  if (p.processInfo.host == this) p.processInfo.host = &dummy_dispatch;
  try {
    terminate();
  } catch (...) {
    reportWarning();
  }
  if (KVLib::Ref<PluginEditor> ed = std::move(p.m_editor)) {
    try {
      ed->detach();
    } catch (...) {
      reportWarning();
    }
  }
  // Dropped last, since detach may still call the plug-in through the editor's pointer until it
  // clears it.
  m_plugin.reset();
}

std::unique_ptr<OfflineExecutor> AudioPlugin::Dispatcher::create(ExecMode mode) { return makeDefault(mode); }

// Opening happens once until terminate, but activate is tried on each call, so calling this after
// deactivate resumes the plug-in without reopening it. The mutex has to be recursive, because
// activate locks it again on the same thread.
void AudioPlugin::Dispatcher::initialize() {
  if (!m_plugin) return;
  std::lock_guard lock(m_plugin->mutex);
  if (!m_initialized) {
    // Set before open, so terminate still calls close if open throws.
    m_initialized = true;
    m_plugin->open();
    if (PluginEditor* ed = editor()) ed->pluginOpened();
  }
  activate();
}

void AudioPlugin::Dispatcher::activate() {
  if (!m_plugin) return;
  std::lock_guard lock(m_plugin->mutex);
  if (m_active) return;
  m_active = true;
  m_plugin->resume();
}

void AudioPlugin::Dispatcher::deactivate() {
  if (!m_plugin) return;
  std::lock_guard lock(m_plugin->mutex);
  if (!m_active) return;
  m_active = false;
  m_plugin->suspend();
}

void AudioPlugin::Dispatcher::reset() {
  if (!m_plugin) return;
  std::lock_guard lock(m_plugin->mutex);
  m_plugin->prepare();
}

// Undoes initialize in reverse: the editor closes first, then processing is suspended, and the
// plug-in closes last. The editor is closed even if the plug-in was never initialised.
void AudioPlugin::Dispatcher::terminate() {
  if (!m_plugin) return;
  std::lock_guard lock(m_plugin->mutex);
  if (PluginEditor* ed = editor()) ed->close();
  deactivate();
  if (m_initialized) {
    m_initialized = false;
    if (PluginEditor* ed = editor()) ed->pluginClosed();
    m_plugin->close();
  }
}

PluginEditor* AudioPlugin::Dispatcher::editor() const noexcept { return m_plugin ? m_plugin->editor() : nullptr; }

void AudioPlugin::Dispatcher::openEditor(const ParentWindow& parent, bool flag) {
  if (PluginEditor* ed = editor()) ed->open(parent, flag);
}

void AudioPlugin::Dispatcher::closeEditor() {
  if (PluginEditor* ed = editor()) ed->close();
}

bool AudioPlugin::Dispatcher::editorSize(int& width, int& height) {
  PluginEditor* ed = editor();
  return ed && ed->sizeOrPreferred(width, height);
}

bool AudioPlugin::Dispatcher::editorCheckSize(int& width, int& height) {
  PluginEditor* ed = editor();
  return ed && ed->checkSizeConstraint(width, height);
}

bool AudioPlugin::Dispatcher::editorOnSize(int width, int height) {
  PluginEditor* ed = editor();
  return ed && ed->onSize(width, height);
}

} // namespace KVPlug
