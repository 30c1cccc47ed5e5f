// The AAX module through mock hosts: its exports, the description of its plug-in, the effect
// parameters object with its bypass, chunk and custom data, rendering with transport and MIDI,
// the editor and string objects, and a throwing instrument.
#include "aaxhost.h"

#include "../../tests/hosttest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace KVTest::Aax;

namespace {

std::string run(const std::string& command) { return HostTest::output(command); }

// The pointers refer to the sample storage of channels, so neither the vectors nor their sizes may
// change afterwards. A nonzero fill lets a test tell silence that was written from samples that
// were never touched.
struct Outputs {
  std::vector<std::vector<float>> channels;
  std::vector<float*> ptrs;
  explicit Outputs(int frames, float fill = 0) : channels(4, std::vector<float>(std::size_t(frames), fill)) {
    for (auto& c : channels) ptrs.push_back(c.data());
  }
};

} // namespace

TEST(AaxModule, ExportsExactlyTheSevenAcfFunctions) {
  // The third column of nm is the symbol name, and sorting makes the order predictable. The whole
  // list is compared, so an extra export fails just as a missing one does.
  const std::string symbols = run("nm -D --defined-only '" + std::string(KV_AAX_TEST_MODULE) + "' | awk '{print $3}' | sort");
  EXPECT_EQ(symbols,
            "ACFCanUnloadNow\nACFGetClassFactory\nACFGetSDKVersion\nACFRegisterComponent\nACFRegisterPlugin\n"
            "ACFShutdown\nACFStartup\n");
  // Starts as a non-null dummy so that the later check proves the export cleared it.
  IACFUnknown* out = reinterpret_cast<IACFUnknown*>(1);
  EXPECT_EQ(module().get<ACFRESULT (*)(IACFUnknown*, const acfUID*, const acfUID*, IACFUnknown**)>("ACFGetClassFactory")(
                nullptr, nullptr, nullptr, &out),
            -20009);
  EXPECT_EQ(out, nullptr);
  std::uint64_t version = 0;
  EXPECT_EQ(module().get<ACFRESULT (*)(std::uint64_t*)>("ACFGetSDKVersion")(&version), 0);
  EXPECT_EQ(version, 0x00000204013449EAull);
  EXPECT_EQ(module().get<ACFRESULT (*)(IACFUnknown*)>("ACFCanUnloadNow")(nullptr), 0);
}

TEST(AaxModule, DescribesThePlugIn) {
  Registered r;
  ASSERT_EQ(r.answer, 0);
  EXPECT_NE(r.result, nullptr);
  const Log& log = r.host.log;
  // Matches whole lines, numbers included, but not their order.
  const auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  for (const char* line : {"category 2048", "private data 6 8 0", "buffer length 5", "audio in 0", "audio out 1", "clock 2",
                           "midi node 4 3 Transport 65535", "property 51 = 65538", "property 52 = 65538",
                           "property 60 = 1", "property 308 = 1", "property 304 = 0", "process proc with properties",
                           "component", "proc 0"})
    EXPECT_TRUE(has(line)) << line;
  // The second output bus is an auxiliary stem; the MIDI input is named after the plug-in.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("aux output 0 65538 ", 0) == 0; }), 1);
  // The middle of the line is the plug-in's name, so only the beginning and the end are compared.
  // rfind with position 0 is a test for a prefix.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& s) { return s.rfind("midi node 3 0 ", 0) == 0 && s.find(" MIDI In 65535") != std::string::npos; }),
            1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("effect ", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("package ", 0) == 0; }), 2);

  // A failing host call ends the registration with its code.
  DefinitionHost failing;
  failing.failPropertyMap = -12345;
  IACFUnknown* out = nullptr;
  EXPECT_EQ(module().get<RegisterFn>("ACFRegisterPlugin")(&failing, &out), -12345);
  // CreateComponent adds one reference for each request, so a count of 0 means that each one taken
  // was given back despite the early exit.
  EXPECT_EQ(failing.effect.refs, 0) << "what was made is released";
}

