/*
 * Joins the editor's root to its host window, builds and sizes the frame shown there, and runs the
 * update checks. Window passes frame requests to Ui::createFrame(), which returns the kept frame
 * or fills a new one; a closing frame comes back through Ui::frameClosed() and is kept if the
 * settings ask for it. m_sizeMode is the wanted size mode and m_shownSize the one last applied,
 * and settingsChanged() compares them. Update checks come from the timer or a caller and run as an
 * UpdateTask, which searches on another thread and reports when polled.
 */
#include <om/ui/root/ui.h>

#include <om/ui/undo/table.h>

#include <kvplug/uix/asynctasks.h>
#include <kvplug/uix/skinnedui.h>
#include <kvplug/midi/keytext.h>

#include <kvlib/core/env.h>
#include <kvlib/version/fullversion.h>
#include <kvui/components/dialogs.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/loop/idletask.h>
#include <kvui/widgets/foldingpane.h>

#include <algorithm>
#include <exception>
#include <chrono>
#include <future>
#include <stdexcept>
#include <stop_token>

namespace OM::Ui {

namespace {

// The editor's top frame knows the root that built it, and paints note names as the settings
// say.
class OMFrame final : public KVUi::Frame {
public:
  OMFrame(Ui& owner, KVLib::Ref<KVUi::Layout>&& layout) : Frame(std::move(layout)), m_owner(&owner) {
    addStyleClass("om-main-frame");
  }
  Ui& owner() const noexcept { return *m_owner; }
  // Medium and Large leave room for the file browser open, whether it is folded now or not;
  // its fold is put back afterwards.
  KVUi::Size computeMinimalSize() override {
    // Without a fold, in Minimal mode or before the file panel is added, the frame's plain minimal
    // size stands.
    auto* fold = m_owner->sizeMode().value == Dimensions::Minimal
                     ? nullptr
                     : dynamic_cast<KVUi::FoldingPane*>(findDescendant(foldId));
    if (!fold) return Frame::computeMinimalSize();
    KVUi::ButtonModel& model = *fold->model();
    const bool expanded = model.value().as<bool>();
    const bool armed = model.isArmed();
    // Both changes of the value happen while the model is armed, so the armed flag is put back
    // last.
    model.setArmed(true);
    model.setValue(KVUi::Value(true));
    KVUi::Size s;
    try {
      s = Frame::computeMinimalSize();
    } catch (...) {
      // A failed measurement must not leave the file browser unfolded.
      model.setValue(KVUi::Value(expanded));
      model.setArmed(armed);
      throw;
    }
    model.setValue(KVUi::Value(expanded));
    model.setArmed(armed);
    return s;
  }
  // The minimal size, and the window opens at the design size at least, whatever the panels'
  // contents ask for (a short folder listing, no slots yet).
  KVUi::Size computePreferredSize() override {
    const KVUi::Size least = minimalSize();
    // Each side is taken on its own: a minimal size of 700 by 650 opens at 900 by 650.
    return {std::max(least.w, designSize.w), std::max(least.h, designSize.h)};
  }
  void paintAll(KVUi::Graphics& g) override {
    const Settings& s = m_owner->plugin().settings();
    // Holds for this paint and ends with the scope. The low byte is read as signed, so an offset
    // of -1 passes through 255 and comes out as -1.
    KVPlug::KeyDisplayScope keys(std::int8_t(s.octaveOffset & 0xFF), s.midiKeysAsNumbers);
    Frame::paintAll(g);
  }

private:
  static constexpr KVUi::Size designSize{900, 600};
  Ui* m_owner;
};

} // namespace

class Ui::Window final : public KVPlug::Uix::SkinnedUi {
public:
  // Runs from the Ui's initializer list, before its constructor body, so it asks the root for no
  // more than the plugin and its settings.
  explicit Window(Ui& root)
      : SkinnedUi(&root.plugin(), KVPlug::PluginEditor::KnobDefault, Ui::skinFolders(root.plugin()), "default.skin",
                  root.plugin().settings().skinFileVerified),
        m_root(&root) {
    const std::string& chosen = root.plugin().settings().skin;
    if (!chosen.empty() && chosen != skinName()) setSkinName(chosen);
    setKnobMode(std::int32_t(root.plugin().settings().knobMode));
  }

  // The root is going: no frame is built for it any more.
  void forget() noexcept { m_root = nullptr; }

