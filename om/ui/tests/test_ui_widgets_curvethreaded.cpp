// A slot's velocity curve changed through its curve button's edits while an audio thread renders blocks and
// starts notes that read the curve: every exchange is made under the plug-in mutex and the curve
// replaced goes after it (run under ThreadSanitizer by scripts/tsan; a freed curve shows under ASan).
#include <om/ui/widgets/curvebutton.h>

#include "curveslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using OMEngine::VelocityCurve;
using Shape = KVPlug::Modulation::Curve::Shape;

class CurveThreaded : public CurveTest::SlotFixture {
protected:
  void TearDown() override {
    running = false;
    if (audio.joinable()) audio.join();
    CurveTest::SlotFixture::TearDown();
  }

  std::atomic<bool> running{false};
  std::thread audio;
};

TEST_F(CurveThreaded, ShapeAndStepChangesWhileBlocksRender) {
  auto& curve = slot->slot().velocityCurve;
  OM::Ui::CurveGetter<VelocityCurve> get = [&curve]() -> KVLib::Ref<VelocityCurve>& { return curve; };
  // The sequence over the button's locked modifier (no editor window here: its fonts start
  // threads of their own that the race checker cannot see into; and no edit scopes, whose undo
  // snapshots are another layer's).
  const OM::Ui::CurveModifier<VelocityCurve> owners = [get](const OM::Ui::CurveChange<VelocityCurve>& c) { c(get()); };
  KVPlug::Uix::detail::ModCurveSequenceT<VelocityCurve> seq(get, OM::Ui::lockedCurveModifier<VelocityCurve>(*slot, get, owners));

  running = true;
  audio = std::thread([this] {
    const KVPlug::MidiEvent on[] = {KVPlug::MidiEvent(0x90, 0, 60, 40), KVPlug::MidiEvent(0x90, 0, 67, 110)};
    const KVPlug::MidiEvent off[] = {KVPlug::MidiEvent(0x80, 0, 60, 0), KVPlug::MidiEvent(0x80, 0, 67, 0)};
    for (unsigned n = 0; running.load(); ++n) {
      if (n % 4 == 0) host->block(64, on, 2);
      else if (n % 4 == 2) host->block(64, off, 2);
      else host->block(64);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  constexpr int rounds = 40;
  for (int r = 0; r < rounds; ++r) {
    seq.shape(Shape(r % 14));
    seq.shape(Shape::User);
    seq.set_value(std::size_t(r % 128), 0.5);
    seq.make_spline(true);
    seq.make_spline(false);
  }
  running = false;
  audio.join();
  EXPECT_EQ(curve->shape, Shape::User);
  EXPECT_FALSE(seq.spline());
}

} // namespace
