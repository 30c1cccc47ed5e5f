// RIFF metadata chunks of WAV (and FLAC) files: reading them into a DataInfo and writing them.
#include <kvplug/wave/formats/wav.h>

#include <kvplug/midi/note.h>

#include <kvlib/io/riff.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

namespace KVPlug::Wave {

using KVLib::fourcc;
using KVLib::IO::Reader;
using KVLib::IO::Writer;
using Mode = SegmentBase::Mode;

namespace {

// Codes inside payloads are numbers whose first character is the most significant byte.
constexpr std::uint32_t code(const char* text) { return fourcc(text).value; }

constexpr std::uint32_t ListTypeAdtl = code("adtl");
constexpr std::uint32_t PurposeStart = code("STRT");
constexpr std::uint32_t PurposeSlice = code("SLC");  // "SLC" and a zero byte
constexpr std::uint32_t PurposePinnedSlice = code("PSLC");
constexpr std::uint32_t PurposeCrossfade = code("XFAD");
constexpr std::uint32_t PurposeRegion = code("RNG");
constexpr std::uint32_t Manufacturer = code("KVI ");
constexpr std::uint32_t Product = code("KVPL");
// Only read, never written: readSampler accepts it as a sign of its own files, while the writer
// stores Product.
constexpr std::uint32_t OldProduct = code("OMBX");
constexpr const char* StartLabel = "om:start";
constexpr const char* EndLabel = "om:end";
// The longest wavetable marker read; real ones are a few dozen bytes.
constexpr std::uint64_t MaxCycleMarker = 4096;

// Reads the low byte as signed: 60 stays 60, 0xFFFFFFFF ends as 255, and 200 (that is -56) becomes
// NoRoot like the other values below -1.
std::uint8_t rootFromByte(std::uint32_t value) {
  const auto b = static_cast<std::int8_t>(value & 0xFF);
  return b < -1 ? Info::NoRoot : static_cast<std::uint8_t>(b);
}

std::int8_t clampFine(int cents) { return static_cast<std::int8_t>(std::clamp(cents, -50, 50)); }

// The comparison is false for NaN as well as for zero and negative values, so all of these become
// 0.
float clampTempo(float t) { return t > 0 ? std::min(t, 300.0f) : 0.0f; }

// "<!>" digits " " digits " wavetable " and any text without a line break: the first
// number is the cycle length. Parsed by hand so that the payload's size does not matter.
bool parseCycleMarker(std::string_view text, std::uint64_t& cycle) {
  constexpr std::string_view open = "<!>";
  if (text.substr(0, open.size()) != open) return false;
  std::size_t i = open.size();
  const auto digits = [&](std::uint64_t* value, bool& overflow) {
    // Shares i with the code below: each call moves it past the digits it reads, and the next
    // check goes on from there. Returns false when there is no digit at all.
    const std::size_t from = i;
    std::uint64_t v = 0;
    overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      const unsigned d = unsigned(text[i] - '0');
      // Tested before the multiplication, which may wrap. With v at 1844674407370955161 a further
      // digit 5 still fits 64 bits, while 6 sets the flag. The flag stays set, so a wrapped v is
      // not used later.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      v = v * 10 + d;
      ++i;
    }
    if (value) *value = v;
    return i > from;
  };
  bool overflow = false, ignored = false;
  std::uint64_t first = 0;
  if (!digits(&first, overflow)) return false;
  if (i >= text.size() || text[i] != ' ') return false;
  ++i;
  // The second number has to be there, but its value and its overflow do not matter.
  if (!digits(nullptr, ignored)) return false;
  constexpr std::string_view word = " wavetable ";
  if (text.substr(i, word.size()) != word) return false;
  i += word.size();
  for (; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') return false;
  // A number too large for 64 bits does not convert: the marker is ignored.
  if (overflow) return false;
  // Written only on success, so the caller's value is untouched when the text does not match.
  cycle = first;
  return true;
}

Bounds boundsFromBytes(std::uint8_t lowKey, std::uint8_t highKey, std::uint8_t lowVel, std::uint8_t highVel,
                       bool& allZero) {
  // Bytes above 127 are negative as signed values and count as 0.
  const auto positive = [](std::uint8_t b) { return static_cast<std::int8_t>(b) < 0 ? std::int8_t(0) : std::int8_t(b); };
  Bounds b{{positive(lowKey), positive(lowVel)}, {positive(highKey), positive(highVel)}};
  // Taken before the swaps and reported apart from the result, because the caller treats four
  // zeros as "no bounds given" and not as a range of the single key 0.
  allZero = b.low.key == 0 && b.low.velocity == 0 && b.high.key == 0 && b.high.velocity == 0;
  // Reversed limits are put in order: low key 72 and high key 48 become 48 to 72.
  if (b.low.key > b.high.key) std::swap(b.low.key, b.high.key);
  if (b.low.velocity > b.high.velocity) std::swap(b.low.velocity, b.high.velocity);
  return b;
}

std::uint32_t addClamped(std::uint32_t a, std::uint32_t b) {
  // Summed in 64 bits so that a length from the file cannot wrap round to a position before its
  // start.
  const std::uint64_t s = std::uint64_t(a) + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(s);
}

} // namespace

// Takes one chunk at a time, in file order. Root key, fine tune and bounds go straight into info,
// so the later of "inst" and "smpl" sets the root. Cues, loops, notes and labels are only gathered
// here, since they refer to each other by id; apply joins them when the chunks have been read.
void RiffMetadataReader::handleChunk(fourcc id, DataInfo& info, Reader& in) {
  if (id == fourcc("acid")) {
    Acid a;
    a.flags = in.read<std::uint32_t>();
    a.rootNote = in.read<std::uint16_t>();
    a.unused16 = in.read<std::uint16_t>();
    a.unused32 = in.read<std::uint32_t>();
    a.beats = in.read<std::uint32_t>();
    // The denominator comes before the numerator in this chunk, so the order of these two reads
    // matters.
    a.meterDenominator = in.read<std::uint16_t>();
    a.meterNumerator = in.read<std::uint16_t>();
    a.tempo = in.read<float>();
    m_acid = a;
    m_hasAcid = true;
  } else if (id == fourcc("clm ")) {
    readCycleMarker(in);
  } else if (id == fourcc("cue ")) {
    const std::uint32_t count = in.read<std::uint32_t>();
    // No reservation: the count comes from the file; a short payload ends at "eof".
    for (std::uint32_t i = 0; i < count; ++i) {
      CuePoint c;
      c.id = in.read<std::uint32_t>();
      c.position = in.read<std::uint32_t>();
      c.chunk = in.read<std::uint32_t>();
      c.chunkStart = in.read<std::uint32_t>();
      c.blockStart = in.read<std::uint32_t>();
      c.sampleOffset = in.read<std::uint32_t>();
      m_cues.push_back(c);
    }
  } else if (id == fourcc("inst")) {
    std::uint8_t b[7];
    // All seven bytes are needed; a shorter payload raises the end-of-file error before info is
    // changed.
    if (in.stream().read(b, sizeof b) != sizeof b) KVLib::IO::throwEof();
    info.rootKey = rootFromByte(b[0]);
    info.fineTune = clampFine(static_cast<std::int8_t>(b[1]));
    bool allZero = false;
    // b[2], the gain, is passed over; key limits come first, then velocity limits.
    const Bounds bounds = boundsFromBytes(b[3], b[4], b[5], b[6], allZero);
    if (!allZero) info.bounds = bounds;
    // Remembered so that apply does not let the root note of an "acid" chunk replace this one.
    m_hasInstrument = true;
  } else if (id == fourcc("list")) {
    readList(in);
  } else if (id == fourcc("smpl")) {
    readSampler(info, in);
  }
}

void RiffMetadataReader::readCycleMarker(Reader& in) {
  const std::int64_t size = in.remaining();
  // An empty or oversized payload is passed over without an error, before any memory is taken for
  // it.
  if (size <= 0 || std::uint64_t(size) > MaxCycleMarker) return;
  const std::string text = in.readString(std::size_t(size));
  std::uint64_t cycle = 0;
  if (!parseCycleMarker(text, cycle)) return;
  m_cycle = static_cast<std::uint32_t>(cycle);
  m_hasCycle = true;
}

void RiffMetadataReader::readList(Reader& in) {
  // Lists of another type are left unread.
  if (in.read<std::uint32_t>() != ListTypeAdtl) return;
  // A sub-chunk header takes 8 bytes, so a shorter rest is not taken for one.
  while (in.remaining() >= 8) {
    KVLib::IO::RiffChunk sub(in, 2);
    KVLib::IO::SubReader body(sub);
    if (sub.id() == fourcc("labl")) {
      const std::uint32_t cue = body.read<std::uint32_t>();
      std::string text = body.readCString();
      // emplace keeps a text already stored for the cue, so the first one read stays.
      if (!text.empty()) m_labels.emplace(cue, std::move(text));
    } else if (sub.id() == fourcc("ltxt")) {
      Note n;
      n.id = body.read<std::uint32_t>();
      n.sampleLength = body.read<std::uint32_t>();
      n.purpose = body.read<std::uint32_t>();
      n.country = body.read<std::uint16_t>();
      n.language = body.read<std::uint16_t>();
      n.dialect = body.read<std::uint16_t>();
      n.codePage = body.read<std::uint16_t>();
      std::string text = body.readCString();
      // One id may have several notes, for instance a slice length and a crossfade, so they are
      // kept in a list in reading order.
      m_notes[n.id].push_back(n);
      m_labels.emplace(n.id, std::move(text));
    }
  }
}

void RiffMetadataReader::readSampler(DataInfo& info, Reader& in) {
  std::uint32_t h[9];
  // The fixed header is nine 32-bit words. Those used here are h[0] and h[1] for the writer's
  // identity, h[3] for the unity note, h[4] for its fraction and h[7] for the number of loops that
  // follow.
  for (auto& v : h) v = in.read<std::uint32_t>();
  const std::uint32_t manufacturer = h[0], product = h[1];
  // The codes as numbers, or (older files) in plain character order.
  const bool own = (manufacturer == Manufacturer && (product == Product || product == OldProduct)) ||
                   (manufacturer == KVLib::IO::byteSwap(Manufacturer) && product == KVLib::IO::byteSwap(OldProduct));
  // The first chunk is used whoever wrote it; a later one only if it carries the codes above, and
  // then its root and fine tune replace the earlier ones.
  const bool use = !m_hasSampler || own;
  m_hasSampler = true;
  if (!use) return;
  m_ownSampler = own;
  info.rootKey = rootFromByte(h[3]);
  // The fraction lies above the unity note: past 50 cents it is the next key less the rest
  // (59 and 70 cents is 60 less 30), as writers store a negative fine tune.
  const int cents = static_cast<int>(std::floor(double(h[4]) * 100.0 / 4294967296.0 + 0.5));
  // Without a root, or at key 127, there is no next key to move to, so the cents are limited to 50
  // instead.
  if (cents > 50 && info.rootKey != Info::NoRoot && info.rootKey < 127) {
    ++info.rootKey;
    info.fineTune = static_cast<std::int8_t>(cents - 100);
  } else {
    info.fineTune = clampFine(cents);
  }
  for (std::uint32_t i = 0; i < h[7]; ++i) {
    SampleLoop l;
    l.id = in.read<std::uint32_t>();
    l.type = in.read<std::uint32_t>();
    l.start = in.read<std::uint32_t>();
    l.end = in.read<std::uint32_t>();
    l.fraction = in.read<std::uint32_t>();
    l.playCount = in.read<std::uint32_t>();
    m_loops.push_back(l);
  }
}

// Turns one cue or loop into a segment, after the notes and label stored under its id have had
// their say on range and mode. Returns true only if a segment was added, which is what lets apply
// use info.loops.back() afterwards. Start and end markers change the play range.
bool RiffMetadataReader::addSegment(DataInfo& info, std::uint32_t id, Range range, Mode mode) {
  std::uint32_t xfade = 0;
  if (auto it = m_notes.find(id); it != m_notes.end()) {
    for (const Note& n : it->second) {
      if (n.purpose == PurposeSlice || n.purpose == PurposePinnedSlice) {
        mode = n.purpose == PurposeSlice ? Mode::Slice : Mode::PinnedSlice;
        // A cue has only a position; the note supplies the length, so position 1000 with length
        // 500 gives 1000 to 1500.
        range.end = addClamped(range.start, n.sampleLength);
      } else if (n.purpose == PurposeCrossfade) {
        // Here the length field holds the crossfade in frames, so the range must not be touched.
        xfade = n.sampleLength;
      } else if (n.purpose == PurposeStart) {
        // This note describes the play range itself, so info takes both ends and no segment is
        // made.
        info.start = range.start;
        info.end = addClamped(range.start, n.sampleLength);
        return false;
      } else {
        range.end = addClamped(range.start, n.sampleLength);
      }
    }
  }
  const auto label = m_labels.find(id);
  // These label texts have a meaning only in files with the writer's own sampler codes; elsewhere
  // they are plain names.
  if (m_ownSampler && label != m_labels.end()) {
    const std::uint32_t at = std::min(range.start, info.frames);
    if (label->second == StartLabel) {
      info.start = at;
    } else if (label->second == EndLabel) {
      // Uses the start set before it. The writer gives the start id 0 and the end id 1, and apply
      // goes by id, so the start is already in place.
      info.end = std::max(at, info.start);
    }
  }
  // A bare cue without length or mode is no segment; this is also where the end marker stops. An
  // empty slice or loop passes, as its mode is set.
  if (mode == Mode::None && range.end == range.start) return false;
  const Range r = range.clampTo({0, info.frames});
  // An empty label (a note without text) names nothing.
  std::string name = label != m_labels.end() && !label->second.empty() ? label->second
                                                                        : std::to_string(info.loops.size() + 1);
  Segment s(std::move(name), r.start, r.end, mode);
  s.xfade = xfade;
  info.loops.push_back(std::move(s));
  return true;
}

// Needs all chunks read, because labels and notes may come after the cues they belong to. It adds
// to info.loops and keeps what was gathered, so it is meant to run once per file.
void RiffMetadataReader::apply(DataInfo& info) {
  // Both lists are sorted by id so that they can be merged below. The writer numbers segments in
  // list order, so the merge restores that order; equal ids keep their file order.
  std::stable_sort(m_cues.begin(), m_cues.end(), [](const CuePoint& a, const CuePoint& b) { return a.id < b.id; });
  std::stable_sort(m_loops.begin(), m_loops.end(), [](const SampleLoop& a, const SampleLoop& b) { return a.id < b.id; });

  std::size_t cue = 0;
  const auto marker = [&](const CuePoint& c) { addSegment(info, c.id, {c.sampleOffset, c.sampleOffset}, Mode::None); };
  for (const SampleLoop& l : m_loops) {
    // Cues with smaller ids go first. With cues 0, 1, 3 and loops 2, 4 the order is 0, 1, 2, 3, 4.
    for (; cue < m_cues.size() && m_cues[cue].id < l.id; ++cue) marker(m_cues[cue]);
    Mode mode = Mode::None;
    // In files with the writer's codes, types 32 to 37 hold the number of a Mode plus 32, so
    // reading them depends on the numeric values of that enum. Other unknown types keep
    // Mode::None.
    if (m_ownSampler && l.type >= 32 && l.type <= 37) {
      mode = static_cast<Mode>(l.type - 32);
    } else if (l.type == 0) {
      mode = Mode::Forward;
    } else if (l.type == 1) {
      mode = Mode::Bidirectional;
    } else if (l.type == 2) {
      mode = Mode::Backward;
    }
    // The stored end is the last frame played, while a Range ends one past it: 199 becomes 200.
    // The sum is made in 64 bits, as 0xFFFFFFFF plus 1 would otherwise become 0.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(l.end) + 1, info.frames);
    if (addSegment(info, l.id, {l.start, std::uint32_t(end)}, mode)) {
      Segment& s = info.loops.back();
      s.repeats = static_cast<std::int32_t>(l.playCount);
      // A crossfade from a note takes precedence; the fraction field counts only when there is
      // none.
      if (m_ownSampler && s.xfade == 0) s.xfade = l.fraction;
    }
  }
  // Cues with ids from the last loop's upward, or all cues when there are no loops.
  for (; cue < m_cues.size(); ++cue) marker(m_cues[cue]);

  if (m_hasAcid) {
    info.tempo = clampTempo(m_acid.tempo);
    // Bit 2 says that the root note is set. It is the weakest source and gives way to "inst" and
    // "smpl".
    if ((m_acid.flags & 2) && !m_hasInstrument && !m_hasSampler) info.rootKey = rootFromByte(m_acid.rootNote);
  }

  const std::uint32_t length = info.end - info.start;
  // has_single_bit is false for 0, which also keeps the division below from dividing by zero.
  if (m_hasCycle && std::has_single_bit(m_cycle) && m_cycle < length) {
    const bool hasCycleLoop = std::any_of(info.loops.begin(), info.loops.end(), [&](const Segment& s) {
      return s.mode == Mode::Forward && s.end - s.start == m_cycle;
    });
    if (!hasCycleLoop) info.loops.emplace_back("cycle", 0, m_cycle, Mode::Forward);
    // Rounded up to whole cycles: 5000 frames with a cycle of 2048 make 3 cycles, so the play
    // range becomes 6144 frames long and info.frames grows if it is shorter.
    const std::uint64_t cycles = (std::uint64_t(length) + m_cycle - 1) / m_cycle;
    const std::uint64_t end = info.start + cycles * m_cycle;
    // A play range that would pass the 32-bit frame limit keeps its end.
    if (end <= 0xFFFFFFFFu) {
      info.end = std::uint32_t(end);
      info.frames = std::max(info.frames, info.end);
    }
    info.flags |= DataInfo::WavetableFlag;
    if (info.rootKey == Info::NoRoot && info.sampleRate != 0 && info.sampleRate != Info::NoSampleRate) {
      // One cycle is one period, so 48000 Hz with 2048 frames is 23.4375 Hz. This is used only if
      // no chunk gave a root.
      const Midi::TunedKey pitch = Midi::frequencyToKey(float(info.sampleRate) / float(m_cycle));
      info.rootKey = rootFromByte(std::uint8_t(pitch.key));
      info.fineTune = clampFine(pitch.cents);
    }
  }
}

// --- writing ---

namespace {

// Gathers what belongs in the "list" and "cue " chunks while the "smpl" chunk is being written,
// since those are opened after it. The id ties a cue, its notes and its label together.
struct WriteState {
  std::vector<RiffMetadataReader::CuePoint> cues;
  std::vector<RiffMetadataReader::Note> notes;
  std::map<std::uint32_t, std::string> labels;

