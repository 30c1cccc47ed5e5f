// The slot editor's dialogs in the built-in look, each painted offscreen at its minimal size at
// scales 1 and 2 and compared with images reviewed once (defaults, one saved program).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/dialogs/<name>@1x.png, @2x) instead.
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/reorder.h>
#include <om/ui/dialogs/splicemap.h>

#include <om/model/performance.h>

#include <kvui/components/frame.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/button.h>

#include "paneltest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using DialogSheet = EditorTest::WidgetFixture;

// Paints the dialog as built, then cancels it.
struct Painter {
  // The installed callback captures this, so a Painter must stay in place until its destructor
  // restores the earlier hook.
  explicit Painter(std::string n) : name(std::move(n)) {
    previous = OM::Ui::setDialogStandIn([this](KVUi::DialogFrame& d, const std::string&) {
      ++shown;
      // The skin goes on before the minimal size is read, so that the measured size is that of the
      // styled dialog.
      KVUi::LookAndFeel::skin()->apply(d, nullptr, true);
      const KVUi::Size m = d.minimalSize();
      // Rounded up to whole units so that no fraction of the dialog is cut off. Both scales start
      // from this same size.
      const double W = std::ceil(m.w), H = std::ceil(m.h);
      EXPECT_GT(W, 0);
      EXPECT_GT(H, 0);
      d.setBounds({0, 0, W, H});
      d.pack();
      for (int scale : {1, 2}) {
        KVUi::Graphics g(W, H, 0, KVUi::Point(scale, scale));
        {
          KVUi::Graphics::DrawScope s(g);
          // The opaque backdrop is part of the compared images; another colour would show wherever
          // the dialog does not paint over it.
          g.clear(KVUi::Color(48, 48, 52, 255));
          KVUi::Component::paintChild(g, &d);
        }
        KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/dialogs/" + name + "@" +
                                             std::to_string(scale) + "x.png",
                                      name + " at scale " + std::to_string(scale) + ": ");
      }
      return false;
    });
  }
  ~Painter() { OM::Ui::setDialogStandIn(std::move(previous)); }
  std::string name;
  OM::Ui::DialogStandIn previous;
  int shown = 0;
};

// The dialogs open on fixed values, such as a shift of 1250, shown as 12 semitones and 50 cents.
// Changing these values or the program set up here changes what the images have to show.
TEST_F(DialogSheet, MatchTheReviewedImages) {
  build.program({"P", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Performance& perf = *plugin->bank().currentPerformance;
  perf.slots[0]->program->markSaved();
  auto slot = std::make_unique<OM::Ui::SlotEditor>(editor(), perf.slots[0]);
  // The entries capture slot by reference and run later in the loop, so slot may be reset only
  // after it.
  const std::function<void()> dialogs[] = {
      [&] { OM::Ui::PitchShiftDialog::ask(*slot, 1250); },
      [&] { OM::Ui::runReorderDialog(*slot, OM::WaveSorts{}); },
      [&] { OM::Ui::SpliceMapDialog::ask(editor(), OM::SpliceMapOptions{}); },
  };
  // Paired with dialogs by index; a new dialog needs its name at the same position.
  const char* names[] = {"pitchshift", "reorder", "splicemap"};
  for (std::size_t i = 0; i < std::size(dialogs); ++i) {
    Painter painter(names[i]);
    dialogs[i]();
    // Without this count a dialog that never opened would pass, as no image would have been
    // compared.
    EXPECT_EQ(painter.shown, 1) << names[i];
  }
  slot.reset();
}

// The radios show which value the options hold (their models are numbers, not bools), and a
// click on another moves the mark.
TEST_F(DialogSheet, TheSpliceRadiosShowTheOptions) {
  using D = OM::Ui::SpliceMapDialog;
  OM::SpliceMapOptions o;
  o.source = OM::SpliceMapOptions::Source::Slices;
  o.resultType = OM::SpliceMapOptions::ResultType::KeyswitchRoundRobin;
  std::vector<bool> sources, results, afterClick;
  auto radio = [](KVUi::DialogFrame& d, int id) { return dynamic_cast<KVUi::Button*>(d.find(id)); };
  // The hook holds references to locals of this test, so it is taken out by hand right after the
  // dialog, before the ASSERT that could leave the function early.
  const auto previous = OM::Ui::setDialogStandIn([&](KVUi::DialogFrame& d, const std::string&) {
    // The radio ids run on from SourceFirst in the order of the enum, so v is the source's value:
    // Slices is 2.
    for (int v = 0; v < 4; ++v) sources.push_back(radio(d, D::SourceFirst + v)->isSelected());
    for (int v = 0; v < 3; ++v) results.push_back(radio(d, D::ResultFirst + v)->isSelected());
    // Turning on the fourth radio must clear the third at once, and the accepted options must then
    // hold Split.
    radio(d, D::SourceFirst + 3)->model()->setValue(KVUi::Value(true));
    for (int v = 0; v < 4; ++v) afterClick.push_back(radio(d, D::SourceFirst + v)->isSelected());
    return true;
  });
  const auto got = D::ask(editor(), o);
  OM::Ui::setDialogStandIn(previous);
  EXPECT_EQ(sources, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(afterClick, (std::vector<bool>{false, false, false, true}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, OM::SpliceMapOptions::Source::Split);
}

} // namespace