  KVUi::Size editorSize() override { return m_root ? m_root->editorSize() : hostSize(); }

protected:
  KVLib::Ref<KVUi::Frame> createFrame() override {
    if (!m_root) throw std::logic_error("the editor's root is gone");
    return m_root->createFrame();
  }
  void frameClosed() override {
    // After forget() a closing frame is no longer handed back, so the root's destructor cannot
    // fill its frame cache again.
    if (m_root) m_root->frameClosed(frame());
  }
  // Questions wait for a window: the timer ticks long before one opens, if ever.
  void opened() override {
    SkinnedUi::opened();
    if (m_root) m_root->askAutomaticUpdates();
  }

private:
  Ui* m_root;
};

// Ticks the automatic update check once a second on the UI thread.
class Ui::UpdateTimer final : public KVUi::IdleTask {
public:
  explicit UpdateTimer(Ui& root) : m_root(root) { startIdle(); }
  ~UpdateTimer() override { stopIdle(); }
  void idle() override {
    const auto now = std::chrono::steady_clock::now();
    // The steady clock paces the ticks, so setting the system time does not disturb them;
    // updateTick() gets the system time, which it compares with the lastCheck setting.
    if (now - m_last < std::chrono::seconds(1)) return;
    m_last = now;
    m_root.updateTick(Ui::clockNow());
  }

private:
  Ui& m_root;
  std::chrono::steady_clock::time_point m_last{};
};

Ui::Ui(Ombrix& plugin)
    : EditingRoot(plugin, editorUndoTable()), m_window(KVLib::makeRef<Window>(*this)), m_updateTimer(std::make_unique<UpdateTimer>(*this)) {
  installScreenServices();
  m_settingsListener = Editor::events().addListener([this](const Editor::Event& e) {
    if (e.tag == EditorTags::editChange && e.state == State::Settings) settingsChanged();
  });
}

// The listener and the timer go first, as both call into this object. pluginEditor() hands out
// references to the window, so it may outlive the root and must forget it before closing its
// frame. The kept frame holds a plain pointer to the root and is released here too.
Ui::~Ui() {
  m_settingsListener = {};
  m_updateTimer.reset();
  m_window->forget();
  m_window->closeFrame();
  m_cachedFrame = nullptr;
}

KVUi::Frame* Ui::cachedFrame() const noexcept { return m_cachedFrame.get(); }

void Ui::frameClosed(KVUi::Frame* frame) {
  // Never a frame that closes because of an error.
  if (plugin().settings().cacheUi && std::uncaught_exceptions() == 0) m_cachedFrame = frame;
  else m_cachedFrame = nullptr;
}

void Ui::settingsChanged() {
  // Comes before the test for a frame, so that switching the cache off frees the kept frame even
  // with no window showing.
  if (!plugin().settings().cacheUi) m_cachedFrame = nullptr;
  KVUi::Frame* frame = m_window->frame();
  if (!frame) return;
  const bool newMode = m_sizeMode.value != m_shownSize;
  // The mode decides whether OMFrame measures with the file browser open, so the tree is
  // recomputed before editorSize() asks for sizes.
  if (newMode) frame->forceRecomputeTree(true);
  const KVUi::Size want = editorSize();
  int w = 0, h = 0;
  // Other settings changes end up here as well; with the mode unchanged and the size already
  // right, the window is left alone.
  if (!newMode && m_window->size(w, h) && w == int(want.w) && h == int(want.h)) return;
  m_shownSize = m_sizeMode.value;
  m_window->resizeToPreferred();
}

KVUi::Size Ui::editorSize() {
  const KVUi::Size own = m_window->hostSize();
  // Minimal mode needs no frame, while the other modes throw without one.
  if (m_sizeMode.value == Dimensions::Minimal) return own;
  KVUi::Frame* frame = m_window->frame();
  if (!frame) throw std::runtime_error("Frame not initialized");
  const KVUi::Point s = m_window->contentScale();
  const auto ui = plugin().settings().uiSize;
  KVUi::Size want(Settings::uiWidth(ui) * s.x, Settings::uiHeight(ui) * s.y);
  const KVUi::Size screen = frame->screenSize();
  if (screen.w != 0 || screen.h != 0) {
    // Five sixths of the screen height, in scaled units: a height of 1080 at scale 1 gives 900.
    // Large grows a wanted 700 to 900 and keeps 1000; Medium keeps 700 and cuts 1000 to 900. A
    // screen size of zero both ways sets no limit.
    const double limit = screen.h * s.y * 5 / 6;
    want.h = m_sizeMode.value == Dimensions::Large ? std::max(want.h, limit) : std::clamp(want.h, 0.0, limit);
  }
  // A size below the frame's own would be refused by the size checks the host makes next.
  return {std::max(own.w, std::ceil(want.w)), std::max(own.h, std::ceil(want.h))};
}

KVLib::Ref<KVPlug::PluginEditor> Ui::pluginEditor() { return m_window; }

KVPlug::Uix::SkinnedUi& Ui::window() const noexcept { return *m_window; }

void Ui::dropCachedFrame() {
  if (m_window->isOpen()) return;
  // Closing can put the frame back into the cache through frameClosed(), so the cache is emptied
  // afterwards.
  m_window->closeFrame();
  m_cachedFrame = nullptr;
}

std::vector<std::uint8_t> Ui::writeUiState() {
  // A fresh state is written on the UI thread alone; other threads get what uiState() returns.
  if (!onUiThread()) return m_window->uiState();
  return m_window->writeUiState();
}

void Ui::readUiState(std::vector<std::uint8_t> bytes) { m_window->readUiState(std::move(bytes)); }

namespace {

// One search for an update. The worker thread gets its own copies of the settings, version and
// options and does not touch the root; the log, the dialog and the callback are left to poll().
class UpdateTask final : public KVPlug::Uix::AsyncTasks::Task {
public:
  UpdateTask(Ui& root, std::function<void(const UpdateResult&)> done, UpdateSettings settings,
             KVProductRss::Http::Options options)
      : m_root(&root), m_done(std::move(done)) {
    const KVLib::FullVersion& module = KVLib::moduleVersion();
    const KVLib::Version running = module.version;
    const bool beta = module.versionComment == "beta" || running.suffix == "beta";
    // The token must be in place before the lambda copies the options, or a stop request would not
    // reach the search.
    options.cancel = m_stop.get_token();
    m_result = std::async(std::launch::async, [settings = std::move(settings), running, beta, options] {
      return findUpdate(settings, running, beta, options);
    });
  }
  ~UpdateTask() override {
    // A future from std::async waits in its destructor anyway; asking for the stop first lets a
    // search that heeds the token end early.
    m_stop.request_stop();
    if (m_result.valid()) m_result.wait();
  }

