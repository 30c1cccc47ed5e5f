// The token tools' option records: which fields tell a stored preset apart, and the two sets of
// defaults (a new record's, and what a preset without the keys reads as).
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>

#include "presettest.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>

using namespace OM;
using TA = AutoMapperOptions::TokenAction;
using MA = MatrixGenOptions::TokenAction;

namespace {

// The section is there but holds no keys, so each field shows what the reader falls back to.
template <typename T>
T readEmpty(const KVPlug::DataAdaptor& adaptor) {
  return std::any_cast<T>(KVTest::readPresetBytes(adaptor, "[Global]\n").payload);
}

} // namespace

// Only the actions and useWaveRoot decide whether a record still matches a stored preset. Changing
// another switch leaves the two equal, so equality alone cannot prove that those switches were
// stored.
TEST(ToolOptions, AutoMapperEqualityLooksAtTheActionsAndTheRootSwitchOnly) {
  struct Case {
    const char* field;
    std::function<void(AutoMapperOptions&)> change;
    bool equal;
  };
  // equal is the expected result after the change. The second row appends an Ignore, which does
  // nothing as an action but still makes the list longer and so the records different.
  const Case cases[] = {
      {"an action", [](AutoMapperOptions& o) { o.tokenActions[1] = TA::SetHighVel; }, false},
      {"one action more", [](AutoMapperOptions& o) { o.tokenActions.push_back(TA::Ignore); }, false},
      {"UseWaveRoot", [](AutoMapperOptions& o) { o.useWaveRoot = !o.useWaveRoot; }, false},
      {"DetectMIDINoteNames", [](AutoMapperOptions& o) { o.detectMidiNoteNames = !o.detectMidiNoteNames; }, true},
      {"RemoveOverlaps", [](AutoMapperOptions& o) { o.removeOverlaps = !o.removeOverlaps; }, true},
      {"FillKeyRange", [](AutoMapperOptions& o) { o.fillKeyRange = !o.fillKeyRange; }, true},
      {"NameTokenSeparator", [](AutoMapperOptions& o) { o.separator = NameTokenSeparator::None; }, true},
  };
  AutoMapperOptions base;
  // Two actions are needed because the first row writes to tokenActions[1].
  base.tokenActions = {TA::SetName, TA::SetLowKey};
  for (const Case& c : cases) {
    // A fresh copy for each row keeps the changes from adding up, so a result belongs to the one
    // field named in the message.
    AutoMapperOptions other = base;
    c.change(other);
    EXPECT_EQ(other == base, c.equal) << c.field;
    // Checked beside == so that the two operators cannot drift apart.
    EXPECT_EQ(other != base, !c.equal) << c.field;
  }
}

// Unlike the AutoMapper's record, this one counts detectMidiNoteNames as part of the preset; the
// separator is left out in both.
TEST(ToolOptions, MatrixGeneratorEqualityLeavesOutTheSeparator) {
  struct Case {
    const char* field;
    std::function<void(MatrixGenOptions&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"an action", [](MatrixGenOptions& o) { o.tokenActions[0] = MA::YAxis; }, false},
      {"one action fewer", [](MatrixGenOptions& o) { o.tokenActions.pop_back(); }, false},
      {"UseTemplateMatrix", [](MatrixGenOptions& o) { o.useTemplateMatrix = !o.useTemplateMatrix; }, false},
      {"DetectMIDINoteNames", [](MatrixGenOptions& o) { o.detectMidiNoteNames = !o.detectMidiNoteNames; }, false},
      {"NameTokenSeparator", [](MatrixGenOptions& o) { o.separator = NameTokenSeparator::Dash; }, true},
  };
  MatrixGenOptions base;
  // The rows index the first action and remove the last, so the list must not be empty. Removing
  // one leaves Matrix alone, which differs by length.
  base.tokenActions = {MA::Matrix, MA::XAxis};
  for (const Case& c : cases) {
    MatrixGenOptions other = base;
    c.change(other);
    EXPECT_EQ(other == base, c.equal) << c.field;
    EXPECT_EQ(other != base, !c.equal) << c.field;
  }
}

// A new record and a preset without keys differ in three switches; every other field agrees.
TEST(ToolOptions, NewRecordsAndKeylessPresetsHaveTheirOwnDefaults) {
  // The two bools hold the values expected to differ between the sources. The fields on which both
  // sources agree are checked against constants in the loop, so a default that changes for only
  // one of them fails with that source's name.
  struct AutoCase {
    const char* source;
    AutoMapperOptions options;
    bool useWaveRoot, fillKeyRange;
  };
  // The expected values follow the members' order: a new record has useWaveRoot on and
  // fillKeyRange off, and a preset without keys has them the other way round.
  const AutoCase autoCases[] = {
      {"new record", AutoMapperOptions{}, true, false},
      {"keyless preset", readEmpty<AutoMapperOptions>(autoMapperPresetAdaptor()), false, true},
  };
  for (const AutoCase& c : autoCases) {
    EXPECT_TRUE(c.options.tokenActions.empty()) << c.source;
    EXPECT_EQ(c.options.useWaveRoot, c.useWaveRoot) << c.source;
    EXPECT_TRUE(c.options.detectMidiNoteNames) << c.source;
    EXPECT_TRUE(c.options.removeOverlaps) << c.source;
    EXPECT_EQ(c.options.fillKeyRange, c.fillKeyRange) << c.source;
    EXPECT_EQ(c.options.separator, NameTokenSeparator::Space) << c.source;
  }

  // Here one switch differs: useTemplateMatrix is off in a new record and on in a preset without
  // the key.
  struct MatrixCase {
    const char* source;
    MatrixGenOptions options;
    bool useTemplateMatrix;
  };
  const MatrixCase matrixCases[] = {
      {"new record", MatrixGenOptions{}, false},
      {"keyless preset", readEmpty<MatrixGenOptions>(matrixGenPresetAdaptor()), true},
  };
  for (const MatrixCase& c : matrixCases) {
    EXPECT_TRUE(c.options.tokenActions.empty()) << c.source;
    EXPECT_EQ(c.options.useTemplateMatrix, c.useTemplateMatrix) << c.source;
    EXPECT_TRUE(c.options.detectMidiNoteNames) << c.source;
    EXPECT_EQ(c.options.separator, NameTokenSeparator::Space) << c.source;
  }
  // So a new record is not the keyless preset: the preset store tells them apart.
  EXPECT_NE(AutoMapperOptions{}, readEmpty<AutoMapperOptions>(autoMapperPresetAdaptor()));
  // useTemplateMatrix alone makes these two unequal. For the AutoMapper it is useWaveRoot, since
  // fillKeyRange differs as well but takes no part in equality.
  EXPECT_NE(MatrixGenOptions{}, readEmpty<MatrixGenOptions>(matrixGenPresetAdaptor()));
}
