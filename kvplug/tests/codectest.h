// Helpers of the compressed-format tests: sample files made by the reference encoders, their
// decoders' output as the witness, and reads of our sources in memory and through streams.
#pragma once

#include "wavetest.h"

#include <kvplug/wave/file.h>
#include <kvplug/wave/source.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace CodecTest {

using namespace KVPlug::Wave;

// Interleaved 16-bit little-endian samples as floats of full scale 2^15.
inline std::vector<float> pcm16(const std::string& bytes) {
  std::vector<float> v(bytes.size() / 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, 2);
    v[i] = float(s) * 0x1p-15f;
  }
  return v;
}

// A test tone made by sox: a sweep in the first channel and a steady tone in the others, so
// that the frames differ and the channels do not match.
inline std::string toneCommand(const std::string& out, double seconds, int rate, int channels, int bits = 16) {
  return "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
         " '" + out + "' synth " + std::to_string(seconds) + " sine 220:1760 sine 331:500 gain -3 2>&1";
}

// A parse with no origin: the bytes are never streamed.
inline std::shared_ptr<Source> parseInMemory(const std::string& bytes, std::int64_t at = 0) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  reader.seek(at, 0);
  return File::parse(reader, File::file_source_type());
}

// A parse that streams from the file.
inline std::shared_ptr<Source> parseStreamed(const std::string& path) {
  return File::parse(path, File::file_source_type::ram(path));
}

// The frames of a block, interleaved.
inline std::vector<float> interleaved(const Data& d) {
  std::vector<float> v(std::size_t(d.frames()) * d.channels());
  for (std::uint32_t f = 0; f < d.frames(); ++f)
    for (std::uint32_t c = 0; c < d.channels(); ++c) v[std::size_t(f) * d.channels() + c] = d[c][f];
  return v;
}

// The first place where two interleaved runs differ by more than `tolerance`, or -1.
inline std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b, float tolerance = 0) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return std::int64_t(i);
  return a.size() == b.size() ? -1 : std::int64_t(n);
}

} // namespace CodecTest