TEST(AaxParameters, IdentifiersBypassAndTexts) {
  Instance in;
  std::int32_t n = 0;
  ASSERT_EQ(in.p->GetNumberOfParameters(&n), 0);
  EXPECT_EQ(n, 3);  // two host parameters and the wrapper's bypass
  AAX_String s;
  ASSERT_EQ(in.p->GetMasterBypassParameter(&s), 0);
  // The wrapper's parameter takes the identifier after the host parameters "0" and "1".
  EXPECT_STREQ(s.Get(), "2");
  double d = -1;
  ASSERT_EQ(in.p->GetParameterDefaultNormalizedValue("2", &d), 0);
  EXPECT_EQ(d, 0.0) << "the bypass starts off, and resets to off";
  // One past the last identifier and text that is no number are refused with the same code.
  EXPECT_EQ(in.p->GetParameterDefaultNormalizedValue("3", &d), -20001);
  EXPECT_EQ(in.p->GetParameterDefaultNormalizedValue("x", &d), -20001);
  // Every parameter declares as its default what a fresh instance reports.
  for (const char* id : {"0", "1", "2"}) {
    double declared = -1;
    ASSERT_EQ(in.p->GetParameterDefaultNormalizedValue(id, &declared), 0) << id;
    EXPECT_NEAR(declared, in.value(id), 1e-7) << id;
  }
  std::int32_t index = -1;
  EXPECT_EQ(in.p->GetParameterIndex("1", &index), 0);
  EXPECT_EQ(index, 1);
  // The whole text has to be a number. A parser that stopped at the first letter would accept this
  // as parameter 1.
  EXPECT_EQ(in.p->GetParameterIndex("1a", &index), -20001);
  // Valid indices are 0 to 2. A bad index has its own code, different from that of a bad
  // identifier.
  EXPECT_EQ(in.p->GetParameterIDFromIndex(3, &s), -20010);
  // Registered with the automation delegate at Initialize.
  const Log& a = in.controller.automation.log;
  EXPECT_NE(std::find(a.begin(), a.end(), "register 0"), a.end());
  EXPECT_NE(std::find(a.begin(), a.end(), "register 1"), a.end());

  ASSERT_EQ(in.p->SetParameterNormalizedValue("1", 0.25), 0);
  EXPECT_NEAR(in.value("1"), 0.25, 1e-6);
  ASSERT_EQ(in.p->GetParameterValueString("1", &s, 64), 0);
  AAX_String text(s.Get());
  double parsed = -1;
  ASSERT_EQ(in.p->GetParameterValueFromString("1", &parsed, &text), 0);
  // The tolerance is wider than for the value itself because the displayed text may round it.
  EXPECT_NEAR(parsed, 0.25, 1e-3);
  // The last argument limits the length of the text, so displays with only a few characters get
  // something that fits.
  ASSERT_EQ(in.p->GetParameterStringFromValue("1", 0.1, &s, 2), 0);
  EXPECT_LE(s.Length(), 2u);
  ASSERT_EQ(in.p->GetParameterNameOfLength("1", &s, 3), 0);
  EXPECT_LE(s.Length(), 3u);
  // Defaults come from the plug-in, and the host may not change them.
  EXPECT_EQ(in.p->SetParameterDefaultNormalizedValue("1", 0.5), -20009);
  AAX_CBoolean autom = 0;
  EXPECT_EQ(in.p->GetParameterIsAutomatable("0", &autom), 0);
  EXPECT_EQ(autom, 1);
}