  bool poll() override {
    if (m_result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    // get() leaves the future empty, so poll() must not be called again once it has returned true.
    const UpdateResult result = m_result.get();
    // A cancelled check (the editor going away) tells no one.
    if (m_cancelled) return true;
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
      KVLib::Logger& log = m_root->plugin().logger();
      // The exception is rethrown just to read its text, which is needless when warnings are not
      // logged. The callback below gets the error either way.
      if (log.admits(KVLib::Logger::WARN)) {
        try {
          std::rethrow_exception(*error);
        } catch (const std::exception& e) {
          log.log(KVLib::Logger::WARN, "Exception checking updates: {}", std::string(e.what()));
        } catch (...) {
          log.log(KVLib::Logger::WARN, "Exception checking updates: {}", std::string("unknown error"));
        }
      }
    } else if (const auto* update = std::get_if<Update>(&result)) {
      const KVLib::Version running = KVLib::moduleVersion().version;
      if (KVUi::Dialogs::confirmOkCancel("Update available", announcement(*update, running), nullptr))
        openPage(update->page);
    }
    // Empty for the timer's checks; otherwise called with whatever was found, after the dialog has
    // been answered.
    if (m_done) m_done(result);
    return true;
  }
  void cancel() noexcept override {
    // Does not wait for the worker; the destructor does that.
    m_cancelled = true;
    m_stop.request_stop();
  }

private:
  bool m_cancelled = false;
  Ui* m_root;
  std::function<void(const UpdateResult&)> m_done;
  std::stop_source m_stop;
  std::future<UpdateResult> m_result;
};

} // namespace

void Ui::checkForUpdates(std::function<void(const UpdateResult&)> done, UpdateSettings settings,
                         KVProductRss::Http::Options options) {
  asyncTasks().add(std::make_unique<UpdateTask>(*this, std::move(done), std::move(settings), std::move(options)));
}

void Ui::checkForUpdates(std::function<void(const UpdateResult&)> done) {
  checkForUpdates(std::move(done), m_updateSettings, m_updateOptions);
}

// Counts from the next check on, since running tasks hold copies. An empty feed turns off both the
// timed checks and the question about them.
void Ui::setUpdateFeed(UpdateSettings settings, KVProductRss::Http::Options options) {
  m_updateSettings = std::move(settings);
  m_updateOptions = std::move(options);
}

bool Ui::updateTick(std::uint64_t now) {
  Settings& s = plugin().settings();
  if (m_updateSettings.feed.empty()) return false;
  // The middle test guards the unsigned subtraction: with now at 50 and lastCheck at 80 the
  // difference would wrap to a huge number and start a check.
  if (!s.checkForUpdates || now <= s.lastCheck || now - s.lastCheck <= updateInterval) return false;
  // Stored before the check starts, so the next tick does not start another and a failed check
  // also waits out the interval.
  s.lastCheck = now;
  checkForUpdates({});
  return true;
}

bool Ui::askAutomaticUpdates() {
  if (m_updateAsked) return false;
  // Set before the other tests, so a window reopened on the same root does not get this far again.
  m_updateAsked = true;
  Settings& s = plugin().settings();
  if (m_updateSettings.feed.empty()) return false;
  // Bit 0 of the flags records that the question was put, whatever the answer. A headless test run
  // has nobody to answer a dialog.
  if (KVLib::isTrue(KVLib::getenv("VST_TEST_HEADLESS")) || (s.flags & 1u)) return false;
  s.flags |= 1u;
  s.checkForUpdates = KVUi::Dialogs::confirmYesNo("Check for updates automatically",
                                                  "Would you like to automatically check for updates to the plugin?", nullptr);
  // Kept at once: the next instance must not ask again.
  try {
    s.saveChanges();
  } catch (const std::exception& e) {
    KVLib::Logger& log = plugin().logger();
    if (log.admits(KVLib::Logger::WARN)) log.log(KVLib::Logger::WARN, "Could not save the settings: {}", std::string(e.what()));
  }
  // Sent even if saving failed, because the settings in memory have changed.
  Editor::notify(State::Settings, EditorTags::editChange);
  return true;
}

// Counts steps of 100 nanoseconds, 10,000,000 to the second, from the system clock's epoch. A time
// before the epoch becomes 0, which updateTick() does not take as later than the last check.
std::uint64_t Ui::clockNow() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto t = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
  return t > 0 ? std::uint64_t(t) : 0;
}

