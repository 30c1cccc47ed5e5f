// The settings page without its window: its rows and their labels in order, undoable settings
// edits that restore every setting, the bank-bound rows whose settings follow the bank, and the
// key rows repainted when the octave offset moves.
#include <om/ui/core/settingspage.h>


#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <kvplug/core/exceptions.h>

#include "editortest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace EditorTest;
using OM::Ui::SettingsPage;

// The page is driven here through its row models alone, and the tests compare the settings, the
// bank, the undo queue and the repaint calls after each change. This list fixes the order of the
// rows. It counts from 0 while page.row() counts from 1, so labels[20] is row 21. The tests also
// use 21, 22, 34, 42 and 51 as plain row numbers, so a row inserted earlier in the list means
// changing those as well.
const std::vector<std::string> labels = {
    "Enable legacy VST3 id plugin (requires host restart/rescan)",
    "Save all waves in FXB",
    "Save waves in Project",
    "Show load / store progress window",
    "Preview waves in file dialogs",
    "Auto play waves in file dialog",
    "Preview programs in file dialogs",
    "Auto play waves in file browser",
    "Copy content on bank save",
    "Copy content on performance save",
    "Copy content on program save",
    "Copy content on matrix save",
    "Use places when saving files",
    "Sample folder naming",
    "Use program tag for LMS bulk export",
    "Load output configuration from bank",
    "Auto create sound items on new / clear",
    "Keyboard range for mapping non - pitched sounds",
    "Force fixed keyboard mapping(bypass wave pitch)",
    "Enable key range / velocity partitioning when doing velocity layer mapping",
    "Default sampler automapping low key",
    "Default sampler automapping high key",
    "New samples format",
    "Force sample type on saving dependent waves",
    "MIDI note display octave offset",
    "MIDI notes display as numbers",
    "MIDI velocity response curve",
    "Enable MTS-ESP micro tuning support (requires active master plug-in)",
    "MIDI program change mode",
    "Use bank select",
    "Show program / performance numbers",
    "Report MIDI note names to host",
    "Enable 14-bit MIDI CC LSB support (0-31)",
    "Load existing performances",
    "Load existing programs",
    "Load existing wave matrices",
    "Load existing waves",
    "Ignore loop repeat count in wave file (useful for broken files)",
    "Replace wave when dragging into sample list",
    "Trim waves at loop end on multi sample export",
    "Place wave peak files in alternate cache path",
    "Alternate wave peak cache path",
    "UI size",
    "UI skin",
    "Cache plug-in UI when closed (uses more memory)",
    "Check for updates on startup",
    "Enable tooltips",
    "Use alternative group/slot palette",
    "Alternate group/slot palette",
    "Knob mode",
    "Max undo queue size",
    "MIDI edit of key / velocity fields",
    "Default quality mode",
    "Offline rendering quality",
    "DFD buffer size",
    "Number of processing threads",
    "Max voices",
};

// The exception handler is a plain function pointer made from a lambda without captures, so it
// cannot reach a test's local variables. The messages are therefore kept in a static list that the
// test clears itself.
std::vector<std::string>& captured() {
  static std::vector<std::string> messages;
  return messages;
}

class SettingsPageTest : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  OM::Settings& settings() { return editor().settings(); }
  // Only for rows with a number model. The reference cast throws std::bad_cast for another kind of
  // model, and rows of the list kinds have no model to dereference.
  KVUi::NumberModel& number(SettingsPage& page, std::size_t row) {
    return dynamic_cast<KVUi::NumberModel&>(*page.row(row).model);
  }
};

TEST_F(SettingsPageTest, HasItsRowsInOrderWithTheirLabels) {
  SettingsPage page(editor());
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same i.
  ASSERT_EQ(page.rows().size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(page.rows()[i].label, labels[i]) << "row " << i + 1;
    // Depends on the order of the Kind enumerators: Curve and those after it are rows without a
    // model. A new kind with a model must be placed before Curve.
    const bool list = page.rows()[i].kind >= SettingsPage::Kind::Curve;
    EXPECT_EQ(page.rows()[i].model == nullptr, list) << "row " << i + 1;
  }
  EXPECT_EQ(page.row(21).kind, SettingsPage::Kind::Key);
  EXPECT_EQ(page.row(42).kind, SettingsPage::Kind::Text);
}

TEST_F(SettingsPageTest, AnEditIsOneUndoStepThatRestoresEverySetting) {
  SettingsPage page(editor());
  // A copy of the plain settings values, which later edits to the live object cannot touch.
  const OM::SettingsBase before = settings();
  const std::size_t steps = editor().undoQueue().size();
  {
    // The step is pushed when this object goes out of scope, which is why the edit has its own
    // block and the queue is counted after it.
    Editor::Edit edit(editor(), State::Settings);
    number(page, 51).setNumber(7);                                 // undo queue size
    page.row(34).model->setValue(KVUi::Value(std::string("No")));  // load existing performances
    // Written straight to the field, past every model, to show that the undo step holds the whole
    // settings and not just the rows that were used.
    settings().skin = "other.skin";                                // any setting, not only the page's
  }
  const OM::SettingsBase after = settings();
  // Without a real difference the undo and redo checks below would pass for nothing.
  ASSERT_FALSE(after == before);
  EXPECT_EQ(editor().undoQueue().size(), steps + 1);
  Recorder events(editor());
  editor().undo();
  EXPECT_TRUE(static_cast<const OM::SettingsBase&>(settings()) == before);
  EXPECT_EQ(number(page, 51).number(), before.undoQueueSize) << "the models re-read on the undo's event";
  // The undo may announce more than the settings change, so the event is searched for and the list
  // is not compared as a whole.
  const auto seen = events.take();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "EDITCHNG 32"), seen.end());
  editor().redo();
  EXPECT_TRUE(static_cast<const OM::SettingsBase&>(settings()) == after);

  { Editor::Edit edit(editor(), State::Settings); }  // nothing changed: no step
  EXPECT_EQ(editor().undoQueue().size(), steps + 1);
}

