/*
 * Translates bus modes to and from positions, names and channel counts, and builds bus
 * descriptions from them. A mode's position is the index into both tables here and its bit in a
 * set of modes, so the three must keep the same order. The BusInfo constructors all end in one,
 * which makes sure that a bus supports its own mode.
 */
#include <kvplug/audio/buses.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug {

namespace {

// Reordering this table changes which bit stands for which mode; the name table below has to
// follow.
constexpr BusMode kModes[9] = {
    BusMode::Mono,       BusMode::Stereo,           BusMode::Quad,
    BusMode::Surround50, BusMode::Surround51,       BusMode::Surround70Cinema,
    BusMode::Surround71Cinema, BusMode::Surround70Music, BusMode::Surround71Music,
};
// Position 2, Quad, has an empty name, so its result looks like that of an unknown mode.
constexpr std::string_view kModeNames[9] = {
    "Mono",         "Stereo",       "", "Surround 5.0", "Surround 5.1", "Surround 7.0 Cinema",
    "Surround 7.1 Cinema", "Surround 7.0 Music", "Surround 7.1 Music",
};

int findMode(BusMode mode) noexcept {
  for (int i = 0; i < 9; ++i)
    if (kModes[i] == mode) return i;
  return -1;
}

// Turns a count without a mode into an exception for the constructors: 3 gives "Illegal channel
// count: 3".
BusMode modeForCount(int channels) {
  if (auto m = busModeForChannels(channels)) return *m;
  throw std::invalid_argument("Illegal channel count: " + std::to_string(channels));
}

} // namespace

// Throws instead of returning -1, since callers convert the result to an unsigned bit number.
int busModePosition(BusMode mode) {
  int i = findMode(mode);
  if (i < 0) throw std::out_of_range("invalid bitset position");
  return i;
}

BusMode busModeAt(int position) {
  if (position < 0 || position >= 9) throw std::out_of_range("invalid bitset position");
  return kModes[position];
}

std::string_view busModeName(BusMode mode) noexcept {
  int i = findMode(mode);
  return i < 0 ? std::string_view() : kModeNames[i];
}

// Seven and eight channels fit two modes each, and the Cinema one is chosen. Four gives nothing,
// although Quad exists.
std::optional<BusMode> busModeForChannels(int channels) noexcept {
  switch (channels) {
  case 1: return BusMode::Mono;
  case 2: return BusMode::Stereo;
  case 5: return BusMode::Surround50;
  case 6: return BusMode::Surround51;
  case 7: return BusMode::Surround70Cinema;
  case 8: return BusMode::Surround71Cinema;
  default: return std::nullopt;
  }
}

// Repeated modes do no harm: Mono, Stereo, Mono sets bits 0 and 1.
BusModeSet busModes(std::initializer_list<BusMode> modes) {
  BusModeSet set;
  for (BusMode m : modes) set.set(std::size_t(busModePosition(m)));
  return set;
}

BusInfo::BusInfo(std::string name, BusType type, BusMode mode, BusModeSet supportedModes)
    : name(std::move(name)), type(type), mode(mode), supportedModes(supportedModes) {
  // The qualifier is needed: the plain name means the parameter, which has already been copied.
  this->supportedModes.set(std::size_t(busModePosition(mode)));
}

BusInfo::BusInfo(std::string name, BusMode mode, BusModeSet supportedModes)
    : BusInfo(std::move(name), BusType::Main, mode, supportedModes) {}

BusInfo::BusInfo(std::string name, int channels) : BusInfo(std::move(name), BusType::Main, modeForCount(channels)) {}

BusInfo::BusInfo(std::string name, BusType type, int channels) : BusInfo(std::move(name), type, modeForCount(channels)) {}

} // namespace KVPlug
