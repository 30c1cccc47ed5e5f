#include <om/ui/core/process.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>

#include <kvlib/log/logger.h>

namespace OM::Ui {

namespace {

Process::Clock& clockSlot() {
  static Process::Clock clock;
  return clock;
}

std::chrono::steady_clock::time_point now() {
  const Process::Clock& clock = clockSlot();
  return clock ? clock() : std::chrono::steady_clock::now();
}

} // namespace

void Process::setClock(Clock clock) { clockSlot() = std::move(clock); }

Process::Process(const Editor& editor, std::string title, bool showNow, std::uint64_t updateIntervalMs)
    : m_editor(editor), m_start(now()), m_title(std::move(title)), m_interval(updateIntervalMs) {
  if (showNow) openScreen();
}

Process::Process(const Editor& editor, bool saving, std::uint64_t updateIntervalMs)
    : Process(editor, saving ? "Saving content" : "Loading content", false, updateIntervalMs) {}

Process::~Process() = default;

void Process::openScreen() {
  m_screen = sharedState(m_editor).windowServices().progressScreen(m_title, m_interval);
  if (m_screen) m_lastUpdate = now();
}

void Process::setTitle(std::string title) {
  m_title = std::move(title);
  if (m_screen) m_screen->setTitle(m_title);
}

void Process::progress(const Message& message) {
  KVLib::Logger& log = pluginOf(m_editor).logger();
  const bool logged = log.admits(KVLib::Logger::INFO);
  std::optional<std::string> text;
  if (logged) {
    text = messageText(message);
    log.log(KVLib::Logger::INFO, "{} {}", m_title, *text);
  }
  const auto t = now();
  if (!m_screen && m_editor.settings().useLoadStoreProgress &&
      std::chrono::duration_cast<std::chrono::milliseconds>(t - m_start) > showAfter)
    openScreen();
  if (!m_screen) return;
  if (t - m_lastUpdate < std::chrono::milliseconds(m_interval)) return;
  m_screen->setLabel(text ? *text : messageText(message));
  m_lastUpdate = t;
  if (m_screen->pump() != 0) m_aborted = true;
  if (m_aborted) throw AbortProcess();
}

} // namespace OM::Ui
