// The search box of the library tab: a toggle icon button and a text field. Typing searches
// through a callback: the first search after the box opened waits for a delay counted from the
// first keystroke (200 ms unless given), later keystrokes search at once. Closing the box (the
// button, an edit that ends on an empty field while the focus went elsewhere, or 'SRCHREST' sent
// to it) calls the close callback when a search ran and clears the text without searching.
//
// A search still pending when the box closes is dropped. UI thread only; the timer runs on the
// UI thread's loop, and callbacks' exceptions reach whoever drove the event.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/textfield.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace KVPlug::Uix {

class SearchField : public KVUi::Panel {
public:
  static constexpr std::uint64_t RestTag = KVUi::Event::tag("SRCHREST");
  static constexpr std::uint64_t DefaultDelayMs = 200;
  // Now in 100-nanosecond ticks of a steady clock.
  using Clock = std::function<std::uint64_t()>;

  // Empty callbacks are skipped. Without a clock the UI loop's (KVUi::Timer::clockNow) is used.
  SearchField(std::function<void(const std::string&)> onSearch, std::function<void()> onStart,
              std::function<void()> onClose, std::optional<std::uint64_t> delayMs = std::nullopt, Clock clock = {});
  ~SearchField() override;
  static KVLib::Ref<SearchField> create(std::function<void(const std::string&)> onSearch,
                                        std::function<void()> onStart, std::function<void()> onClose,
                                        std::optional<std::uint64_t> delayMs = std::nullopt);

  void notify(const KVUi::Event::Object<KVUi::Component>& event) override;

  KVUi::Button& button() const noexcept { return *m_button; }
  KVUi::TextField& textField() const noexcept { return *m_field; }
  // The text of the search that runs now; none while no search is active.
  const std::optional<std::string>& activeText() const noexcept { return m_lastText; }
  bool pending() const noexcept { return m_timer.running(); }

private:
  void textChanged();
  void search();
  void toggled();
  void close();

  std::function<void(const std::string&)> m_onSearch;
  std::function<void()> m_onStart, m_onClose;
  Clock m_clock;
  std::uint64_t m_firstChange = 0;
  std::uint64_t m_delayMs;
  KVUi::Timer m_timer;
  KVUi::Button* m_button;
  KVUi::TextField* m_field;
  std::optional<std::string> m_lastText;
  bool m_suppress = false;
  KVUi::Event::Registration m_textReg, m_buttonReg;
};

} // namespace KVPlug::Uix
