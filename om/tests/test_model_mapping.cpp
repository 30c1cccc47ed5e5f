// Mappings: loops found by default, the storage-mode resolution and the range buffers it asks
// for (the direct-from-disk requests of a long wave), the tuning override, validation of read
// indices, names and the modification cascade into the wave.
#include <om/model/mapping.h>
#include <om/model/wavematrix.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using KVLib::Ref;
using OM::Mapping;
using OM::Wave;
using Mode = Mapping::Mode;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

class MappingModel : public ModelTest::Waves {};

// A source is either a wave, at index 0, or a matrix, at index 1. Naming the index picks the
// alternative directly, without relying on conversions.
Mapping::Source src(const Ref<Wave>& w) { return Mapping::Source(std::in_place_index<0>, w); }
Mapping::Source src(const Ref<OM::WaveMatrix>& m) { return Mapping::Source(std::in_place_index<1>, m); }

TEST_F(MappingModel, LoopsAndReleasesByDefault) {
  const Ref<Wave> w = wave("loops", 1000);
  // Segment 1 is the first that loops. The slice before it has to be passed over when a default
  // loop is sought.
  ModelTest::setSegments(*w, {seg(0, 10, SegMode::Slice), seg(10, 20, SegMode::Forward), seg(20, 30, SegMode::Backward)});
  struct Case {
    std::optional<std::size_t> loop, release;
    std::size_t expectLoop, expectRelease;
  };
  // Without a loop the first looping segment is taken, and without a release the release follows
  // the loop. An explicit release of 0 is kept and not mistaken for a missing one.
  const Case cases[] = {{std::nullopt, std::nullopt, 1, 1}, {2, std::nullopt, 2, 2}, {2, 0, 2, 0}};
  for (const Case& c : cases) {
    const Mapping m(src(w), Mode::Auto, std::nullopt, std::nullopt, c.loop, c.release);
    EXPECT_EQ(m.loop(), c.expectLoop);
    EXPECT_EQ(m.release(), c.expectRelease);
    EXPECT_EQ(m.range(), Mapping::noSegment);
  }
  // With slices alone there is nothing to loop, so the loop stays unset.
  ModelTest::setSegments(*w, {seg(0, 10, SegMode::Slice)});
  EXPECT_EQ(Mapping(src(w)).loop(), Mapping::noSegment);
}

TEST_F(MappingModel, StorageModesAndTheirBuffers) {
  // Short waves live in memory whatever is asked.
  const Ref<Wave> shortWave = wave("short", 65536);
  Mapping m(src(shortWave));
  EXPECT_EQ(m.mode(), Mode::RAM);
  EXPECT_EQ(m.buffer()->frames(), 65536u);
  m.setMode(Mode::DFD);
  // The mode asked for is resolved against the wave at once, so mode() answers with what is in
  // use, not with the request.
  EXPECT_EQ(m.mode(), Mode::RAM);
  EXPECT_FALSE(m.isStreamed());

  // A wavetable holds the whole wave for its oscillator.
  const Ref<Wave> table = wave("table", 2048);
  // Set before the mapping is made, because the constructor already resolves the mode and loads
  // the buffer.
  table->info().flags |= KVPlug::Wave::DataInfo::WavetableFlag;
  const Mapping wt(src(table));
  EXPECT_EQ(wt.mode(), Mode::WT);
  EXPECT_EQ(wt.buffer()->start, 0u);
  EXPECT_EQ(wt.buffer()->frames(), 2048u);

  // A long wave streams and holds only the start (or, reversed, the end) of its range.
  const Ref<Wave> longWave = wave("long", 200000);
  // The numbers below depend on the file really having this many frames, so a wrong length stops
  // the test.
  ASSERT_EQ(soxiFrames(longWave->path()), 200000u);
  ModelTest::setSegments(*longWave, {seg(5000, 100000, SegMode::None, "a")});
  Mapping dfd(src(longWave));
  EXPECT_EQ(dfd.mode(), Mode::DFD);
  EXPECT_TRUE(dfd.isStreamed());
  // Without a range the buffer covers the first 65536 frames of the wave, although a segment
  // exists.
  EXPECT_EQ(dfd.buffer()->start, 0u);
  EXPECT_EQ(dfd.buffer()->frames(), 65536u);
  struct Request {
    bool reverse;
    std::uint32_t first, frames;
  };
  // Played forward, the buffer starts with the segment at 5000. Reversed, it has to end where the
  // segment ends: 100000 - 65536 = 34464.
  for (const Request& r : {Request{false, 5000, 65536}, Request{true, 34464, 65536}}) {
    Mapping ranged(src(longWave), Mode::DFD, std::nullopt, 0);
    // Turning the direction replaces the buffer, since the frames needed first now lie at the
    // other end of the range.
    ranged.setReverse(r.reverse);
    EXPECT_EQ(ranged.buffer()->start, r.first) << r.reverse;
    EXPECT_EQ(ranged.buffer()->frames(), r.frames) << r.reverse;
  }
  // RAM and WT hold the whole wave whatever the range.
  dfd.setMode(Mode::RAM);
  EXPECT_EQ(dfd.buffer()->frames(), 200000u);
  // Holding a reference keeps this buffer alive, so an equal address afterwards means the same
  // object and not a new one in the same place.
  const Ref<OM::RangedWaveBuffer> whole = dfd.buffer();
  dfd.setRange(0);
  EXPECT_EQ(dfd.buffer().get(), whole.get());

  // Half the wave shorter than the threshold falls back to RAM.
  const Ref<Wave> almost = wave("almost", 131071);
  Mapping fallback(src(almost), Mode::DFD);
  // Half of 131071 is 65535.5, just under 65536, so even an explicit DFD gives way.
  EXPECT_EQ(fallback.mode(), Mode::RAM);
  EXPECT_EQ(fallback.buffer()->frames(), 131071u);

  // Built-in waves and the none wave hold nothing.
  EXPECT_FALSE(Mapping(src(Ref<Wave>(Wave::builtinAt(1)))).buffer());
  const Mapping nothing;
  EXPECT_FALSE(nothing.buffer());
  // With no source there is nothing to resolve, so the mode stays Auto.
  EXPECT_EQ(nothing.mode(), Mode::Auto);

  // The previewer's form.
  const auto [mode, buffer] = Mapping::prepareBuffer(*longWave, Mode::DFD, KVPlug::Wave::Range(1000, 2000), false);
  EXPECT_EQ(mode, Mode::DFD);
  EXPECT_EQ(buffer->start, 1000u);
  // The range has 1000 frames, yet the full 65536 are read from its start: a short range does not
  // shorten the buffer.
  EXPECT_EQ(buffer->frames(), 65536u);
}

