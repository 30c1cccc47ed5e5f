// URLs of the synthetic sources: "noise://<type>/<name>" for every noise colour and
// "builtin://<type>/<name>" for every built-in waveform, and the parsing of them back.
#pragma once

#include <kvlib/url/url.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Synth {

enum class NoiseType : std::uint8_t { White = 0, Pink = 1, Blue = 2 };

enum class OscillatorType : std::uint8_t {
  Sine = 0,
  Triangle = 1,
  Saw = 2,
  IntegratedSaw = 3,
  Square = 4,
  Rect = 5,
  HalfRectifiedSine = 6,
  FullRectifiedSine = 7,
  HalfRectifiedSaw = 8,
  TrianglePulse = 9,
  Trapezoid = 10,
  Ramp = 11,
  Stairs = 12,
};

// The texts of the values, by value.
inline constexpr std::array<std::string_view, 3> noiseTypeNames{"White", "Pink", "Blue"};
inline constexpr std::array<std::string_view, 13> oscillatorTypeNames{
    "Sine",   "Triangle",           "Saw",           "Integrated Saw", "Square",    "Rect", "Half Rectified Sine",
    "Full Rectified Sine", "Half Rectified Saw", "Triangle Pulse", "Trapezoid", "Ramp", "Stairs"};

// The URL of a type; std::out_of_range "invalid index" for a value outside the enumeration.
const KVLib::URL& noiseUrl(NoiseType type);
const KVLib::URL& builtinUrl(OscillatorType type);

// The type a URL names, from its host; the path is not read. A scheme other than "noise"
// (or "builtin") throws std::invalid_argument "Not a noise oscillator URL" (or "Not a synth
// oscillator URL"); a host without digits std::invalid_argument "invalid stoull argument",
// one too large std::out_of_range "stoull argument out of range", and a number that is no
// value of the enumeration std::out_of_range "Invalid noise type" (or "Invalid oscillator
// type").
NoiseType parseNoiseUrl(const KVLib::URL& url);
OscillatorType parseBuiltinUrl(const KVLib::URL& url);

} // namespace KVPlug::Synth
