// What the sample-file entry points share: read a little of whatever was parsed, so that a
// source's description and its first frames are exercised, and swallow the errors a damaged
// input is allowed to raise. Anything else (a crash, a sanitizer report) is a finding.
#pragma once

#include <kvplug/wave/file.h>
#include <kvplug/wave/source.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace KVFuzz {

// The most frames an entry point reads of a parsed wave.
constexpr std::uint32_t MaxFrames = 1u << 16;

inline void readSome(const KVPlug::Wave::Source& source) {
  const KVPlug::Wave::DataInfo& info = source.info();
  const std::uint32_t n = std::min(info.frames, MaxFrames);
  const KVPlug::Wave::Data d = source.read(0, n);
  volatile float sink = 0;
  for (std::size_t c = 0; c < d.channels(); ++c)
    if (d.frames() > 0) sink = sink + d[c][0] + d[c][d.frames() - 1];
  // The end of the wave too, where a claimed length and the real data part.
  if (info.frames > n) (void)source.read(info.frames - std::min(info.frames, 4096u), 4096);
  for (const KVPlug::Wave::Segment& s : info.loops) sink = sink + float(s.end - s.start);
}

// Runs f, which parses and answers a source or none, and reads what it answers.
template <class F>
int parseAndRead(F&& f) {
  try {
    if (const std::shared_ptr<KVPlug::Wave::Source> source = f()) readSome(*source);
  } catch (const std::exception&) {
    // A damaged file may fail; it must fail cleanly.
  }
  return 0;
}

// One parser over the input held in memory.
template <class P>
int parseWith(const std::uint8_t* data, std::size_t size) {
  static const P parser;
  return parseAndRead([&] {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    KVLib::IO::Reader reader(in);
    return parser.parse(reader, KVPlug::Wave::File::file_source_type());
  });
}

} // namespace KVFuzz
