/*
 * Builds, copies, moves and compares the settings of a strip. The channel is checked once, when a
 * strip is built from a channel value; copies and moves take it over as it is. A copy gets its
 * velocity curve through shareOrClone or assignCurve rather than by a plain pointer copy, while a
 * move hands the curve over. arpEvents travels only with move construction: a copy starts without
 * the source's, and both assignments leave the target's own in place.
 */
#include <omengine/channelstrip.h>

#include <stdexcept>
#include <utility>

namespace OMEngine {

namespace {

// Omni is the last value let through. The check runs in the initialiser list, so a bad channel
// throws before the strip exists.
Midi::Channel checked(Midi::Channel c) {
  if (std::uint8_t(c) > std::uint8_t(Midi::Channel::Omni)) throw std::out_of_range("invalid array<T, N> subscript");
  return c;
}

} // namespace

ChannelStrip::ChannelStrip(Midi::Channel c, std::int32_t out) : channel(checked(c)), output(out) {}

ChannelStrip::ChannelStrip(const ChannelStrip& o)
    : ChannelStripSends(o), channel(o.channel), output(o.output), volume(o.volume), pan(o.pan),
      transpose(o.transpose), detune(o.detune), quality(o.quality), velocityCurve(shareOrClone(o.velocityCurve)),
      poly(o.poly), runState(o.runState), runFlag(o.runFlag) {}

ChannelStrip::ChannelStrip(ChannelStrip&& o) noexcept
    : ChannelStripSends(o), channel(o.channel), output(o.output), volume(o.volume), pan(o.pan),
      transpose(o.transpose), detune(o.detune), quality(o.quality), velocityCurve(std::move(o.velocityCurve)),
      poly(o.poly), runState(o.runState), runFlag(o.runFlag), arpEvents(std::move(o.arpEvents)) {}

ChannelStrip& ChannelStrip::operator=(const ChannelStrip& o) {
  if (this == &o) return *this;
  ChannelStripSends::operator=(o);
  channel = o.channel;
  output = o.output;
  volume = o.volume;
  pan = o.pan;
  transpose = o.transpose;
  detune = o.detune;
  quality = o.quality;
  assignCurve(velocityCurve, o.velocityCurve);
  poly = o.poly;
  runState = o.runState;
  runFlag = o.runFlag;
  return *this;
}

ChannelStrip& ChannelStrip::operator=(ChannelStrip&& o) noexcept {
  if (this == &o) return *this;
  ChannelStripSends::operator=(o);
  channel = o.channel;
  output = o.output;
  volume = o.volume;
  pan = o.pan;
  transpose = o.transpose;
  detune = o.detune;
  quality = o.quality;
  velocityCurve = std::move(o.velocityCurve);
  poly = o.poly;
  runState = o.runState;
  runFlag = o.runFlag;
  return *this;
}

// Sends are compared slot by slot, so the same sends in another order make the strips unequal.
// runState, runFlag and arpEvents take no part in the comparison.
bool operator==(const ChannelStrip& a, const ChannelStrip& b) {
  for (std::size_t i = 0; i < a.sends.size(); ++i) {
    const auto &x = a.sends[i], &y = b.sends[i];
    if (x.dest != y.dest || x.level != y.level || x.preFader != y.preFader) return false;
  }
  return a.channel == b.channel && a.output == b.output && a.volume == b.volume && a.pan == b.pan &&
         a.transpose == b.transpose && a.detune == b.detune && a.quality == b.quality &&
         sameCurve(a.velocityCurve, b.velocityCurve) && a.poly == b.poly;
}

} // namespace OMEngine