TEST_F(MappingModel, AFailedReadKeepsThePreviousBuffer) {
  const Ref<Wave> longWave = wave("long", 200000);
  // The segment begins past the wave's 200000 frames, so reading it has to fail. Making the
  // mapping still works, as no range is chosen yet.
  ModelTest::setSegments(*longWave, {seg(250000, 260000, SegMode::None)});
  Mapping m(src(longWave), Mode::DFD);
  const Ref<OM::RangedWaveBuffer> before = m.buffer();
  EXPECT_THROW(m.setRange(0), std::out_of_range);
  // The old buffer stays in place when the new read throws, so the mapping still has something to
  // play.
  EXPECT_EQ(m.buffer().get(), before.get());
}

TEST_F(MappingModel, SourcesChangeTheStorage) {
  const Ref<Wave> longWave = wave("long", 200000);
  const Ref<Wave> shortWave = wave("short", 1000);
  Mapping m(src(longWave), Mode::DFD);
  // A new source resolves the mode again: 1000 frames are too few to stream, so DFD turns into
  // RAM.
  m.setWave(shortWave);
  EXPECT_EQ(m.mode(), Mode::RAM);
  EXPECT_EQ(m.buffer()->frames(), 1000u);
  m.setWave(Ref<Wave>(Wave::builtinAt(2)));
  EXPECT_FALSE(m.buffer());
  // One source is in use at a time, and the other accessor answers with its placeholder instead of
  // null. The same holds the other way round once a matrix is set.
  EXPECT_EQ(m.wave(), Wave::builtinAt(2));
  EXPECT_EQ(m.matrix(), OM::WaveMatrix::none());
  const Ref<OM::WaveMatrix> matrix = KVLib::makeRef<OM::WaveMatrix>();
  m.setMatrix(matrix);
  EXPECT_TRUE(m.isMatrix());
  EXPECT_EQ(m.wave(), Wave::none());
  EXPECT_EQ(m.sourceItem(), matrix.get());
  EXPECT_EQ(m.channels(), 0);
}

