// The sampler page in a window of a private X server, clicked through XTEST as a user would: the
// arm toggle arms the level trigger and shows listening on, the record toggle begins and ends a
// take, and ending a take by hand also switches the transport trigger off, which its toggle
// shows after the next poll.
#include "xpaneltest.h"

#include <om/ui/panels/sampler/samplereditor.h>

#include <kvui/widgets/button.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

using namespace EditorTest;
using OM::Ui::SamplerEditor;
using OM::Ui::SlotEditor;

namespace {

class SamplerX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    editor().setActive(true);
    install(build.bank({}));
    slot = std::make_unique<SlotEditor>(editor(), KVLib::Ref<OM::ProgramSlot>());
    page = KVLib::makeRef<SamplerEditor>(*slot);
    openInWindow(KVLib::Ref<KVUi::Component>(page), KVUi::Size{1250, 420});
  }
  void TearDown() override {
    closeWindow();
    page = nullptr;
    slot.reset();
    if (plugin) PanelFixture::TearDown();
  }
  // A toggle by its tooltip (the record toggle has no id).
  KVUi::Button& toggle(const std::string& tip) {
    if (auto* b = find(*page, tip)) return *b;
    throw std::logic_error("no toggle " + tip);
  }
  static KVUi::Button* find(KVUi::Component& c, const std::string& tip) {
    if (auto* b = dynamic_cast<KVUi::Button*>(&c))
      if (const auto* text = std::get_if<std::string>(&b->tooltipValue()); text && *text == tip) return b;
    for (const auto& child : c.children())
      if (auto* b = find(*child, tip)) return b;
    return nullptr;
  }
  // What the page shows after the polls of an idle tick.
  void poll() {
    page->idle();
    editor().pollSource().poll();
    settle(30);
  }

  std::unique_ptr<SlotEditor> slot;
  KVLib::Ref<SamplerEditor> page;
};

const char* const arm = "Trigger sampling when input volume exceeds threshold";
const char* const listen = "Input listen";
const char* const transport = "Trigger sampling on DAW transport";
const char* const record = "Begin/end recording";

TEST_F(SamplerX11, TheArmToggleArmsTheLevelTriggerAndShowsListening) {
  OM::Sampler& s = page->sampler();
  ASSERT_FALSE(s.registered());
  click(toggle(arm));
  EXPECT_TRUE(s.triggerThreshold());
  EXPECT_FALSE(s.listen()) << "arming does not switch listening itself";
  EXPECT_TRUE(s.registered()) << "a switch on listens to the audio";
  poll();
  EXPECT_TRUE(toggle(arm).isSelected());
  EXPECT_TRUE(toggle(listen).isSelected()) << "listening is shown on while armed";
  EXPECT_FALSE(s.listen()) << "showing it does not switch it on";

  click(toggle(arm));
  EXPECT_FALSE(s.triggerThreshold());
  poll();
  EXPECT_FALSE(toggle(listen).isSelected());
  EXPECT_FALSE(s.registered()) << "the last switch off stops listening on the idle tick";
}

TEST_F(SamplerX11, TheRecordToggleBeginsAndEndsATakeAndEndingItStopsTheTransportTrigger) {
  OM::Sampler& s = page->sampler();
  s.editSettings([&](OM::SamplerPreset& p) { p.bus = plugin->busCount(KVPlug::AudioPlugin::Input); });
  click(toggle(transport));
  EXPECT_TRUE(s.triggerTransport());
  host->transport.playing = true;  // else the transport trigger ends the take at the next block

  click(toggle(record));
  EXPECT_TRUE(s.recording());
  host->block(256);
  host->block(256);
  EXPECT_EQ(s.position(), 512) << "the take runs";
  poll();
  EXPECT_TRUE(toggle(record).isSelected());

  click(toggle(record));
  EXPECT_FALSE(s.recording());
  EXPECT_FALSE(s.triggerTransport()) << "a take ended by hand does not restart with the transport";
  host->block(256);
  EXPECT_EQ(s.position(), 0) << "the next block ends the take";
  poll();
  EXPECT_FALSE(toggle(record).isSelected());
  EXPECT_FALSE(toggle(transport).isSelected()) << "the transport toggle follows on the next poll";
}

} // namespace
