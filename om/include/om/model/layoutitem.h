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
  static constexpr std::uint8_t noRoot = 255;
  static constexpr std::size_t noSegment = std::size_t(-1);

  // An index points into a list the caller keeps beside the items (slices, dropped mappings);
  // the caller resolves it before a region is made.
  std::variant<std::monostate, std::size_t, KVLib::Ref<Wave>, KVLib::Ref<WaveMatrix>> source;
  std::optional<Midi::Bounds> bounds;
  std::uint8_t rootKey = 60;  // noRoot: none
  std::int8_t fineTune = 0;
  // A slice is laid out as an item without root.
  bool slice = false;
  std::size_t segment = noSegment;
  std::optional<std::size_t> loop;
  // Set by the layout when an octave shift moved the item's keys.
  bool shifted = false;

  LayoutItem() = default;
  // The wave's root, fine tune and own bounds; a slice when that segment is one.
  LayoutItem(KVLib::Ref<Wave> wave, std::size_t segment);
  // A dropped wave matrix: no root, no bounds.
  LayoutItem(KVLib::Ref<WaveMatrix> matrix, std::size_t segment);

  bool hasRoot() const noexcept { return rootKey <= 127; }
  // The root as a signed key, -1 for none.
  int root() const noexcept { return hasRoot() ? int(rootKey) : -1; }
};

} // namespace OM::Ui
