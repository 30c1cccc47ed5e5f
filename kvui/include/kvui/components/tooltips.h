// Tooltips: one tooltip at a time for a window, a balloon we draw in an override-redirect window
// whose top-left corner sits at the bottom-left corner of an area of the window. In tracking mode
// it follows the window when that moves (checked every 100 ms). UI thread only.
#pragma once

#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <memory>
#include <string>
#include <string_view>

namespace KVUi {

class Graphics;

class PlatformFrame;

class Tooltips {
public:
  Tooltips(std::shared_ptr<PlatformFrame> frame, bool track, bool closeButton = false);
  ~Tooltips();
  Tooltips(const Tooltips&) = delete;
  Tooltips& operator=(const Tooltips&) = delete;

  // The area in the window's frame units. Icon 1 information, 2 warning, 3 error, else none; an
  // empty title shows neither title nor icon. False when the window is not open.
  bool show(const Rect& area, std::string_view text, int icon = 0, std::string_view title = {});
  void hide();
  void setText(std::string_view text);
  bool isVisible() const noexcept;
  void setBackgroundColor(Color c);
  void setTextColor(Color c);

  // The balloon's window while shown (for tests and the hover logic).
  const PlatformFrame* balloon() const noexcept;

  // The balloon for a text (title and icon as show takes them): its size in units, and the
  // rectangle inside it that holds the whole text, wrapped at words no wider than maxWidth (as
  // wide as its longest line when that is less). Shown, the limit keeps it within the desktop.
  struct Layout {
    Size size;
    Rect text;
  };
  static Layout layout(std::string_view text, std::string_view title, int icon, double maxWidth);
  // The balloon of that layout painted at the origin, as the window shows it.
  static void paintBalloon(Graphics& g, std::string_view text, std::string_view title, int icon, double maxWidth,
                           Color background = Color(255, 255, 225), Color foreground = Color(0, 0, 0));

  class Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
