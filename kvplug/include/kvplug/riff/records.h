// Stored records of the wave types: metadata with its loops, one loop or slice, key/velocity
// bounds. The FLAC block "KLVR" and the loop clipboard payload are made of these.
#pragma once

#include <kvplug/riff/store.h>
#include <kvplug/wave/types.h>

#include <array>

namespace KVPlug::IO {

template <>
struct RiffEnumValues<Wave::SegmentBase::Mode> {
  using Mode = Wave::SegmentBase::Mode;
  static constexpr std::array<Mode, 6> values{Mode::None,          Mode::Forward, Mode::Backward,
                                              Mode::Bidirectional, Mode::Slice,   Mode::PinnedSlice};
};

// "FINE" (when not 0), "ROOT" (when set), "STRT" (when not 0), "END", "TMPO" (when not 0),
// "LOOP" (the segment list, also when empty). The sample rate is not stored.
template <>
struct RiffRecord<Wave::Info> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, const Wave::Info& info);
  static void load(RiffStore& store, Wave::Info& info, KVLib::IO::Reader& reader);
};

// "NAME", "MODE", "STRT", "END", "XFAD" (when not 0). The repeat count is not stored.
template <>
struct RiffRecord<Wave::Segment> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, const Wave::Segment& segment);
  static void load(RiffStore& store, Wave::Segment& segment, KVLib::IO::Reader& reader);
};

// Four bare bytes: low key, low velocity, high key, high velocity.
template <>
struct RiffRecord<Wave::Bounds> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, const Wave::Bounds& bounds);
  static void load(RiffStore& store, Wave::Bounds& bounds, KVLib::IO::Reader& reader);
};

} // namespace KVPlug::IO