TEST_F(SettingsPageTest, TheBankBoundRowsEditTheBankAndTheSettingsFollow) {
  SettingsPage page(editor());
  OM::Bank& bank = plugin->editedBank();
  // Bank and settings are first brought to the same values, so that each difference seen later
  // comes from the row just edited.
  bank.programChangeMode = OM::ProgChangeMode::Performance;
  bank.useBankSelect = false;
  editor().notifyChanged();
  settings().programChangeMode = OM::ProgChangeMode::Performance;
  settings().useBankSelect = false;

  page.row(SettingsPage::programChangeRow).model->setValue(KVUi::Value(std::string("Off")));
  EXPECT_EQ(bank.programChangeMode, OM::ProgChangeMode::Off);
  EXPECT_EQ(settings().programChangeMode, OM::ProgChangeMode::Off);
  number(page, SettingsPage::bankSelectRow).setNumber(1);
  EXPECT_TRUE(bank.useBankSelect);
  EXPECT_TRUE(settings().useBankSelect);

  // Written to the bank directly, so the settings catch up only through the change event that
  // follows.
  bank.programChangeMode = OM::ProgChangeMode::Program;  // a bank load, say
  editor().notifyChanged();
  EXPECT_EQ(settings().programChangeMode, OM::ProgChangeMode::Program);
}

TEST_F(SettingsPageTest, TheOctaveOffsetRepaintsTheKeyRows) {
  SettingsPage page(editor());
  std::vector<std::size_t> repainted;
  page.repaintRow = [&](std::size_t row) { repainted.push_back(row); };
  // Sets a known offset and then drops any repaint this caused, so that only the edits below are
  // counted.
  settings().octaveOffset = 0;
  editor().notifyChanged();
  repainted.clear();
  number(page, SettingsPage::octaveOffsetRow).setNumber(2);
  // The two automapping key rows show note names, and those names shift with the octave offset
  // although the stored keys do not change.
  EXPECT_EQ(repainted, (std::vector<std::size_t>{21, 22}));
  // Storing the same offset again is no change and must not repaint.
  number(page, SettingsPage::octaveOffsetRow).setNumber(2);
  EXPECT_EQ(repainted.size(), 2u);
}

TEST_F(SettingsPageTest, APaletteFileIsOneUndoableEditAndAFailingOneIsReported) {
  SettingsPage page(editor());
  // Holds the handler that was installed before and puts it back on destruction, so later tests
  // get it back even if this one leaves early.
  struct Handler {
    KVPlug::ExceptionHandler old;
    ~Handler() { KVPlug::setExceptionHandler(old); }
  } restore{KVPlug::setExceptionHandler(+[](const std::string&, const std::string& message) {
    captured().push_back(message);
  })};
  const std::string good = dir.string() + "/good.pal", bad = dir.string() + "/bad.pal";
  std::ofstream(good) << "#112233\n  #80FFEEDD \n";
  // The first line is valid, so the failure comes only after one colour was read. The stored
  // palette must not end up half replaced.
  std::ofstream(bad) << "#112233\nred\n";
  const std::size_t steps = editor().undoQueue().size();
  page.choosePalette(good);
  EXPECT_EQ(settings().groupPalette.file, good);
  // Six digits give an opaque colour, so #112233 becomes 0xFF112233, while eight digits bring
  // their own alpha first. Blanks around a colour are ignored.
  EXPECT_EQ(settings().groupPalette.colours, (std::vector<std::uint32_t>{0xFF112233u, 0x80FFEEDDu}));
  EXPECT_EQ(editor().undoQueue().size(), steps + 1);
  // Three ways to fail: a malformed line, a missing file and a directory. Each must be reported
  // once and leave the good palette in place.
  for (const std::string& failing : {bad, dir.string() + "/missing.pal", dir.string()}) {
    captured().clear();
    page.choosePalette(failing);
    EXPECT_EQ(settings().groupPalette.file, good) << failing;
    EXPECT_EQ(settings().groupPalette.colours.size(), 2u) << failing;
    EXPECT_EQ(captured().size(), 1u) << failing;
  }
  // The last failing path was the directory itself, so the message must name the path that could
  // not be used.
  EXPECT_NE(captured().back().find(dir.string()), std::string::npos);
  EXPECT_EQ(editor().undoQueue().size(), steps + 1) << "a failed choice is no step";
}

} // namespace