TEST_F(MappingModel, TheTuningOverride) {
  const Ref<Wave> w = wave("tuned", 1000);
  w->info().rootKey = 60;
  w->info().fineTune = 10;
  Mapping m(src(w));
  // These are the wave's own values, so no override is stored and the mapping goes on following
  // the wave.
  m.setTuning({60, 10});
  EXPECT_FALSE(m.tuningOverride());
  EXPECT_FALSE(m.overridesRoot());
  // A root above the key range is stored as 255, which stands for no valid root.
  m.setRootKey(200);
  EXPECT_EQ(m.tuningOverride()->root, 255);
  EXPECT_EQ(m.rootKey(), 255);
  EXPECT_FALSE(m.hasValidRoot());
  // Fine tuning is held to 50 at most. The root stays at 255 until it is set below.
  m.setFine(90);
  EXPECT_EQ(m.tuningOverride()->fine, 50);
  EXPECT_EQ(m.fine(), 50);
  m.setRootKey(64);
  EXPECT_TRUE(m.overridesRoot());
  EXPECT_EQ(m.tuning(Midi::Note{60, 100}, 0).root, 64);
  // Moves the override into the wave and then drops it. The mapping sounds as before, but others
  // using the wave now see root 64 and fine 50.
  m.bakeRoot();
  EXPECT_FALSE(m.tuningOverride());
  EXPECT_EQ(w->info().rootKey, 64);
  EXPECT_EQ(w->info().fineTune, 50);
  EXPECT_TRUE(w->isModified());  // the information now differs from the data's

  const Mapping builtin(src(Ref<Wave>(Wave::builtinAt(1))));
  // The built-in wave's information says 255, and the mapping answers 69 in its place.
  EXPECT_EQ(builtin.rootKey(), 69);
  EXPECT_EQ(builtin.fine(), 0);
  EXPECT_TRUE(builtin.hasValidRoot());

  // A matrix always keeps the override, and baking writes it into every cell.
  const Ref<OM::WaveMatrix> matrix = KVLib::makeRef<OM::WaveMatrix>();
  matrix->cell(0, 0).setWave(w);
  Mapping onMatrix(src(matrix));
  // Equal to what the wave holds since the baking above. On a plain wave this would leave no
  // override, but a matrix has no single tuning to compare with.
  onMatrix.setTuning({64, 50});
  ASSERT_TRUE(onMatrix.tuningOverride());
  EXPECT_TRUE(onMatrix.overridesRoot());
  onMatrix.setTuning({40, 0});
  onMatrix.bakeRoot();
  EXPECT_EQ(w->info().rootKey, 40);
  // The cell follows its wave, which now carries the baked root 40, and needs no override of its
  // own.
  EXPECT_FALSE(matrix->cell(0, 0).tuningOverride());
}

TEST_F(MappingModel, ValidationOfReadIndices) {
  const Ref<Wave> w = wave("validate", 1000);
  ModelTest::setSegments(*w, {seg(0, 10, SegMode::Forward), seg(10, 20, SegMode::Slice)});
  struct Case {
    int version;
    std::size_t range, loop, release;
  };
  // The same input, loop 5 and release 1, is read by the version of its file. For 20000 the result
  // is range 1 with loop and release unset. For 30600 the range stays unset and loop 5 is cut to
  // the last segment, 1.
  const Case cases[] = {{20000, 1, Mapping::noSegment, Mapping::noSegment}, {30600, Mapping::noSegment, 1, 1}};
  for (const Case& c : cases) {
    Mapping m(src(w), Mode::Auto, std::nullopt, std::nullopt, 5, 1);
    m.validate(c.version);
    EXPECT_EQ(m.range(), c.range) << c.version;
    EXPECT_EQ(m.loop(), c.loop) << c.version;
    EXPECT_EQ(m.release(), c.release) << c.version;
  }
  // With no version given, indices past the two segments are cut to the last: range 7 and release
  // 9 both become 1.
  Mapping far(src(w), Mode::Auto, std::nullopt, 7, 0, 9);
  far.validate(std::nullopt);
  EXPECT_EQ(far.range(), 1u);
  EXPECT_EQ(far.release(), 1u);
}

TEST(MappingModes, Names) {
  const char* names[] = {"--", "RAM", "DFD", "WT"};
  for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(Wave::modeName(m), names[m]);
  EXPECT_THROW(Wave::modeName(4), std::out_of_range);
}

TEST_F(MappingModel, NamesEqualityAndCounters) {
  const Ref<Wave> w = wave("Break", 1000);
  ModelTest::setSegments(*w, {seg(0, 10, SegMode::Slice, "Chop 1"), seg(10, 20, SegMode::Slice, "Chop 3")});
  // Range 1 picks the second segment. The mapping's name shows that segment's own text, Chop 3,
  // and not its number.
  Mapping m(src(w), Mode::Auto, std::nullopt, 1);
  EXPECT_EQ(m.name(), "Break # Chop 3");
  EXPECT_TRUE(m.isSlice());
  EXPECT_TRUE(m.playsSlice());
  EXPECT_EQ(Mapping(src(w)).name(), "Break");

  Mapping copy(m);
  copy.touch();
  // Equality compares contents, so the change counter does not matter while a level does.
  EXPECT_TRUE(copy == m);
  copy.level[0] = 0.5f;
  EXPECT_FALSE(copy == m);

  // A mapping is modified when its wave is; saving it saves the wave.
  EXPECT_FALSE(m.isModified());
  // The wave is shared, so a change made to it directly has to show in the mapping.
  w->touch();
  EXPECT_TRUE(m.isModified());
  m.markSaved();
  EXPECT_FALSE(w->isModified());
  EXPECT_FALSE(m.isModified());
}

} // namespace
