/*
 * Writes the slices of a wave as notes in a standard MIDI file inside a new temporary folder.
 * Regions come from the given group or, without one, from a slice layout made for the purpose.
 * Each matching region yields a note-on and a note-off in sample frames; these are sorted,
 * converted to ticks by way of the wave's tempo, and written as delta times.
 */
#include <om/ui/commands/slicemidi.h>

#include <om/ui/core/editor.h>
#include <om/ui/core/layout.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <kvlib/io/writer.h>
#include <kvplug/presets/presets.h>
#include <kvplug/wave/analysis.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;


struct Event {
  std::uint8_t key;
  std::uint8_t status;
  std::uint32_t position;
};

// MIDI files store numbers with the highest byte first.
void put16(std::string& out, std::uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}
void putVarLen(std::string& out, std::uint32_t v) {
  // Four groups of 7 bits are the most this format allows. The loop collects them lowest first,
  // then they are written in reverse with bit 7 set on all but the last: 480 becomes 0x83 0x60.
  v &= 0x0FFFFFFF;
  char bytes[4];
  int n = 0;
  do {
    bytes[n++] = char(v & 0x7F);
    v >>= 7;
  } while (v && n < 4);
  while (n-- > 0) out += char(bytes[n] | (n ? 0x80 : 0));
}

// The slice layout's regions for a wave that no group maps yet.
std::vector<KVLib::Ref<Region>> sliceRegions(const KVLib::Ref<Wave>& wave, std::uint8_t width) {
  return makeSliceRegions(wave, wave->info().loops, std::nullopt, width);
}

// Uses the tempo stored in the wave if it is positive and finite, then the first one found by
// analysis, then 120.
float waveTempo(const Wave& wave) {
  float t = wave.info().tempo;
  if (t > 0 && std::isfinite(t)) return t;
  KVPlug::Wave::Analysis::OnsetParams params;
  params.max_frequency = 22050;
  params.threshold = 1.5f;
  params.peak_filter = 0.5f;
  params.smoothing = 30;
  const auto tempos = KVPlug::Wave::Analysis(*wave.source(), wave.info()).find_tempo(params);
  if (!tempos.empty() && tempos.front() > 0 && std::isfinite(tempos.front())) return tempos.front();
  return 120;
}

} // namespace

std::string sliceMidiFileName(const std::string& waveName) {
  std::string name;
  try {
    name = KVPlug::presetFileName(waveName);
  } catch (const std::invalid_argument&) {
    name = "slices";
  }
  // At most 200 bytes, cut where no UTF-8 sequence is split.
  if (name.size() > 200) {
    // If byte 200 is in the middle of a character, the cut moves back to where that character
    // begins: a three-byte one starting at 199 is dropped whole, leaving 199 bytes.
    std::size_t end = 200;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return name + ".mid";
}

SliceMidiFile writeSliceMidiFile(Editor& editor, KVLib::Ref<Wave> wave, KVLib::Ref<Group> group,
                                 Midi::Channel channel) {
  SliceMidiFile out{KVLib::FS::TempFile::createFolder("omslicemidi"), {}};
  out.path = out.folder.name.str() + "/" + sliceMidiFileName(wave->name());

  // Must live as long as `regions` below, which refers to it when there is no group.
  const std::vector<KVLib::Ref<Region>> own =
      group ? std::vector<KVLib::Ref<Region>>{}
            : sliceRegions(wave, std::max<std::uint8_t>(1, editor.settings().fixedKeyRange));
  const std::vector<KVLib::Ref<Region>>& regions = group ? group->regions : own;

  // The channel is added to the low four bits of the status byte; 16 or more would turn it into
  // another kind of message.
  const std::uint8_t ch = std::uint8_t(channel) >= 16 ? 0 : std::uint8_t(channel);
  const auto& info = wave->info();
  std::vector<Event> events;
  int lowest = 127, highest = 0;
  for (const KVLib::Ref<Region>& r : regions) {
    // A group can also hold regions that play other waves or parts that are not slices; both are
    // skipped.
    if (r->wave() != wave.get()) continue;
    const Segment& s = info.loop(r->range());
    if (!s.isSlice()) continue;
    const std::uint8_t key = std::uint8_t(r->bounds().low.key);
    events.push_back({key, std::uint8_t(0x90 + ch), s.start});
    events.push_back({key, std::uint8_t(0x80 + ch), s.end});
    const int v = r->bounds().high.velocity;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  // One velocity for all notes. With every region reaching up to 127 it is 254 / 3 = 84.
  const std::uint8_t velocity = std::uint8_t((highest + lowest) / 3);
  // A note-off goes before a note-on at the same frame: the next slice on the same key must not
  // be cut by the previous one's end.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.position != b.position) return a.position < b.position;
    return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) == 0x90;
  });

  const float tempo = waveTempo(*wave);
  const std::uint32_t rate = info.sampleRate == KVPlug::Wave::Info::NoSampleRate ? 44100 : info.sampleRate;
  // Ticks per sample frame, at 960 ticks a beat. At 120 beats a minute and 44100, 22050 frames are
  // half a second, or 960 ticks.
  const double factor = double(tempo) * 960.0 / (double(rate) * 60.0);

  std::string bytes = "MThd";
  put32(bytes, 6);
  put16(bytes, 1);
  put16(bytes, 1);
  put16(bytes, 960);
  bytes += "MTrk";
  // The track length is not known yet; these four bytes at offset 18 are filled in at the end.
  put32(bytes, 0);
  // Ticks from the start, rounded, then differences: truncating each delta would drift.
  std::uint64_t previous = 0;
  for (const Event& e : events) {
    const auto tick = std::uint64_t(std::llround(double(e.position) * factor));
    // The events must be in time order here, or this unsigned difference would wrap.
    putVarLen(bytes, std::uint32_t(tick - previous));
    previous = tick;
    bytes += char(e.status);
    bytes += char(e.key);
    bytes += char(velocity);
  }
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  bytes += std::string("\x00\xFF\x2F\x00", 4);
  // The track's data starts at 22: 14 bytes of file header, then 4 for the track's name and 4 for
  // its length.
  const std::uint32_t length = std::uint32_t(bytes.size() - 22);
  for (int i = 0; i < 4; ++i) bytes[18 + i] = char((length >> (24 - 8 * i)) & 0xFF);

  KVLib::IO::FileWriter file(out.path);
  file.write(bytes.data(), bytes.size());
  file.flush();
  file.close();
  return out;
}

} // namespace OM::Ui
