// One item of the automatic layout of waves over the keyboard: what a region made for it reads.
#pragma once

#include <om/model/wave.h>

#include <kvlib/core/refcount.h>
#include <kvplug/midi/note.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace OM {
class WaveMatrix;
}

namespace OM::Ui {

struct LayoutItem {
  // Or the position of the dropped item (a region, a file) the region will be made from.
  std::variant<std::monostate, KVLib::Ref<Wave>, KVLib::Ref<WaveMatrix>, std::size_t> source;
  std::optional<Midi::Bounds> bounds;
  std::uint8_t rootKey = 60;
  std::int8_t fineTune = 0;
  bool slice = false;
  std::size_t segment = std::size_t(-1);
  std::optional<std::size_t> loop;
};

} // namespace OM::Ui
