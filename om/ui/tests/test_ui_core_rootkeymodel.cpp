// The matrix cells' root key with its override mark: the value's text ("*" after the key while
// overridden) and equality (the mark not compared), typed text read back with or without the
// mark, and the cell root control (a MidiEditor over the model) gaining and losing the "*" as the
// lead cell's tuning leaves and returns to its wave's, also while the key stays the same.
#include "paneltest.h"

#include <om/ui/core/product.h>
#include <om/ui/core/rootkeymodel.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/matrix/matrixmodels.h>
#include <om/ui/widgets/midieditor.h>

#include <kvplug/midi/keytext.h>
#include <kvui/components/frame.h>
#include <kvplug/param/miditext.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

using namespace EditorTest;
using OM::Ui::RootKeyOverride;
using Cell = OM::Ui::CellSelection::Cell;

namespace {

std::string shown(RootKeyOverride v, bool numbers) {
  KVPlug::KeyDisplayScope scope(0, numbers);
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string noteName(std::int8_t key) {
  KVPlug::KeyDisplayScope scope(0, false);
  std::ostringstream out;
  KVPlug::RootKeyTraits::write(out, key);
  return out.str();
}

TEST(RootKeyOverrideText, TheMarkFollowsTheKeyAndTakesNoPartInEquality) {
  struct Case {
    int key;
    bool overridden, numbers;
    std::string text;
  } cases[] = {{60, false, true, "60"},
               {60, true, true, "60*"},
               {0, true, true, "0*"},
               {127, false, true, "127"},
               {-1, false, true, ""},
               {-1, true, true, "*"},
               {64, true, false, noteName(64) + "*"},
               {64, false, false, noteName(64)}};
  for (const Case& c : cases) EXPECT_EQ(shown(RootKeyOverride(c.key, c.overridden), c.numbers), c.text) << c.key;
  EXPECT_FALSE(noteName(64).empty());
  EXPECT_EQ(RootKeyOverride(60, true), RootKeyOverride(60, false));
  EXPECT_NE(RootKeyOverride(60, true), RootKeyOverride(61, true));
}

class RootKeyControl : public WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    build.program({"P", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots.at(0));
    matrix = build.matrix({"M", 2, 1, {"kick", "snare"}});
    {
      OM::Ui::ProductLock lock(editor().root());
      plugin->editedBank().addWaveMatrix(matrix);
    }
    se->matrices().selectItem(matrix.get(), true);
    se->cells().setListAndNotify(matrix.get());
    se->cells().selectAndNotify({0, 0}, true);
    models = OM::Ui::makeCellModels(*se);
    editor().settings().midiKeysAsNumbers = true;
    // The idle poll reaches the models only while the editor is active.
    editor().setActive(true);
    root = KVLib::makeRef<KVUi::Component>();
    auto e = KVLib::makeRef<OM::Ui::MidiEditor>(editor(), models.root, 4, 0x4000);
    field = e.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(e)));
    root->setRootFrame(&frame);
  }
  void TearDown() override {
    root->setRootFrame(nullptr);
    root = KVLib::Ref<KVUi::Component>();
    models = {};
    se.reset();
    WidgetFixture::TearDown();
  }
  void poll() { editor().pollSource().poll(); }

  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<OM::WaveMatrix> matrix;
  OM::Ui::CellModels models;
  KVLib::Ref<KVUi::Component> root;
  OM::Ui::MidiEditor* field = nullptr;
  KVUi::Frame frame;
};

TEST_F(RootKeyControl, TheStarShowsWhileTheCellOverridesItsWave) {
  // The builder's waves have no root of their own: the key shows as none.
  ASSERT_FALSE(matrix->cell(0, 0).overridesRoot());
  ASSERT_EQ(models.root->number(), -1);
  EXPECT_EQ(field->text(), "");
  struct Step {
    const char* what;
    int fine, root;
    bool overridden;
    const char* text;
  } steps[] = {{"the fine tune alone overrides: only the mark moves", 7, -1, true, "*"},
               {"back to the wave's own tuning", 0, -1, false, ""},
               {"a key of its own", 0, 65, true, "65*"},
               {"a key and a fine tune", 3, 65, true, "65*"},
               {"the fine tune back, the key kept", 0, 65, true, "65*"},
               {"the key back to none", 0, -1, false, ""}};
  for (const Step& s : steps) {
    models.fine->setNumber(s.fine);
    models.root->setNumber(s.root);
    poll();
    EXPECT_EQ(matrix->cell(0, 0).overridesRoot(), s.overridden) << s.what;
    EXPECT_EQ(models.root->number(), s.root) << s.what;
    EXPECT_EQ(field->text(), s.text) << s.what;
  }
  // A change made elsewhere shows at the next poll; another lead shows its own mark at once.
  {
    OM::Ui::ProductLock lock(editor().root());
    matrix->cell(0, 0).setFine(9);
  }
  EXPECT_EQ(field->text(), "");
  poll();
  EXPECT_EQ(field->text(), "*");
  {
    OM::Ui::ProductLock lock(editor().root());
    matrix->cell(1, 0).setRootKey(40);
  }
  se->cells().selectAndNotify({1, 0}, true);
  EXPECT_EQ(field->text(), "40*");
}

// Text typed into the control, the mark as shown included, sets the key of every selected cell.
TEST_F(RootKeyControl, TypedTextIsReadWithOrWithoutTheMark) {
  se->cells().selectAndNotify({1, 0}, false);
  struct Case {
    const char* text;
    int key;
  } cases[] = {{"64*", 64}, {"64", 64}, {"70 *", 70}, {"12*", 12}, {"no", -1}, {"*", -1}, {"200", 127}};
  for (const Case& c : cases) {
    field->commitText(c.text);
    EXPECT_EQ(models.root->number(), c.key) << c.text;
    const int written = matrix->cell(0, 0).rootKey() > 127 ? -1 : int(matrix->cell(0, 0).rootKey());
    EXPECT_EQ(written, c.key) << c.text << " on the other selected cell";
  }
}

} // namespace
