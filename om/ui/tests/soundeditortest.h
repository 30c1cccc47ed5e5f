// A sound editor over a real program (group 0: "kick", "snare", "hat" on one sound; group 1:
// "tom"), in no window, with the helpers its page tests share.
#pragma once

#include "paneltest.h"

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvui/components/frame.h>

#include <memory>

namespace EditorTest {

class SoundEditorFixture : public PanelFixture {
protected:
  using Sound = OMEngine::SoundParameters;

  // A layout that leaves its children where a test puts them.
  struct Fixed : KVUi::Layout {
    Fixed() : Layout(0, 0, {}) {}
    void layout(const KVUi::Rect&, const Children&) override {}
    KVUi::Size minimalSize(const Children&) override { return {}; }
    KVUi::Size preferredSize(const Children&) override { return {}; }
  };

  void SetUp() override {
    Fixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"kick", 0, 40}, {"snare", 41, 80}, {"hat", 81, 127}}}, {"G1", "S1", {{"tom"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    ed = KVLib::makeRef<OM::Ui::SoundEditor>(*se);
    editor().undoQueue().clear();
  }
  void TearDown() override {
    frame = nullptr;
    ed = nullptr;
    se.reset();
    Fixture::TearDown();
  }
  Sound& sound() { return *p->soundShapes[0]; }
  OM::Region& region(std::size_t i) { return *p->groups[0]->regions.at(i); }
  OMEngine::SoundParameterOffsets& offsets(std::size_t i) {
    if (!region(i).offsets()) region(i).setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
    return *region(i).offsets();
  }
  // lead and other selected, lead the lead.
  void select(std::size_t lead, std::size_t other) {
    se->regions().selectAndNotify(lead, true);
    se->regions().selectAndNotify(other, false);
    se->regions().selectAndNotify(lead, false);
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<OM::Ui::SoundEditor> ed;
  KVLib::Ref<KVUi::Frame> frame;
};

} // namespace EditorTest
