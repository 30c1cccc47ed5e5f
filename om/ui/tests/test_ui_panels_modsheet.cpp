// The modulation page in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once (rows 1 and 2 in use, the via source of row 2 additive, row 4 disabled).
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/modpanel/mod@1x.png, @2x) instead.
#include <om/ui/panels/soundeditor/modpanel.h>

#include "panelsheet.h"
#include "sheettest.h"
#include "soundeditortest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using OMEngine::Modulation::Dest;
using OMEngine::Modulation::Entry;
using OMEngine::Modulation::Source;

using ModSheet = EditorTest::SoundEditorFixture;

TEST_F(ModSheet, MatchesTheReviewedImages) {
  auto& rows = p->soundShapes[0]->modulation;
  rows[0] = Entry(Source::Lfo1, Dest::Volume, 0.5f, false);
  rows[1] = Entry(Source(12), Dest::Pitch, 0.25f, true);
  rows[1].via = Source(16);
  rows[1].amountVia = 0.1f;
  rows[1].additive = true;
  rows[3].enabled = false;
  for (int scale : {1, 2}) {
    auto panel = KVLib::makeRef<OM::Ui::SoundEditor::ModPanel>(*ed);
    auto* m = panel.get();
    EditorTest::PanelSheet sheet(std::move(panel));
    sheet.applyLook();
    // Attached and polled first: the menus size themselves to the texts they show.
    sheet.attach();
    ed->poll();
    m->forceRecomputeTree(true);
    const KVUi::Size least = m->minimalSize();
    const auto g = sheet.paint(std::ceil(least.w), std::ceil(least.h), scale);
    KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("modpanel/mod", scale), "scale " + std::to_string(scale) + ": ");
  }
}

} // namespace
