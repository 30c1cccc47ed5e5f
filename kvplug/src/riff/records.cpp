// Stored records of the wave types.
#include <kvplug/riff/records.h>

namespace KVPlug::IO {

using KVLib::IO::Reader;
using KVLib::IO::Writer;
using Mode = Wave::SegmentBase::Mode;
using FineTune = Bounded<std::int8_t, -50, 50>;
using Tempo = Bounded<float, 0.0f, 300.0f>;

// Fields at their neutral value (fine tune 0, no root key, start 0, tempo 0) are left out, while
// END and LOOP are passed on unconditionally. load leaves a field alone when its chunk is missing,
// so the Info handed to it must already hold these neutral values.
void RiffRecord<Wave::Info>::save(RiffStore& store, Writer& writer, const Wave::Info& info) {
  if (info.fineTune != 0) store.writeChunk("FINE", writer, FineTune{info.fineTune});
  if (info.rootKey != Wave::Info::NoRoot) store.writeChunk("ROOT", writer, RootKeyByte{info.rootKey});
  if (info.start != 0) store.writeChunk("STRT", writer, info.start);
  store.writeChunk("END", writer, info.end);
  // Both comparisons are false for NaN, so a NaN tempo is left out just like zero.
  if (info.tempo < 0 || info.tempo > 0) store.writeChunk("TMPO", writer, Tempo{info.tempo});
  store.writeRecord("LOOP", writer, info.loops);
}

// Dispatches on the chunk id, so the order used by save does not matter here, and an id without a
// branch changes nothing in info. The ids must match those in save letter for letter.
void RiffRecord<Wave::Info>::load(RiffStore& store, Wave::Info& info, Reader& reader) {
  store.readChunks(reader, [&](fourcc id, RiffStore::Payload& payload) {
    if (id == fourcc("FINE")) {
      FineTune v;
      store.readValue(v, payload.reader());
      info.fineTune = v.value;
    } else if (id == fourcc("ROOT")) {
      RootKeyByte v;
      store.readValue(v, payload.reader());
      info.rootKey = v.value;
    } else if (id == fourcc("STRT")) {
      store.readValue(info.start, payload.reader());
    } else if (id == fourcc("END")) {
      store.readValue(info.end, payload.reader());
    } else if (id == fourcc("TMPO")) {
      Tempo v;
      store.readValue(v, payload.reader());
      info.tempo = v.value;
    } else if (id == fourcc("LOOP")) {
      store.loadList(info.loops, payload.reader());
    }
  });
}

// Only xfade is optional. A start of 0 is written too, unlike in the Info record, so just xfade
// relies on the value the segment had before loading.
void RiffRecord<Wave::Segment>::save(RiffStore& store, Writer& writer, const Wave::Segment& segment) {
  store.writeText("NAME", writer, segment.name);
  store.writeChunk("MODE", writer, Enumerated<Mode>{segment.mode});
  store.writeChunk("STRT", writer, segment.start);
  store.writeChunk("END", writer, segment.end);
  if (segment.xfade != 0) store.writeChunk("XFAD", writer, segment.xfade);
}

void RiffRecord<Wave::Segment>::load(RiffStore& store, Wave::Segment& segment, Reader& reader) {
  store.readChunks(reader, [&](fourcc id, RiffStore::Payload& payload) {
    if (id == fourcc("NAME")) {
      segment.name = store.readText(payload.reader());
    } else if (id == fourcc("MODE")) {
      Enumerated<Mode> v;
      store.readValue(v, payload.reader());
      segment.mode = v.value;
    } else if (id == fourcc("STRT")) {
      store.readValue(segment.start, payload.reader());
    } else if (id == fourcc("END")) {
      store.readValue(segment.end, payload.reader());
    } else if (id == fourcc("XFAD")) {
      store.readValue(segment.xfade, payload.reader());
    }
  });
}

// Unlike the two records above, this one has no chunk ids: the four values are told apart by
// position alone, so load must read them in the order written here.
void RiffRecord<Wave::Bounds>::save(RiffStore&, Writer& writer, const Wave::Bounds& b) {
  writer.write(b.low.key).write(b.low.velocity).write(b.high.key).write(b.high.velocity);
}

void RiffRecord<Wave::Bounds>::load(RiffStore& store, Wave::Bounds& b, Reader& reader) {
  // All four bytes are read before any is assigned, so a short record changes nothing.
  MidiByte v[4];
  for (MidiByte& m : v) store.readValue(m, reader);
  b.low.key = v[0].value;
  b.low.velocity = v[1].value;
  b.high.key = v[2].value;
  b.high.velocity = v[3].value;
}

} // namespace KVPlug::IO
