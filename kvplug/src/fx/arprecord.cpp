// Stored record of an arpeggiator pattern.
#include <kvplug/fx/arprecord.h>

#include <algorithm>

namespace KVPlug::IO {

using KVLib::IO::Reader;
using KVLib::IO::Writer;
using Params = FX::Arpeggiator::Params;
using Step = FX::Arpeggiator::Step;

namespace {
using Size = Bounded<std::uint8_t, 1, 32>;
using Loop = Bounded<std::uint8_t, 0, 32>;
using Level = Bounded<float, 0.0f, 1.0f>;
using Octaves = Bounded<std::int32_t, 0, 4>;
using StepOctave = Bounded<std::int8_t, -2, 2>;
using Semitone = Bounded<std::int8_t, -11, 11>;
using StepLength = Bounded<std::uint8_t, 1, 128>;

// Reads through the bounded or enumerated type and then stores its plain value. The field is
// overwritten once the read returns, so its earlier value is no fallback. T may differ from the
// wrapped type, as for velocity.
template <typename Kind, typename T>
void readInto(RiffStore& store, T& field, Reader& reader) {
  Kind v;
  store.readValue(v, reader);
  field = v.value;
}
} // namespace

// Each setting has its own chunk, which load finds by id. Step records carry no index: their order
// alone tells load which step is which.
void RiffRecord<Params>::save(RiffStore& store, Writer& writer, const Params& p) {
  store.writeChunk("SIZE", writer, Size{p.size});
  store.writeChunk("LOOP", writer, Loop{p.restartStep});
  store.writeChunk("RATE", writer, Enumerated<BeatTraits::Length>{p.rate});
  store.writeChunk("SHFL", writer, Level{p.shuffle});
  store.writeChunk("MODE", writer, Enumerated<FX::Arpeggiator::Mode>{p.mode});
  store.writeChunk("LEN", writer, Level{p.length});
  store.writeChunk("OCT", writer, Octaves{p.octave});
  store.writeChunk("STRM", writer, Level{p.strum});
  // A size outside 1..32 in memory still writes a pattern that loads.
  const std::size_t n = std::clamp<std::size_t>(p.size, 1, p.steps.size());
  // Steps past the size are not stored: a size of 8 writes 8 records, 0 writes one and 40 writes
  // 32.
  for (std::size_t k = 0; k < n; ++k) store.writeRecord("STEP", writer, p.steps[k]);
}

// Fields without a chunk keep what p held before, and so do steps past the last STEP record.
// Chunks with other ids change nothing.
void RiffRecord<Params>::load(RiffStore& store, Params& p, Reader& reader) {
  // Lives outside the lambda because it must count STEP chunks across calls.
  std::size_t step = 0;
  store.readChunks(reader, [&](fourcc id, RiffStore::Payload& payload) {
    if (id == fourcc("SIZE")) readInto<Size>(store, p.size, payload.reader());
    else if (id == fourcc("LOOP")) readInto<Loop>(store, p.restartStep, payload.reader());
    else if (id == fourcc("RATE")) readInto<Enumerated<BeatTraits::Length>>(store, p.rate, payload.reader());
    else if (id == fourcc("SHFL")) readInto<Level>(store, p.shuffle, payload.reader());
    else if (id == fourcc("MODE")) readInto<Enumerated<FX::Arpeggiator::Mode>>(store, p.mode, payload.reader());
    else if (id == fourcc("LEN")) readInto<Level>(store, p.length, payload.reader());
    else if (id == fourcc("OCT")) readInto<Octaves>(store, p.octave, payload.reader());
    else if (id == fourcc("STRM")) readInto<Level>(store, p.strum, payload.reader());
    else if (id == fourcc("STEP")) {
      // Steps beyond the pattern's 32 are ignored.
      if (step < p.steps.size()) store.load_impl(p.steps[step], payload.reader());
      ++step;
    }
  });
}

void RiffRecord<Step>::save(RiffStore& store, Writer& writer, const Step& s) {
  // Stored as a bool, so a nonzero value such as 5 comes back as 1.
  store.writeChunk("ON", writer, s.on != 0);
  store.writeChunk("OCT", writer, StepOctave{s.octave});
  store.writeChunk("SEMI", writer, Semitone{s.semi});
  store.writeChunk("LEN", writer, StepLength{s.length});
  // Clamped before it is narrowed: a byte above 127 would read back as 0.
  store.writeChunk("VEL", writer, MidiByte{static_cast<std::int8_t>(std::min<int>(s.velocity, 127))});
}

void RiffRecord<Step>::load(RiffStore& store, Step& s, Reader& reader) {
  store.readChunks(reader, [&](fourcc id, RiffStore::Payload& payload) {
    if (id == fourcc("ON")) {
      // Starts from the present state, so the variable is defined before the read.
      bool on = s.on != 0;
      store.readValue(on, payload.reader());
      s.on = on ? 1 : 0;
    }
    else if (id == fourcc("OCT")) readInto<StepOctave>(store, s.octave, payload.reader());
    else if (id == fourcc("SEMI")) readInto<Semitone>(store, s.semi, payload.reader());
    else if (id == fourcc("LEN")) readInto<StepLength>(store, s.length, payload.reader());
    else if (id == fourcc("VEL")) readInto<MidiByte>(store, s.velocity, payload.reader());
  });
}

} // namespace KVPlug::IO
