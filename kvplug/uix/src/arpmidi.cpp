// Arpeggiator patterns to and from Standard MIDI Files.
#include <kvplug/uix/arpmidi.h>

#include <kvplug/core/instrument.h>
#include <kvplug/param/typed/beat.h>

#include <kvlib/fs/filename.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/url/url.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

namespace KVPlug::Uix {

namespace {

constexpr std::uint32_t division = 960;

void put32(std::string& out, std::uint32_t v) {
  out += char(v >> 24);
  out += char(v >> 16);
  out += char(v >> 8);
  out += char(v);
}

// Seven bits a byte, most significant group first, the top bit set on all but the last.
void putNumber(std::string& out, std::uint32_t v) {
  char groups[5];
  int n = 0;
  do {
    groups[n++] = char(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out += char(groups[--n] | 0x80);
  out += groups[0];
}

// The pattern's rate as the arpeggiator plays it: one that is no length plays at "1/16".
BeatTraits::Length playedRate(const ArpPattern& p) {
  return std::size_t(p.rate) < BeatTraits::lengthCount ? p.rate : BeatTraits::Length(34);
}

// Every export's folder, removed when the module unloads.
struct Exports {
  std::mutex mutex;
  std::vector<KVLib::FS::TempFile> folders;
};

Exports& exports() {
  static Exports e;
  return e;
}

bool isNoteStart(const Midi::File::Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

// The track as a pattern; false for a track without notes.
bool trackPattern(const Midi::File::Track& track, std::uint32_t ticksPerQuarter, ArpPattern& out) {
  std::uint32_t spacing = 0, last = 0;
  for (const Midi::File::Event& e : track.events) {
    if (!isNoteStart(e)) continue;
    const std::uint32_t d = e.time - last;
    if (d > 0 && (spacing == 0 || d < spacing)) spacing = d;
    last = e.time;
  }
  if (spacing == 0) return false;

  ArpPattern p;
  for (FX::Arpeggiator::Step& s : p.steps) s.on = 0;
  // Steps per whole note; a spacing that is no straight beat throws "Invalid beat modifiers" (a
  // division of 0 gives 0 steps, which no beat has either).
  const double perWhole = std::round(4.0 * ticksPerQuarter / spacing);
  const int steps = perWhole < 1e6 ? int(perWhole) : 0;
  p.rate = BeatTraits::lengthFromFraction(1, steps, BeatTraits::Plain);
  std::uint32_t count = std::clamp<std::uint32_t>(track.endTime / spacing, 1, 32);
  while (count % std::uint32_t(steps) != 0 && count < 32) ++count;

  // The note still waiting for its end: at most one, as the pattern is monophonic.
  InstrumentChannels::Channel pending(InstrumentChannels::omniChannel, nullptr);
  std::size_t pendingStep = 0;
  int baseKey = -1;
  for (const Midi::File::Event& e : track.events) {
    const double position = double(e.time) * steps / (4.0 * ticksPerQuarter);
    const double nearest = std::round(position);
    const std::uint8_t type = e.status & 0xF0;
    const bool counts = type == 0x80 || type == 0x90;
    const bool starts = isNoteStart(e);
    const bool inside = nearest < count;
    // An event on or past the step count ends the walk; but the pending note's own note-off
    // still sets its length (late in the last step it rounds to the step after it).
    if (counts && (starts ? inside : pending.keys[e.data1].velocity != 0)) {
      if (pending.anyHeld()) {
        const double quarters = std::trunc(4.0 * (position - double(pendingStep)));
        p.steps[pendingStep].length = std::uint8_t(std::clamp(quarters, 1.0, 128.0));
      }
      pending.clearNotes();
    }
    if (!inside) break;
    if (!starts) continue;
    if (baseKey < 0) baseKey = e.data1;
    const int d = std::clamp(int(e.data1) - baseKey, -24, 24);
    const auto step = std::size_t(nearest);
    FX::Arpeggiator::Step& s = p.steps[step];
    s.on = 1;
    s.octave = std::int8_t(d / 12);
    s.semi = std::int8_t(d % 12);
    s.velocity = e.data2;
    pending.noteOn(e.data1, e.data2, 0);
    pendingStep = step;
  }
  p.size = std::uint8_t(count);
  out = p;
  return true;
}

} // namespace

std::string arpPatternMidi(const ArpPattern& pattern) {
  std::string out = "MThd";
  put32(out, 6);
  out += std::string("\0\x01\0\x01", 4);  // format 1, one track
  out += char(division >> 8);
  out += char(division & 0xFF);

  std::string track;
  const double stepTicks = division * BeatTraits::beats(playedRate(pattern));
  const auto start = [&](std::size_t i) { return std::uint32_t(i) * std::uint32_t(stepTicks); };
  const std::size_t size = std::clamp<std::size_t>(pattern.size, 1, pattern.steps.size());
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < size;) {
    const FX::Arpeggiator::Step& s = pattern.steps[i];
    if (!s.on) {
      ++i;
      continue;
    }
    const auto key = char(std::clamp(12 * (s.octave + 5) + s.semi, 0, 127));
    // As the arpeggiator plays a note (and the grid draws it): it covers ceil(length / 4) steps,
    // whose own notes are not played, and ends at the pattern's end at the latest. So no two
    // notes overlap and every delta time is positive.
    const int length = std::max<int>(s.length, 1);
    const std::uint32_t at = start(i);
    const std::uint32_t off = std::min(at + std::uint32_t(stepTicks * length / 4.0), start(size));
    putNumber(track, at - end);
    track += '\x90';
    track += key;
    track += char(std::clamp<int>(s.velocity, 1, 127));
    putNumber(track, off - at);
    track += '\x80';
    track += key;
    track += '\0';
    end = off;
    i += std::size_t(length + 3) / 4;
  }
  // The track ends with the pattern, rests included, so that its length comes back on import
  // and a host's clip loops at the pattern's length.
  putNumber(track, start(size) - end);
  track += std::string("\xFF\x2F\0", 3);

  out += "MTrk";
  put32(out, std::uint32_t(track.size()));
  return out + track;
}

std::string exportArpPattern(const ArpPattern& pattern) {
  const std::string bytes = arpPatternMidi(pattern);
  KVLib::FS::TempFile folder = KVLib::FS::TempFile::createFolder("arp-");
  const std::string path = KVLib::FS::joinPath(folder.name.str(), "arp.mid");
  KVLib::IO::FileOutStream file(path);
  file.write(bytes.data(), bytes.size());
  file.close();
  Exports& e = exports();
  std::lock_guard lock(e.mutex);
  e.folders.push_back(std::move(folder));
  return path;
}

void importArpPattern(const Midi::File& file, const ArpPatternSetter& set) {
  for (const Midi::File::Track& track : file.tracks) {
    ArpPattern p;
    if (trackPattern(track, file.division, p)) set(p);
  }
}

void importArpPattern(const KVLib::URL& url, const ArpPatternSetter& set) {
  const std::unique_ptr<KVLib::IO::InStream> in = url.openInStream();
  importArpPattern(Midi::File::read(*in), set);
}

bool isArpPatternFile(std::string_view path) {
  static const std::regex midi(R"(.+\.(?:mid|MID)$)", std::regex::ECMAScript);
  return std::regex_match(path.begin(), path.end(), midi);
}

} // namespace KVPlug::Uix
