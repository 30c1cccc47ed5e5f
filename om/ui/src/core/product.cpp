#include <om/ui/core/product.h>

#include <om/ui/core/sharedstate.h>

#include <om/plugin/ombrix.h>

#include <cassert>
#include <mutex>
#include <stdexcept>

namespace OM::Ui {

namespace {

EditorRoot& checked(EditorRoot& editor) noexcept {
  assert(editor.onUiThread() && "the plug-in mutex is taken for edits on the UI thread");
  return editor;
}

} // namespace

Ombrix& pluginOf(const Editor& editor) noexcept { return sharedState(editor).plugin(); }

ProductLock::ProductLock(EditorRoot& editor, std::source_location where)
    : m_caller(where), m_lock(checked(editor).plugin().mutex) {}

namespace {
// Test seams: refusals and failures still to come. Editor thread only, as every action.
struct Faults {
  std::errc error{};
  int refusals = 0;
  int failAt = -1;
  UndoLock::HoldObserver holds = nullptr;
};
Faults& faults() noexcept {
  static Faults f;
  return f;
}
} // namespace

SnapshotLock::SnapshotLock(Ombrix& plugin, std::source_location where) : m_caller(where), m_mutex(&plugin.mutex) {
  m_mutex->lock();
}
SnapshotLock::~SnapshotLock() { m_mutex->unlock(); }

void touchLocked(Ombrix& plugin, const std::vector<KVLib::ModCounted*>& counted) {
  const KVPlug::PluginMutex::Caller caller("touchLocked");
  std::lock_guard lock(plugin.mutex);
  for (KVLib::ModCounted* c : counted)
    if (c) c->touch();
}

UndoLock::UndoLock(Ombrix& plugin, std::source_location where) : m_caller(where), m_mutex(&plugin.mutex) {
  Faults& f = faults();
  if (f.refusals > 0) {
    --f.refusals;
    throw std::system_error(std::make_error_code(f.error));
  }
  m_mutex->lock();
  if (f.holds) f.holds(true);
}

UndoLock::~UndoLock() {
  if (faults().holds) faults().holds(false);
  m_mutex->unlock();
}

void UndoLock::observeHolds(HoldObserver observer) noexcept { faults().holds = observer; }

void UndoLock::refuseNext(std::errc error, int count) noexcept {
  faults().error = error;
  faults().refusals = count;
}

void UndoLock::failEntry(int n) noexcept { faults().failAt = n; }

void UndoLock::entryPrepared() {
  int& at = faults().failAt;
  if (at < 0) return;
  if (at-- == 0) throw std::runtime_error("injected");
}

Bank& editedBank(Ombrix& plugin) noexcept { return plugin.editedBank(); }
Automation& automationOf(Ombrix& plugin) noexcept { return plugin.automation(); }
void stopVoices(Ombrix& plugin, const std::vector<VoiceSelector>& selectors) { plugin.killVoices(selectors); }
void stopVoices(Ombrix& plugin, VoiceSelector selector) { plugin.killVoices(selector); }

double engineRate(Ombrix& plugin) noexcept { return plugin.context.sampleRate; }

void exchangeSendProcessor(Ombrix& plugin, std::size_t index, KVPlug::FX::ProcessorPtr& processor,
                           std::shared_ptr<KVPlug::FX::Unit>& unit) {
  OMEngine::Plugin::SendProcessor given{std::move(processor), std::move(unit)};
  OMEngine::Plugin::SendProcessor old = plugin.setSendProcessor(std::move(given), index);
  processor = std::move(old.processor);
  unit = std::move(old.unit);
}

void selectPerformance(Ombrix& plugin, const KVLib::Ref<Performance>& performance) {
  plugin.selectPerformance(performance);
}

} // namespace OM::Ui