  // The range must not end before it starts, as the length is an unsigned difference.
  void addCue(std::uint32_t id, std::uint32_t purpose, Range range, const std::string& label) {
    cues.push_back({id, 0, 0, 0, 0, range.start});
    notes.push_back({id, range.end - range.start, purpose, 0, 0, 0, 0});
    labels.emplace(id, label);
  }
};

// Must name the same modes as the loop cases of the switch in writeRiffMetadata: the loop count is
// written ahead of the records and has to equal their number.
bool isLoopMode(Mode m) { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; }

void writeCString(Writer& w, const std::string& text) {
  w.write(text.data(), text.size());
  w.write(std::uint8_t(0));
}

} // namespace

void writeRiffMetadata(const DataInfo& info, const RiffChunkOpener& open, int level) {
  if (level >= AllMetadata) {
    WriteState st;
    std::uint32_t next = 0;
    // A play range other than the whole wave takes ids 0 and 1, and the segments then start at 2.
    // Since the reader goes by id, the play range is restored before them.
    if (info.start != 0 || info.end != info.frames) {
      st.addCue(0, PurposeStart, {info.start, info.end}, StartLabel);
      st.addCue(1, 0, {info.end, info.end}, EndLabel);
      next = 2;
    }

    {
      Writer& w = open(fourcc("smpl"));
      const std::uint32_t loops =
          std::uint32_t(std::count_if(info.loops.begin(), info.loops.end(), [](const Segment& s) { return isLoopMode(s.mode); }));
      const bool rateKnown = info.sampleRate != 0 && info.sampleRate != Info::NoSampleRate;
      std::uint32_t unity = 0xFFFFFFFFu;
      if (info.rootKey != Info::NoRoot) {
        // The stored fraction cannot be negative, so a negative fine tune is written from the key
        // below: 64 with -20 cents becomes 63 with 80, and readSampler turns it back.
        const int root = info.fineTune < 0 ? info.rootKey - 1 : info.rootKey;
        unity = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(root)));
      }
      // Shifted in 64 bits before the division: 50 cents give 0x80000000.
      const std::uint64_t cents = std::uint64_t(info.fineTune < 0 ? info.fineTune + 100 : info.fineTune);
      // The nine header words in the order readSampler expects. The third is the sample period in
      // nanoseconds, 20833 at 48000 Hz, or 0 when the rate is not known.
      w.write(Manufacturer)
          .write(Product)
          .write(std::uint32_t(rateKnown ? 1000000000u / info.sampleRate : 0))
          .write(unity)
          .write(std::uint32_t((cents << 32) / 100))
          .write(std::uint32_t(0))
          .write(std::uint32_t(0))
          .write(loops)
          .write(std::uint32_t(0));

      for (std::size_t i = 0; i < info.loops.size(); ++i) {
        const Segment& s = info.loops[i];
        // Counted over all segments, not only the loops, so the ids keep the place of slices and
        // regions between them.
        const std::uint32_t j = next + std::uint32_t(i);
        switch (s.mode) {
        case Mode::Forward:
        case Mode::Backward:
        case Mode::Bidirectional: {
          const std::uint32_t type = s.mode == Mode::Forward ? 0 : s.mode == Mode::Backward ? 2 : 1;
          // The last frame is included, so 100 to 200 is stored as 199. For an empty loop end - 1
          // would lie before the start, or wrap at 0.
          const std::uint32_t last = s.end > s.start ? s.end - 1 : s.start;
          w.write(j).write(type).write(s.start).write(last).write(std::uint32_t(0));
          w.write(static_cast<std::uint32_t>(s.repeats));
          break;
        }
        case Mode::Slice:
        case Mode::PinnedSlice:
          st.addCue(j, s.mode == Mode::Slice ? PurposeSlice : PurposePinnedSlice, s.range(), s.name);
          break;
        default:
          st.addCue(j, PurposeRegion, s.range(), s.name);
          // Skips the steps after the switch: addCue has stored the label already, and no
          // crossfade is written for a region.
          continue;
        }
        // Loops have no cue to bring their name, so it is added here; for slices emplace leaves
        // the one from addCue.
        st.labels.emplace(j, s.name);
        if (s.xfade != 0) st.notes.push_back({j, s.xfade, PurposeCrossfade, 0, 0, 0, 0});
      }
    }

