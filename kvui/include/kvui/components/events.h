// The input records a component receives. A listener or handler that sets handled (the consumed
// flag) stops the further processing of the event.
#pragma once

#include <kvui/models/event.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <string>

namespace KVUi {

class Component;

struct MouseEvent : Event::Object<Component> {
  static constexpr std::uint64_t Pressed = Event::tag("MOUSPRES");
  static constexpr std::uint64_t Released = Event::tag("MOUSRELE");
  static constexpr std::uint64_t Clicked = Event::tag("MOUSCLCK");
  static constexpr std::uint64_t Moved = Event::tag("MOUSMOVE");
  static constexpr std::uint64_t Dragged = Event::tag("MOUSDRAG");
  static constexpr std::uint64_t Entered = Event::tag("MOUSENTR");
  static constexpr std::uint64_t Exited = Event::tag("MOUSEXIT");
  // In the source's bounds space.
  Point point;
  ButtonState state;
  // 1 left, 2 middle, 3 right, 4 and 5 the extra buttons, 0 none.
  std::uint8_t button = 0;
};

struct KeyEvent : Event::Object<Component> {
  static constexpr std::uint64_t Down = Event::tag("KEY DOWN");
  static constexpr std::uint64_t Up = Event::tag("KEY UP  ");
  static constexpr std::uint64_t Input = Event::tag("KEY INPU");
  KeyCode key;
};

struct InputEvent : Event::Object<Component> {
  static constexpr std::uint64_t Text = Event::tag("INPUTEXT");
  std::u32string text;
};

struct MouseWheelEvent : Event::Object<Component> {
  static constexpr std::uint64_t Vertical = Event::tag("MWHLSCRY");
  static constexpr std::uint64_t Horizontal = Event::tag("MWHLSCRX");
  ButtonState modifiers;
  // In notches: the raw amount divided by 120.
  double delta = 0;
  Point point;
};

} // namespace KVUi