TEST(AaxParameters, ChunkRoundTrip) {
  Instance a;
  std::uint32_t size = 0;
  // GetChunk is given no capacity, so this buffer has to be at least as large as the size
  // GetChunkSize reports. Enlarge it if the instrument's state outgrows 4096 bytes.
  std::vector<char> buffer(4096);
  auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(buffer.data());
  EXPECT_EQ(a.p->GetChunk(EffectsParametersImpl::chunkId, chunk), -20007) << "no GetChunkSize before";
  std::int32_t count = 0;
  a.p->GetNumberOfChunks(&count);
  if (count == 0) GTEST_SKIP() << "the instrument keeps no chunks";
  a.p->SetParameterNormalizedValue("1", 0.8);
  // Asking for the size also prepares the data that the next GetChunk hands over, so the two calls
  // go in pairs.
  ASSERT_EQ(a.p->GetChunkSize(EffectsParametersImpl::chunkId, &size), 0);
  ASSERT_GT(size, 0u);
  ASSERT_EQ(a.p->GetChunk(EffectsParametersImpl::chunkId, chunk), 0);
  EXPECT_EQ(std::uint32_t(chunk->fSize), size);
  // The buffer is still loaded into the second instance below, so the refused call must leave its
  // contents alone.
  EXPECT_EQ(a.p->GetChunk(EffectsParametersImpl::chunkId, chunk), -20007) << "the cache is used once";
  Instance b;
  EXPECT_EQ(b.p->SetChunk(fourChars("XXXX"), chunk), -20007);
  // Shows that the chunk with the wrong identifier changed nothing, and that the value found after
  // the proper load really came from the chunk.
  EXPECT_NE(b.value("1"), a.value("1"));
  ASSERT_EQ(b.p->SetChunk(EffectsParametersImpl::chunkId, chunk), 0);
  EXPECT_NEAR(b.value("1"), 0.8, 1e-6);
}

TEST(AaxRender, TransportMidiAndBypass) {
  Instance in;
  MidiNode midi, transport;
  AAX_CMidiPacket on{};
  on.mLength = 3;
  // A note-on for key 69, which is A at 440 Hz, at full velocity.
  on.mData[0] = 0x90, on.mData[1] = 69, on.mData[2] = 127;
  midi.in.push_back(on);
  std::int32_t frames = 2400;
  Outputs out(frames);
  RenderContext ctx{};
  ctx.outputs = out.ptrs.data();
  ctx.midiIn = &midi;
  ctx.transport = &transport;
  ctx.bufferLength = &frames;
  // Field 6 is the index and 8 bytes the size described as private data at registration. The call
  // fills in the pointer through which rendering finds its instance.
  in.p->ResetFieldData(6, &ctx.privateData, sizeof ctx.privateData);
  ASSERT_NE(ctx.privateData, nullptr);
  RenderContext* list[] = {&ctx};
  // The contexts are passed as a range of pointers, from the first to one past the last, here just
  // one.
  in.reg.render()(list, list + 1);
  int crossings = 0;
  for (std::size_t i = 1; i < out.channels[0].size(); ++i) crossings += (out.channels[0][i - 1] < 0) != (out.channels[0][i] < 0);
  // Two sign changes make a cycle, and 2400 frames at 48000 Hz last 0.05 s. A 440 Hz tone gives
  // about 44 changes: 44 / 2 / 0.05 = 440. The tolerance allows 42 to 46.
  EXPECT_NEAR(crossings / 2.0 / (2400.0 / 48000), 440.0, 25.0);
  // The instrument's MIDI output goes to the MIDI node while rendering.
  EXPECT_FALSE(midi.posted.empty());

  // With the bypass on the host's outputs are silent, whatever they held.
  in.p->SetParameterNormalizedValue("2", 1.0);
  Outputs stale(frames, 0.5f);
  ctx.outputs = stale.ptrs.data();
  // The mock node would otherwise deliver the same note again on the next render.
  midi.in.clear();
  in.reg.render()(list, list + 1);
  for (const auto& c : stale.channels) EXPECT_EQ(*std::max_element(c.begin(), c.end()), 0.0f);

  // A block beyond the maximum renders whole, in pieces.
  in.p->SetParameterNormalizedValue("2", 0.0);
  std::int32_t big = 5000;
  Outputs large(big);
  ctx.outputs = large.ptrs.data();
  ctx.bufferLength = &big;
  midi.in.push_back(on);
  in.reg.render()(list, list + 1);
  float tail = 0;
  // Looks only at the last 500 of the 5000 frames. The buffers start at zero, so a render that
  // stopped early would leave this peak at 0.
  for (std::size_t i = 4500; i < 5000; ++i) tail = std::max(tail, std::fabs(large.channels[0][i]));
  EXPECT_GT(tail, 0.01f);
}