KVLib::FS::Paths Ui::skinFolders(const Ombrix& plugin) {
  KVLib::FS::Paths folders;
  for (const KVLib::FS::Filename* base : {&plugin.installFolder(), &plugin.settingsFolder()})
    if (!base->empty()) folders.add((*base / "skins").str());
  return folders;
}

KVLib::Ref<KVUi::Frame> Ui::createFrame() {
  // A kept frame already has its panels, keys and skin, so none of the steps below are repeated.
  if (m_cachedFrame) return m_cachedFrame;
  m_shownSize = m_sizeMode.value;
  auto frame = KVLib::makeRef<OMFrame>(*this, KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)));
  fillFrame(*this, *frame);
  // Straight to the queue (which takes a preview back first) wherever the focus is in the frame.
  constexpr std::uint16_t control = KVUi::ButtonState::Control, shift = KVUi::ButtonState::Shift;
  KVUi::Undo::Queue* queue = &undoQueue();
  frame->addKeyedListener(KVUi::KeyCode{'Z', 0, KVUi::ButtonState(control)}, [queue](KVUi::Component*) { queue->undo(); }, 1);
  frame->addKeyedListener(KVUi::KeyCode{'Z', 0, KVUi::ButtonState(control | shift)},
                          [queue](KVUi::Component*) { queue->redo(); }, 1);
  KVUi::TransferHandler::installClipboardKeys(*frame);
  frame->setTooltipsEnabled(plugin().settings().enableTooltips);
  // Comes after fillFrame(), when the panels to be skinned are in the frame.
  m_window->applySkin(frame.get(), false);
  return frame;
}

// Climbs from the component's frame through its owners, so a component in a window owned by the
// editor's frame finds the root too. Null when it is in no frame or the topmost one is not an
// OMFrame.
Ui* Ui::fromComponent(const KVUi::Component& component) {
  KVUi::Frame* f = component.frame();
  while (f && f->owner()) f = f->owner();
  auto* top = dynamic_cast<OMFrame*>(f);
  return top ? &top->owner() : nullptr;
}

} // namespace OM::Ui
