// The parts of the log and about pages that work without a window. LogFeed hands the editor's
// log text to its view on idle ticks, and ticks only while the log tab is shown. UpdateCheck
// runs one update check at a time for the about page's button: disabled until the result comes
// back, "Up to date" told when no newer version exists. Its callback holds the check weakly, so
// a page destroyed before the result never sees it. UI thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <kvui/loop/idletask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace OM::Ui {

class LogFeed : public KVUi::IdleTask {
public:
  using Sink = std::function<void(const std::string&)>;
  // Shown nothing until the tab is shown.
  LogFeed(const Editor& editor, Sink sink) : m_editor(editor), m_sink(std::move(sink)) {}
  ~LogFeed() override { stopIdle(); }

  // The tab became shown (ticks, and the text made current at once) or hidden (no ticks).
  void setShown(bool shown) {
    if (!shown) return stopIdle();
    if (!idleRunning()) startIdle();
    idle();
  }
  void idle() override {
    if (std::optional<std::string> text = m_editor.logText()) m_sink(*text);
  }
  void clear() const { m_editor.clearLog(); }

private:
  Editor m_editor;
  Sink m_sink;
};

// Result: a variant whose first alternative (std::monostate) means no newer version; the
// others (an update record, a std::exception_ptr) are told by the root itself.
template <class Result> class UpdateCheck : public std::enable_shared_from_this<UpdateCheck<Result>> {
public:
  using Done = std::function<void(Result)>;
  // Starts the root's asynchronous check; done is called later, on the editor's thread.
  using Start = std::function<void(Done)>;
  // Shows "Up to date" with its text.
  using Info = std::function<void(const std::string& title, const std::string& text)>;

  static std::shared_ptr<UpdateCheck> make(Start start, Info info, std::string version) {
    return std::shared_ptr<UpdateCheck>(new UpdateCheck(std::move(start), std::move(info), std::move(version)));
  }

  bool enabled() const noexcept { return m_enabled; }

  // The button's press: nothing while a check runs.
  void press() {
    if (!m_enabled) return;
    m_enabled = false;
    std::weak_ptr<UpdateCheck> self = this->shared_from_this();
    try {
      m_start([self](Result result) {
        if (auto page = self.lock()) page->finished(result);
      });
    } catch (...) {
      m_enabled = true;
      throw;
    }
  }

private:
  UpdateCheck(Start start, Info info, std::string version)
      : m_start(std::move(start)), m_info(std::move(info)), m_version(std::move(version)) {}

  void finished(const Result& result) {
    m_enabled = true;
    if (std::holds_alternative<std::monostate>(result))
      m_info("Up to date", "You are already on the latest version. (" + m_version + ")");
  }

  Start m_start;
  Info m_info;
  std::string m_version;
  bool m_enabled = true;
};

} // namespace OM::Ui
