// The editor's lock on the plug-in. In the editor library only the core and the undo layer
// include this header, and only the core includes the plug-in's (om/plugin/ombrix.h): panels,
// commands, transfers and the root reach the product through OM::Ui::Editor's services and
// write what the audio thread reads through Editor::store. The plug-in holds the editor as its
// OM::EditorRoot (om/plugin/editorroot.h), made by the factory its deliverable gives; the
// editor library's root implements it.
//
// The threading contract between the editor and the plug-in (asserted in debug builds):
// - Edits run on the UI thread: edit scopes, notifications, every change of the model, and
//   every ProductLock. The UI thread is the one that made the plug-in object; the thread that
//   renders a block never edits.
// - What runs under the plug-in mutex is short and bounded: swapping a pointer, copying a value
//   in or out, stopping voices. No I/O, no waiting, no listener calls, nothing the audio thread
//   would wait for: it holds the same mutex for every block. What a change replaces is made
//   before the lock, what it removes is released after it.
// - Listeners are told after the mutex is released: close the ProductLock before the edit scope
//   that announces the change.
// - The audio thread only raises flags (EditorRoot::requestRefresh) and publishes what the
//   editor shows (the voice display); the idle tick reads them.
#pragma once

#include <om/plugin/editorroot.h>
#include <om/plugin/voiceselector.h>

#include <kvlib/core/refcount.h>
#include <kvplug/fx/effect.h>
#include <kvplug/param/parameterhost.h>

#include <cstddef>
#include <memory>

#include <mutex>
#include <source_location>
#include <system_error>
#include <vector>

namespace KVPlug::FX {
class Unit;
}

namespace OM {
class Automation;
class Bank;
class Ombrix;
class Performance;
} // namespace OM

namespace OM::Ui {

class Editor;

// Holds the plug-in mutex for one short change of what the audio thread reads; made on the UI
// thread only. The hold is timed under the place that made it (KVPlug::PluginMutex::holds).
class ProductLock {
public:
  explicit ProductLock(EditorRoot& editor, std::source_location where = std::source_location::current());
  ProductLock(const ProductLock&) = delete;
  ProductLock& operator=(const ProductLock&) = delete;

private:
  KVPlug::PluginMutex::Caller m_caller;
  std::lock_guard<KVPlug::PluginMutex> m_lock;
};

// --- the undo layer's records, which hold the plug-in itself rather than an editor handle (the
// handle would keep the undo queue that keeps them alive) ---

// Holds the plug-in mutex (recursive; the audio thread holds it for every block) for one
// exchange. A refused lock throws std::system_error before anything changed.
class UndoLock {
public:
  explicit UndoLock(Ombrix& plugin, std::source_location where = std::source_location::current());
  ~UndoLock();
  UndoLock(const UndoLock&) = delete;
  UndoLock& operator=(const UndoLock&) = delete;

  // Tests: the next `count` locks are refused with the error; the refusal of a lock held too
  // deep is resource_unavailable_try_again, of a lock that would deadlock
  // resource_deadlock_would_occur.
  static void refuseNext(std::errc error, int count = 1) noexcept;
  // Tests: the preparation of the n-th entry from now (0 = the next) fails with
  // std::runtime_error "injected"; a negative n fails none.
  static void failEntry(int n) noexcept;
  // Called for each entry an action prepares before it exchanges anything.
  static void entryPrepared();
  // Benchmarks: called with true once the mutex is taken and with false just before it is
  // released, so the time an exchange holds it can be measured; null for none.
  using HoldObserver = void (*)(bool taken);
  static void observeHolds(HoldObserver observer) noexcept;

private:
  KVPlug::PluginMutex::Caller m_caller;
  KVPlug::PluginMutex* m_mutex;
};

// Holds the plug-in mutex while a record copies a whole item whose run-time fields the audio
// thread writes (a slot's channel strip), so the copy never reads them mid-block.
class SnapshotLock {
public:
  explicit SnapshotLock(Ombrix& plugin, std::source_location where = std::source_location::current());
  ~SnapshotLock();
  SnapshotLock(const SnapshotLock&) = delete;
  SnapshotLock& operator=(const SnapshotLock&) = delete;

private:
  KVPlug::PluginMutex::Caller m_caller;
  KVPlug::PluginMutex* m_mutex;
};

// Marks what a record changed, at commit: playing voices read these counts on the audio thread,
// so they rise under the plug-in mutex (held for the marks alone). Null entries are skipped.
void touchLocked(Ombrix& plugin, const std::vector<KVLib::ModCounted*>& counted);


// The plug-in behind an editor handle: the core's, and the undo layer's for the records it makes.
Ombrix& pluginOf(const Editor& editor) noexcept;

// What the records reach of the plug-in they hold.
Bank& editedBank(Ombrix& plugin) noexcept;
Automation& automationOf(Ombrix& plugin) noexcept;
void stopVoices(Ombrix& plugin, const std::vector<VoiceSelector>& selectors);
void stopVoices(Ombrix& plugin, VoiceSelector selector);
// The engine's sample rate, for a send processor made before the lock; the exchange of a send's
// processor and unit with the ones given, under the caller's lock (the old pair comes back through
// the same references, to go after the mutex).
double engineRate(Ombrix& plugin) noexcept;
void exchangeSendProcessor(Ombrix& plugin, std::size_t index, KVPlug::FX::ProcessorPtr& processor,
                           std::shared_ptr<KVPlug::FX::Unit>& unit);
// Makes the performance current; the plug-in rebuilds its effects.
void selectPerformance(Ombrix& plugin, const KVLib::Ref<Performance>& performance);

} // namespace OM::Ui