    if (info.rootKey != Info::NoRoot || info.bounds) {
      Writer& w = open(fourcc("inst"));
      // Without bounds the full range is written. Four zeros would be read back as no bounds.
      const Bounds b = info.bounds.value_or(Bounds{{0, 0}, {127, 127}});
      const std::uint8_t bytes[7] = {info.rootKey,
                                     static_cast<std::uint8_t>(info.fineTune),
                                     0,
                                     static_cast<std::uint8_t>(b.low.key),
                                     static_cast<std::uint8_t>(b.high.key),
                                     static_cast<std::uint8_t>(b.low.velocity),
                                     static_cast<std::uint8_t>(b.high.velocity)};
      w.write(bytes, sizeof bytes);
    }

    if (!st.notes.empty() || !st.labels.empty()) {
      Writer& w = open(fourcc("list"));
      w.write(ListTypeAdtl);
      for (const auto& n : st.notes) {
        KVLib::IO::ChunkWriter sub(w, fourcc("ltxt"));
        sub.write(n.id).write(n.sampleLength).write(n.purpose);
        sub.write(n.country).write(n.language).write(n.dialect).write(n.codePage);
        // The name goes into the note as well as into its own "labl" chunk below.
        const auto label = st.labels.find(n.id);
        writeCString(sub, label != st.labels.end() ? label->second : std::string());
      }
      for (const auto& [id, text] : st.labels) {
        KVLib::IO::ChunkWriter sub(w, fourcc("labl"));
        sub.write(id);
        writeCString(sub, text);
      }
    }

