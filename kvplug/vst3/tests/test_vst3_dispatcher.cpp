// The VST3 object in this process, over instruments the module's test instrument cannot stand in
// for: program lists of other lengths, and a state writer that never looks at its stream, so
// that only the wrapper can see a host stream refuse the bytes.
#include "vst3host.h"

#include <kvplug/testing/sinesynth.h>
#include <kvplug/vst3/dispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

using namespace KVTest::Vst3;
using KVPlug::VST3::VST3Dispatcher;

namespace {

// The test instrument with `count` programs.
class Programs final : public KVTest::SineSynth {
public:
  explicit Programs(int count) : m_count(count) {}
  int numPrograms() override { return m_count; }
  void setProgram(int index) override {
    if (index >= 0 && index < m_count) m_current = index;
  }
  int program() override { return m_current; }

private:
  int m_count;
  int m_current = 0;
};

// Writes its state and answers success whatever became of it, as a plug-in that trusts its
// stream does; the last bytes stay in the stream's buffer until the wrapper flushes it.
class TrustingWriter final : public KVTest::SineSynth {
public:
  explicit TrustingWriter(std::string state) : m_state(std::move(state)) {}
  bool saveState(std::ostream& out, const std::string&) override {
    out.write(m_state.data(), std::streamsize(m_state.size()));
    return true;
  }

private:
  std::string m_state;
};

// One counted reference to an object made in this process.
struct Object {
  explicit Object(KVLib::Ref<KVPlug::AudioPlugin> plugin) : d(new VST3Dispatcher(std::move(plugin), nullptr)) {
    d->addRef();
  }
  ~Object() { d->release(); }
  VST3Dispatcher* operator->() const { return d; }
  ParamID programId() const { return ParamID(d->pluginParameters() + d->midiParameters()); }
  VST3Dispatcher* d;
};

// Takes at most `chunk` bytes a call; past `limit` bytes it takes none, answering `refusal`.
struct StingyStream : MemoryStream {
  int64 chunk = 1 << 30;
  int64 limit = -1;
  tresult refusal = kResultFalse;
  tresult write(void* buffer, int32 n, int32* written) override {
    int64 k = std::min<int64>(n, chunk);
    if (limit >= 0) k = std::max<int64>(0, std::min<int64>(k, limit - pos));
    if (pos + k > int64(data.size())) data.resize(std::size_t(pos + k));
    if (k > 0) std::memcpy(data.data() + pos, buffer, std::size_t(k));
    pos += k;
    if (written) *written = int32(k);
    return k > 0 || n == 0 ? kResultOk : refusal;
  }
};

} // namespace

// Every program survives normalising and back; between two programs' points the nearer one
// wins (x × count + 0.5, truncated), and values outside 0..1 are held at the ends.
TEST(Vst3Programs, NormalisedValuesChooseTheNearestProgram) {
  for (int count : {3, 7, 128}) {
    SCOPED_TRACE(count);
    auto plugin = KVLib::makeRef<Programs>(count);
    Object o(plugin);
    const ParamID id = o.programId();
    ParameterInfo info{};
    ASSERT_EQ(o->getParameterInfo(int32(id), info), kResultOk);
    EXPECT_EQ(info.flags, ParameterInfo::kIsProgramChange);
    EXPECT_EQ(info.stepCount, count);
    for (int k = 0; k < count; ++k) {
      const ParamValue x = o->plainParamToNormalized(id, k);
      EXPECT_DOUBLE_EQ(x, double(k) / count) << k;
      EXPECT_EQ(o->normalizedParamToPlain(id, x), k);
      ASSERT_EQ(o->setParamNormalized(id, x), kResultOk);
      EXPECT_EQ(plugin->program(), k);
      EXPECT_DOUBLE_EQ(o->getParamNormalized(id), x);
    }
  }
  const struct {
    int count;
    double x;
    int program;
  } cases[] = {
      {3, 0.5, 2},   {3, 0.2, 1},   {3, 0.1, 0},  {3, 0.4, 1},          {3, 0.6, 2},
      {7, 0.5, 4},   {7, 0.22, 2},  {7, 0.2, 1},  {128, 64.75 / 128, 65}, {128, 64.25 / 128, 64},
      {3, -0.5, 0},  {3, 2.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " programs at " + std::to_string(c.x));
    Object o(KVLib::makeRef<Programs>(c.count));
    EXPECT_EQ(o->normalizedParamToPlain(o.programId(), c.x), c.program);
  }
  // A channel program is normalised over the plug-in's program count too.
  auto plugin = KVLib::makeRef<Programs>(3);
  Object o(plugin);
  ASSERT_EQ(o->setParamNormalized(o.programId() + 1, 0.5), kResultOk);
  EXPECT_EQ(plugin->unitProgram(0), 2);
}

// A host stream that takes fewer bytes than it is given fails the save, whichever write it
// refuses, the wrapper's last flush included; one that takes them in small pieces does not.
TEST(Vst3State, AStreamThatWritesLessFailsTheSave) {
  std::string state(10000, '\0');
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = char(i * 7 + 3);
  const struct {
    const char* what;
    int64 chunk, limit;
    tresult refusal, result;
  } cases[] = {
      {"takes everything", 1 << 30, -1, kResultFalse, kResultOk},
      {"takes 1000 bytes a call", 1000, -1, kResultFalse, kResultOk},
      {"takes one byte a call", 1, -1, kResultFalse, kResultOk},
      {"refuses the first write", 1 << 30, 0, kResultFalse, kResultFalse},
      {"refuses half way", 1 << 30, 5000, kResultFalse, kResultFalse},
      {"refuses only the last flush", 1 << 30, 9999, kResultFalse, kResultFalse},
      {"answers success over nothing written", 1 << 30, 9999, kResultOk, kResultFalse},
      {"refuses the last flush in pieces", 700, 9999, kResultFalse, kResultFalse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Object o(KVLib::makeRef<TrustingWriter>(state));
    StingyStream stream;
    stream.chunk = c.chunk;
    stream.limit = c.limit;
    stream.refusal = c.refusal;
    EXPECT_EQ(o->getState(&stream), c.result);
    EXPECT_EQ(stream.count, 0) << "the stream's reference went back";
    if (c.result == kResultOk) {
      EXPECT_EQ(std::string(stream.data.begin(), stream.data.end()), state);
    }
  }
}
