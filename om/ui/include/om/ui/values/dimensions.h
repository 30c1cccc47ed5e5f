// The editor's size modes, which the head panel's size buttons choose between.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM::Ui {

// Minimal keeps the size the host gave; Medium is the configured size, no taller than most of
// the screen; Large is at least that tall.
enum class Dimensions : std::int32_t { Minimal = 0, Medium = 1, Large = 2 };

} // namespace OM::Ui

template <>
struct KVPlug::enum_names<OM::Ui::Dimensions> {
  static constexpr std::array<std::string_view, 3> names = {"Minimal", "Medium", "Large"};
};
