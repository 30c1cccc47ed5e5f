/*
 * Expands each 8-bit A-law and mu-law code to a signed 16-bit sample at compile time, leaving two
 * 256-entry tables indexed by the raw code.
 */
#include <kvplug/sample/converter.h>

#include <array>

namespace KVPlug::Sample::detail {

namespace {

// The G.711 expansions, as the standard's reference decoder computes them.
constexpr std::int16_t alawLinear(std::uint8_t code) {
  // Code 0x00 becomes 0x55: low nibble 5 gives 80, segment 5 gives (80 + 264) << 4 = 5504, and the
  // clear top bit makes it -5504.
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

constexpr std::int16_t ulawLinear(std::uint8_t code) {
  constexpr int Bias = 0x84;
  // Code 0x00 becomes 0xFF: (120 + 132) << 7 = 32256, and 132 - 32256 = -32124.
  const int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + Bias;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? Bias - t : t - Bias);
}

template <std::int16_t (*F)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> makeTable() {
  std::array<std::int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = F(static_cast<std::uint8_t>(i));
  return t;
}

} // namespace

// External linkage from the header's declarations.
constexpr std::array<std::int16_t, 256> alawTable = makeTable<alawLinear>();
constexpr std::array<std::int16_t, 256> ulawTable = makeTable<ulawLinear>();
static_assert(alawTable[0x00] == -5504 && alawTable[0xD5] == 8);
static_assert(ulawTable[0x00] == -32124 && ulawTable[0xFF] == 0 && ulawTable[0x80] == 32124);

} // namespace KVPlug::Sample::detail