TEST(AaxGui, RelaysToTheParametersObject) {
  Instance in;
  // The editor procedure is optional, and createGui() would throw without it.
  IACFUnknown* made = in.reg.host.effect.procs.count(1) ? in.reg.createGui()() : nullptr;
  if (!made) GTEST_SKIP() << "the descriptor has no editor";
  void* g = nullptr;
  ASSERT_EQ(made->QueryInterface(IID::EffectGUI, &g), 0);
  auto* gui = static_cast<AAX_IACFEffectGUI*>(g);
  AAX_Point size{};
  EXPECT_EQ(gui->GetViewSize(&size), -20004) << "nothing to ask before Initialize";
  ASSERT_EQ(gui->Initialize(in.p), 0);
  // Unknown notifications are accepted and ignored, not reported as errors.
  EXPECT_EQ(gui->NotificationReceived(fourChars("XXXX"), nullptr, 0), 0);
  AAX_Point maximum{300, 400};
  EXPECT_EQ(gui->NotificationReceived(NotificationWindowSize, &maximum, sizeof maximum), 0);
  // Called twice because taking the container away must also work when none is set.
  EXPECT_EQ(gui->SetViewContainer(nullptr), 0);
  EXPECT_EQ(gui->SetViewContainer(nullptr), 0);
  std::uint32_t written = 0;
  EXPECT_EQ(in.p->GetCustomData(EffectsParametersImpl::viewSizeData, 4, &size, &written), -20009);
  EXPECT_EQ(gui->Draw(nullptr), -20009);
  // Done by hand before the instance is destroyed, because the editor was initialised with its
  // parameters object.
  gui->Uninitialize();
  gui->Release();
}

TEST(AaxString, TextAndLengths) {
  AAX_String s;
  s.Set("abc");
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_STREQ(s.Get(), "abc");
  EXPECT_EQ(s.MaxLength(), 0xFFFFFFFEu);
  AAX_String t;
  // The cast selects assignment from the interface type instead of the ordinary copy between two
  // AAX_String objects.
  t = static_cast<const AAX_IString&>(s);
  EXPECT_STREQ(t.Get(), "abc");
}

TEST(AaxGuard, AThrowingInstrumentAnswersCodes) {
  ::setenv("KV_TESTSYNTH_THROW", "saveState,loadState,parameterText", 1);
  // The variable is set only around this constructor, so the instrument must pick up its list of
  // throwing calls by the time it is ready. The second instance below is made without it.
  Instance in;
  ::unsetenv("KV_TESTSYNTH_THROW");
  std::int32_t chunks = 0;
  in.p->GetNumberOfChunks(&chunks);
  std::uint32_t size = 0;
  if (chunks) {
    EXPECT_EQ(in.p->GetChunkSize(EffectsParametersImpl::chunkId, &size), -20026);
  }
  AAX_String s;
  // The exception must not cross into the host. It is turned into a code, and which code depends
  // on the call: the chunk size above has its own.
  EXPECT_EQ(in.p->GetParameterValueString("0", &s, 32), ACF_E_UNEXPECTED);
  EXPECT_EQ(in.p->GetParameterValueString("0", nullptr, 32), -20004);
  // A failing host sample rate answers its code from Initialize.
  Instance late(false);
  // Has to be set before Initialize, which is why the instance was made without it. The destructor
  // still calls Uninitialize afterwards, so that must also work after a failed Initialize.
  late.controller.failRate = -777;
  EXPECT_EQ(late.p->Initialize(&late.controller), -777);
}
