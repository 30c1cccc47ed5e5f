// Waves: streaming thresholds against sox-made files (soxi the witness of their frame counts),
// shared range buffers and their release, the modification rules with the wave mapper, and
// copies that share their data.
#include <om/model/wave.h>
#include <om/model/wavemapper.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using KVLib::Ref;
using OM::Wave;
using Mode = KVPlug::Wave::SegmentBase::Mode;

namespace {

class WaveModel : public ModelTest::Waves {};

TEST_F(WaveModel, StreamingFollowsTheDefaultThresholds) {
  OM::WaveContext& defaults = OM::defaultWaveContext();
  ASSERT_EQ(defaults.streamThreshold(), 65536u);
  struct Case {
    std::uint32_t frames;
    bool streamsFile;  // shouldStream
    bool streamable;   // with the whole file as play range
  };
  const Case cases[] = {{65536, false, false}, {65537, false, true}, {131072, false, true}, {131073, true, true}};
  for (const Case& c : cases) {
    const std::string file = soxWave("f" + std::to_string(c.frames), c.frames);
    ASSERT_EQ(soxiFrames(file), c.frames);
    const Ref<Wave> w = KVLib::makeRef<Wave>(KVLib::URL::fromPath(file), defaults);
    EXPECT_EQ(w->info().frames, c.frames);
    EXPECT_EQ(defaults.shouldStream(w->info()), c.streamsFile) << c.frames;
    EXPECT_EQ(w->isStreamable(), c.streamable) << c.frames;
    EXPECT_EQ(w->context(), &defaults);
    EXPECT_FALSE(w->isModified());
  }
  // The play range, not the file, decides.
  const Ref<Wave> w = KVLib::makeRef<Wave>(KVLib::URL::fromPath(soxWave("f131073", 131073)), defaults);
  w->info().end = w->info().start + 65536;
  EXPECT_FALSE(w->isStreamable());
  w->info().end += 1;
  EXPECT_TRUE(w->isStreamable());
}

TEST_F(WaveModel, TheImportersContextAsksTheirRequest) {
  const std::string file = soxWave("f5000", 5000);
  ASSERT_EQ(soxiFrames(file), 5000u);
  int asked = 0;
  const Ref<OM::DummyWaveContext> importing = KVLib::makeRef<OM::DummyWaveContext>([&](const KVPlug::Wave::DataInfo& i) {
    ++asked;
    return i.frames > 4000;
  });
  EXPECT_EQ(importing->streamThreshold(), 4096u);
  const Ref<Wave> w = KVLib::makeRef<Wave>(KVLib::URL::fromPath(file), *importing);
  EXPECT_TRUE(importing->shouldStream(w->info()));
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(w->isStreamable());  // 5000 frames pass its threshold
  // Its buffers are freed like anyone's.
  EXPECT_EQ(w->buffer(0, 100)->frames(), 100u);
  EXPECT_FALSE(OM::DummyWaveContext({}).shouldStream(w->info()));
}

TEST_F(WaveModel, RangeBuffersAreSharedWhileHeld) {
  const Ref<Wave> w = wave("share", 3000, 2);
  Ref<OM::RangedWaveBuffer> a = w->buffer(100, 500);
  Ref<OM::RangedWaveBuffer> b = w->buffer(100, 500);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(context.made, 1);
  EXPECT_EQ(a->frames(), 500u);
  EXPECT_EQ(a->channels(), 2);
  EXPECT_EQ(a->start, 100u);
  EXPECT_EQ(a->end, 600u);
  // Another range is another block.
  const Ref<OM::RangedWaveBuffer> other = w->buffer(100, 400);
  EXPECT_NE(other.get(), a.get());
  EXPECT_EQ(w->memUsage(), w->KVPlug::SoundItem::memUsage() + sizeof(Wave) + 4 * (500 + 400));

  a.reset();
  EXPECT_EQ(context.released, 0);
  b.reset();
  EXPECT_EQ(context.released, 1);
  const Ref<OM::RangedWaveBuffer> third = w->buffer(100, 500);
  EXPECT_EQ(context.made, 3);

  // The samples are the file's, as sox reads them.
  const std::vector<float> witness = WaveTest::floats(
      WaveTest::run("sox '" + w->path() + "' -t f32 -L - trim 100s 500s"));
  ASSERT_EQ(witness.size(), 1000u);
  for (std::size_t f = 0; f < 500; ++f) {
    ASSERT_NEAR(third->channel(0)[f], witness[2 * f], 1e-4) << f;
    ASSERT_NEAR(third->channel(1)[f], witness[2 * f + 1], 1e-4) << f;
  }

  // A range past the end is cut; one that starts beyond the data is refused.
  EXPECT_EQ(w->buffer(2900, 500)->frames(), 100u);
  try {
    w->buffer(3001, 10);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Invalid offset");
  }
}

TEST_F(WaveModel, ABufferOutlivingItsContextFreesItself) {
  Ref<ModelTest::CountingContext> shortLived = KVLib::makeRef<ModelTest::CountingContext>();
  Ref<OM::RangedWaveBuffer> kept;
  {
    const Ref<Wave> w = wave("outlive", 1000, *shortLived);
    kept = w->buffer(0, 1000);
  }
  shortLived.reset();
  ASSERT_TRUE(kept) << "the buffer outlives its context";
  EXPECT_EQ(kept->refCount(), 1);
  kept.reset();  // the sanitizer sees a leak or a use after free should this go wrong
}

TEST_F(WaveModel, TheNoneWaveHasNoBuffers) {
  EXPECT_FALSE(Wave::none()->buffer(0, 100));
  EXPECT_EQ(Wave::none()->urlText(), "<none>");
}

TEST_F(WaveModel, ModificationFollowsTheInformationAndReplacedData) {
  const Ref<Wave> w = wave("mod", 2000);
  EXPECT_FALSE(w->isModified());
  // Edited through the information alone: the counter is untouched.
  const std::uint8_t root = w->info().rootKey;
  w->info().rootKey = 61;
  EXPECT_TRUE(w->isModified());
  w->info().rootKey = root;
  EXPECT_FALSE(w->isModified());

  // Replaced data counts even when its information is the same, until the stored data is back.
  const std::shared_ptr<KVPlug::Wave::Source> original = w->source();
  const Ref<OM::RangedWaveBuffer> held = w->buffer(0, 100);
  w->replaceData(original);
  EXPECT_TRUE(w->dataReplaced());
  EXPECT_TRUE(w->isModified());
  w->markSaved();
  EXPECT_TRUE(w->isModified());
  EXPECT_FALSE(w->canReferenceFile());
  // The cache was dropped: a new request makes a new block, the old one lives with its holder.
  EXPECT_NE(w->buffer(0, 100).get(), held.get());
  w->setSource(original);
  EXPECT_FALSE(w->dataReplaced());
  EXPECT_FALSE(w->isModified());
  w->touch();
  EXPECT_TRUE(w->isModified());
}

TEST_F(WaveModel, SegmentsAreFoundOrAdded) {
  const Ref<Wave> w = wave("seg", 2000);
  auto& loops = w->info().loops;
  loops.clear();
  EXPECT_EQ(w->findOrAddSegment({10, 20}), 0u);
  EXPECT_EQ(loops[0].name, "1");
  EXPECT_EQ(loops[0].mode, Mode::None);
  loops[0].mode = Mode::Forward;
  loops.emplace_back("b", 10, 20, Mode::Slice);
  struct Case {
    KVPlug::Wave::Range range;
    std::optional<Mode> mode;
    std::size_t index;
  };
  const Case cases[] = {{{10, 20}, std::nullopt, 0}, {{10, 20}, Mode::Slice, 1}, {{10, 20}, Mode::Forward, 0},
                        {{10, 20}, Mode::Backward, 2}, {{10, 21}, std::nullopt, 3}};
  for (const Case& c : cases) EXPECT_EQ(w->findOrAddSegment(c.range, c.mode), c.index);
  ASSERT_EQ(loops.size(), 4u);
  EXPECT_EQ(loops[2].name, "3");
  EXPECT_EQ(loops[2].mode, Mode::Backward);
  EXPECT_EQ(loops[3].mode, Mode::None);
  EXPECT_EQ(w->KVLib::ModCounted::isModified(), false);  // the caller touches
}

TEST_F(WaveModel, OnlyLocalFilesDriftFromTheModel) {
  const std::string file = soxWave("drift", 1000);
  const Ref<Wave> local = wave("drift", 1000);
  EXPECT_FALSE(local->compareWithFile());
  EXPECT_TRUE(local->canReferenceFile());

  const Ref<Wave> inside = KVLib::makeRef<Wave>(KVLib::URL(std::string("lms://x/y.wav")), local->source(), &context);
  EXPECT_FALSE(inside->compareWithFile());

  // An edited file still exists and can be referred to; a deleted one cannot.
  std::ofstream(file, std::ios::app) << "tail";
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_TRUE(local->compareWithFile());
  EXPECT_TRUE(local->canReferenceFile());
  std::filesystem::remove(file);
  EXPECT_FALSE(local->canReferenceFile());

  const Ref<Wave> restored = KVLib::makeRef<Wave>(*inside);
  restored->setFromState(true);
  EXPECT_FALSE(restored->canReferenceFile());
}

TEST_F(WaveModel, CopiesShareTheDataAndMovesLeaveNothing) {
  const Ref<Wave> w = wave("copy", 1000);
  w->touch();
  const Ref<OM::RangedWaveBuffer> held = w->buffer(0, 200);
  const Ref<Wave> copy = KVLib::makeRef<Wave>(*w);
  EXPECT_EQ(copy->source(), w->source());
  EXPECT_TRUE(*copy == *w);
  EXPECT_TRUE(copy->isModified());
  EXPECT_EQ(copy->buffer(0, 200).get(), held.get());  // the same cache entries
  EXPECT_EQ(context.made, 1);
  // The model's information is the copy's own.
  copy->info().rootKey = 40;
  EXPECT_FALSE(*copy == *w);
  EXPECT_NE(w->info().rootKey, 40);

  EXPECT_THROW(Wave(KVLib::URL(), nullptr, &context), std::invalid_argument);
  EXPECT_THROW(copy->replaceData(nullptr), std::invalid_argument);
  EXPECT_EQ(copy->source(), w->source());

  Wave moved(std::move(*copy));
  EXPECT_TRUE(moved.isModified());
  EXPECT_EQ(moved.buffer(0, 200).get(), held.get());
  EXPECT_TRUE(copy->name().empty());
  EXPECT_FALSE(copy->KVLib::ModCounted::isModified());
}

// Two programs' records of one wave, as the programs would install them during their checks.
TEST_F(WaveModel, EachMapperSeesTheWaveAsItRecordedIt) {
  const Ref<Wave> w = wave("mapped", 1000);
  w->info().rootKey = 60;
  w->source()->info().rootKey = 60;
  w->markSaved();
  OM::WaveMapper a, b;
  a.waveRecord().record(*w, w->info());
  const auto modifiedFor = [&](const OM::WaveMapper& m) {
    const OM::WaveMapper::Scope scope(m);
    return w->isModified();
  };
  EXPECT_FALSE(modifiedFor(a));
  EXPECT_FALSE(modifiedFor(b));

  w->info().rootKey = 62;
  EXPECT_TRUE(modifiedFor(a));
  EXPECT_TRUE(modifiedFor(b));  // compares with the source, which still says 60
  // A saves: it records 62 and the wave's counter is marked saved.
  a.waveRecord().record(*w, w->info());
  w->markSaved();
  EXPECT_FALSE(modifiedFor(a));
  EXPECT_TRUE(modifiedFor(b));
  // A copy of A's mapper records into the same map.
  const OM::WaveMapper copyOfA(a);
  EXPECT_TRUE(copyOfA.sharesRecordWith(a));
  w->info().rootKey = 64;
  copyOfA.waveRecord().record(*w, w->info());
  EXPECT_FALSE(modifiedFor(a));
  // The scope restores what was current before it.
  {
    const OM::WaveMapper::Scope outer(b);
    { const OM::WaveMapper::Scope inner(a); EXPECT_EQ(OM::WaveMapper::current, &a); }
    EXPECT_EQ(OM::WaveMapper::current, &b);
  }
  EXPECT_EQ(OM::WaveMapper::current, nullptr);
}

TEST_F(WaveModel, ADeadWavesEntryGoesAtItsLookup) {
  OM::WaveMapper m;
  const KVPlug::Wave::DataInfo fallback;
  const Wave* address = nullptr;
  {
    const Ref<Wave> w = wave("dead", 500);
    m.waveRecord().record(*w, w->info());
    address = w.get();
    EXPECT_NE(m.waveRecord().lookup(address, &fallback), &fallback);
  }
  EXPECT_EQ(m.waveRecord().size(), 1u);
  EXPECT_EQ(m.waveRecord().lookup(address, &fallback), &fallback);
  EXPECT_EQ(m.waveRecord().size(), 0u);
  // Outside any check the fallback answers.
  EXPECT_EQ(OM::WaveMapper::referenceInfo(address, &fallback), &fallback);

  {
    const Ref<Wave> w = wave("dead", 500);
    m.waveRecord().record(*w, w->info());
  }
  m.waveRecord().purge();
  EXPECT_EQ(m.waveRecord().size(), 0u);
}

} // namespace