    if (!st.cues.empty()) {
      Writer& w = open(fourcc("cue "));
      w.write(std::uint32_t(st.cues.size()));
      for (const auto& c : st.cues)
        w.write(c.id).write(c.position).write(c.chunk).write(c.chunkStart).write(c.blockStart).write(c.sampleOffset);
    }

    // A tempo of 0 stands for none, so no chunk is written for it or for NaN.
    if (info.tempo != 0 && !std::isnan(info.tempo)) {
      Writer& w = open(fourcc("acid"));
      const std::uint32_t length = info.end - info.start;
      const bool rateKnown = info.sampleRate != 0 && info.sampleRate != Info::NoSampleRate;
      // Beats in the play range at the stated tempo.
      const double beats = rateKnown ? std::round(double(length) / info.sampleRate * info.tempo / 60.0) : 0.0;
      // The flags 6 include bit 2, which the reader checks before taking the root note. As for the
      // beats, 96000 frames at 48000 Hz and 120 beats per minute give 4; a count outside 32 bits
      // is stored as 0.
      w.write(std::uint32_t(6))
          .write(static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(info.rootKey))))
          .write(std::uint16_t(0x8000))
          .write(std::uint32_t(0))
          .write(std::uint32_t(beats > 0 && beats < 4294967295.0 ? beats : 0))
          .write(std::uint16_t(4))
          .write(std::uint16_t(4))
          .write(info.tempo);
    }
  }

  // The marker holds a length but no position, and the reader places the cycle loop at frame 0, so
  // it is written only if play starts there.
  if (level >= WavetableMarkerOnly && (info.flags & DataInfo::WavetableFlag) && info.start == 0) {
    const std::uint32_t length = info.end - info.start;
    for (const Segment& s : info.loops) {
      const std::uint32_t cycle = s.end - s.start;
      // The loop must be one that reading restores unchanged: a power of two at frame 0 that
      // divides the play range. With 2048 frames a range of 8192 qualifies; 5000 does not, as the
      // reader would extend it to 6144. The first such loop is used.
      if (s.mode == Mode::Forward && s.start == 0 && s.end > s.start && std::has_single_bit(cycle) && cycle < length &&
          length % cycle == 0) {
        Writer& w = open(fourcc("clm "));
        // Has to keep the form parseCycleMarker accepts, including the single spaces and a second
        // number.
        const std::string text = "<!>" + std::to_string(cycle) + " 10000000 wavetable (Ombrix)";
        w.write(text.data(), text.size());
        break;
      }
    }
  }
}

} // namespace KVPlug::Wave
