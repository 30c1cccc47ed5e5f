/*
 * Checks how wave name patterns are filled in from a set of facts under two grammars, one for the
 * sampler and one for the editor. The same facts go through both, which agree on key and velocity
 * fields but differ on numbered values, counters and the base name. A field that a grammar does
 * not know stays in the text as written.
 */
#include <om/sampler/wavename.h>

#include <kvplug/midi/keytext.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using OM::WaveNameFacts;

namespace {

WaveNameFacts facts() {
  WaveNameFacts f;
  // The low corner comes first, each as key then velocity.
  f.bounds = Midi::Bounds{{58, 10}, {62, 100}};
  f.rootKey = 60;
  f.note = Midi::Note{61, 96};
  f.values = {7, 64};
  f.baseName = "Pad";
  f.sampleNumber = 12;
  f.noteNumber = 4;
  return f;
}

} // namespace

TEST(WaveNames, BothGrammarsWithAllFacts) {
  struct Case {
    const char* pattern;
    std::string sampler, editor;
  };
  const std::string c4 = Midi::keyName(60), cs4 = Midi::keyName(61), as3 = Midi::keyName(58), d4 = Midi::keyName(62);
  // The sampler counts values from 1 and the editor from 0, so {1} gives 007 in one and 064 in the
  // other. An editor index past the end gives nothing.
  const Case cases[] = {
      {"New Sample {R}", "New Sample " + c4, "New Sample " + c4},
      {"{n}-{S}", "004-012", "{n}-{S}"},
      {"{L}..{h} {v}..{W}", as3 + ".." + d4 + " 010..100", as3 + ".." + d4 + " 010..100"},
      {"{K}", cs4, cs4},
      {"{1}/{2}", "007/064", "064/"},
      {"{0}{12}", "{0}{12}", "007"},
      {"{B}_{b}", "{B}_{b}", "Pad_Pad"},
      {"{x} {} {R", "{x} {} {R", "{x} {} {R"},
      {"{{R}}", "{" + c4 + "}", "{" + c4 + "}"},
  };
  const WaveNameFacts f = facts();
  for (const auto& c : cases) {
    EXPECT_EQ(OM::formatWaveName(c.pattern, f), c.sampler) << c.pattern;
    EXPECT_EQ(OM::formatEditorWaveName(c.pattern, f), c.editor) << c.pattern;
  }
}

TEST(WaveNames, MissingFactsAndKeyDisplay) {
  WaveNameFacts none;
  none.sampleNumber = 1;
  none.noteNumber = 1;
  EXPECT_EQ(OM::formatWaveName("{n}-{s}", none), "001-001");
  EXPECT_EQ(OM::formatWaveName("{V}..{W}", none), "000..127");
  EXPECT_EQ(OM::formatWaveName("[{R}]", none), "[]");
  EXPECT_EQ(OM::formatWaveName("[{1}]", none), "[]");
  EXPECT_EQ(OM::formatWaveName("{K}", none), Midi::keyName(0));
  // Three digits are a minimum width, not a limit.
  none.sampleNumber = 1234;
  EXPECT_EQ(OM::formatWaveName("{S}", none), "1234");

  WaveNameFacts rooted;
  rooted.rootKey = 60;
  {
    // The display setting lasts until the closing brace.
    KVPlug::KeyDisplayScope numbers(0, true);
    EXPECT_EQ(OM::formatWaveName("New Sample {R}", rooted), "New Sample 060");
  }
  {
    KVPlug::KeyDisplayScope octave(1, false);
    EXPECT_EQ(OM::formatWaveName("{R}", rooted), Midi::keyName(60, 1));
  }
  EXPECT_EQ(OM::formatWaveName("{R}", rooted), Midi::keyName(60));

  try {
    // The index is too large for an unsigned long, and the exception reaches the caller.
    OM::formatEditorWaveName("{99999999999999999999999}", none);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()), "stoul");
  }
}
