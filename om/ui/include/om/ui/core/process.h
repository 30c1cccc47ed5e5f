// The progress of one long load or save of the editor: every step is logged on the plug-in's
// logger; once the work has taken more than 800 ms (with "useLoadStoreProgress" on) a progress
// screen opens, whose label shows the current step at most once per update interval, and whose
// pending messages run at each such update. An abort seen there raises OM::AbortProcess from that
// step and from every later one that reaches the screen. One thread (the editor's).
#pragma once

#include <om/io/process.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/windowservices.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OM::Ui {

class Process : public OM::ProcessCallbacks {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds showAfter{800};

  // With showNow the screen opens at once, whatever the setting.
  Process(const Editor& editor, std::string title, bool showNow, std::uint64_t updateIntervalMs = 30);
  // A title as a literal: without this, (editor, "Title", true) would pick the form below.
  Process(const Editor& editor, const char* title, bool showNow, std::uint64_t updateIntervalMs = 30)
      : Process(editor, std::string(title), showNow, updateIntervalMs) {}
  // "Saving content" or "Loading content", no screen at first.
  Process(const Editor& editor, bool saving, std::uint64_t updateIntervalMs = 30);
  // Closes the screen.
  ~Process() override;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void progress(const Message& message) override;
  void setTitle(std::string title);
  const std::string& title() const noexcept { return m_title; }
  bool screenShown() const noexcept { return bool(m_screen); }
  bool aborted() const noexcept { return m_aborted; }

  // The clock of every process made afterwards; the steady clock when empty. For tests.
  static void setClock(Clock clock);

private:
  void openScreen();

  Editor m_editor;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastUpdate{};
  std::string m_title;
  std::uint64_t m_interval;
  std::unique_ptr<WindowServices::ProgressScreen> m_screen;
  bool m_aborted = false;
};

} // namespace OM::Ui
