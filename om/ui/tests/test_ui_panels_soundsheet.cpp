// The sound editor's pages in the built-in look, painted offscreen at scales 1 and 2 and compared
// with images reviewed once: the amp envelope, a general envelope with the sound's own envelope
// as ghost behind the lead region's offsets, an LFO, a step sequencer with drawn steps, the
// filter, effects and unison pages, each without and (where an offset shows) with an overlay.
// KVUI_WRITE_REFERENCES=1 writes the images (tests/data/soundpages/<page>@1x.png, @2x) instead.
#include <om/automation/mappingkey.h>
#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/unisonpanel.h>

#include <kvplug/uix/views/seqview.h>

#include "panelsheet.h"
#include "sheettest.h"
#include "soundeditortest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using OM::Ui::SoundEditor;

class SoundSheet : public EditorTest::SoundEditorFixture {
protected:
  // Builds the page, lays it out at its least size and paints it at `scale`.
  void expectPage(const std::string& name, const std::function<KVLib::Ref<KVUi::Component>()>& make) {
    for (int scale : {1, 2}) {
      auto page = make();
      auto* m = page.get();
      EditorTest::PanelSheet sheet(std::move(page));
      sheet.applyLook();
      sheet.attach();
      ed->poll();
      m->forceRecomputeTree(true);
      const KVUi::Size least = m->minimalSize();
      const auto g = sheet.paint(std::ceil(std::max(least.w, 300.0)), std::ceil(std::max(least.h, 120.0)), scale);
      KVUiTest::expectMatchesReview(*g, EditorTest::reviewedImage("soundpages/" + name, scale),
                                    name + " at scale " + std::to_string(scale) + ": ");
    }
  }
};

TEST_F(SoundSheet, TheEnvelopeLfoAndSequencerPagesMatchTheReviewedImages) {
  auto& s = sound();
  s.aeg.time = {120.0f, 800.0f, 400.0f, 1500.0f};
  s.aeg.level[Sound::Aeg::Level2] = 0.7f;
  s.aeg.level[Sound::Aeg::Sustain] = 0.4f;
  s.env[0].level = {-0.6f, 1.0f, 0.3f, 0.0f};
  s.env[0].time = {300.0f, 900.0f, 200.0f};
  s.lfo[0].rate = 4.0f;
  s.seq[0].steps.setNumSteps(2);  // 16 steps
  expectPage("amp", [&] { return KVLib::makeRef<SoundEditor::AegPanel>(*ed); });
  expectPage("env", [&] { return KVLib::makeRef<SoundEditor::EnvPanel>(*ed, 0); });
  expectPage("lfo", [&] { return KVLib::makeRef<SoundEditor::LfoPanel>(*ed, 0); });
  expectPage("seq", [&] {
    auto page = KVLib::makeRef<SoundEditor::SeqPanel>(*ed, 0);
    auto& steps = *page->grid()->sequence();
    for (std::size_t i = 0; i < steps.size(); ++i) steps.set_value(i, std::sin(double(i) * 0.7));
    return page;
  });
  // The lead region lifts the envelope's middle level: the sound's own curve shows as the ghost.
  offsets(0).env[0].level[2] = 0.5f;
  offsets(0).aeg.time[Sound::Aeg::Attack] = 400.0f;
  select(0, 1);
  expectPage("env-overlay", [&] { return KVLib::makeRef<SoundEditor::EnvPanel>(*ed, 0); });
  expectPage("amp-overlay", [&] { return KVLib::makeRef<SoundEditor::AegPanel>(*ed); });
}

TEST_F(SoundSheet, TheFilterEffectsAndUnisonPagesMatchTheReviewedImages) {
  auto& s = sound();
  s.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  s.filter1.cutoff = 2500;
  s.filter1.resonance = 0.3f;
  s.unison = 3;
  s.unisonSpread = 25;
  auto filter1 = [&] {
    return KVLib::makeRef<SoundEditor::FilterPanel>(*ed, OM::Mapped::Filter_1_Cutoff,
                                                    [](Sound& x) -> Sound::Filter1& { return x.filter1; });
  };
  expectPage("filter", filter1);
  expectPage("fx", [&] { return KVLib::makeRef<SoundEditor::FxPanel>(*ed); });
  expectPage("unison", [&] { return KVLib::makeRef<SoundEditor::UnisonPanel>(*ed); });
  offsets(0).filter1.cutoff = -1500;
  offsets(0).unison = 1;
  select(0, 1);
  expectPage("filter-overlay", filter1);
  expectPage("unison-overlay", [&] { return KVLib::makeRef<SoundEditor::UnisonPanel>(*ed); });
}

} // namespace
