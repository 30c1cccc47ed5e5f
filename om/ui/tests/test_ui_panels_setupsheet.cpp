// The setup page in the built-in look, one image per tab at scale 1 and the settings tab at
// scale 2, painted offscreen and compared with images reviewed once (a bank of two performances
// and two programs, the settings' defaults, a fixed about text).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/setup/<tab>@<scale>x.png) instead.
#include <om/ui/panels/setup/setuppanel.h>

#include "panelsheet.h"
#include "paneltest.h"
#include "sheettest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SetupSheet = EditorTest::WidgetFixture;
namespace Setup = OM::Ui::SetupPanel;

TEST_F(SetupSheet, EachTabMatchesItsReviewedImage) {
  build.program({"Keys", {{"G", "S", {{"kick"}}}}});
  build.program({"Bass", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Verse", {{0, "Keys"}}}, {"Chorus", {{0, "Bass"}}}}));
  const char* names[] = {"settings", "outputs", "performances", "programs", "places",
                         "xcontrols", "automation", "library", "log", "about"};
  struct Shot {
    Setup::Panel::Tab tab;
    int scale;
  };
  std::vector<Shot> shots;
  for (std::uint64_t t = 0; t < 10; ++t) shots.push_back({Setup::Panel::Tab(t), 1});
  shots.push_back({Setup::Panel::SettingsTab, 2});
  for (const Shot& shot : shots) {
    auto panel = KVLib::makeRef<Setup::Panel>(editor(), Setup::Services{});
    Setup::Panel* p = panel.get();
    EditorTest::PanelSheet sheet(std::move(panel));
    static_cast<Setup::AboutView&>(p->page(Setup::Panel::AboutTab))
        .text()
        .setText("Ombrix 1.0.0\nhttps://ombrix.invalid/\n\nBuilt with the KVPlug plug-in toolkit.");
    p->tabs().setSelectedIndex(shot.tab);
    sheet.applyLook();
    const auto g = sheet.paint(760, 520, shot.scale);
    const std::string name = names[shot.tab] + std::string("@") + std::to_string(shot.scale) + "x.png";
    KVUiTest::expectMatchesReview(*g, std::string(KV_TEST_DATA_DIR) + "/setup/" + name, name + ": ");
  }
}

} // namespace
