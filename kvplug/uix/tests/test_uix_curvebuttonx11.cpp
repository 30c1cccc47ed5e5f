// The curve button in a real frame under Xvfb: a click opens the curve editor as a pop-up centred
// on the button, larger than it, and the editor's close button ends the pop-up.
#include <kvplug/uix/curvesequence.h>
#include <kvplug/uix/views/curvebutton.h>
#include <kvplug/uix/views/curveeditor.h>

#include <kvui/components/messageloop.h>
#include <kvui/widgets/button.h>

#include "controltest.h"
#include "controlx11.h"

#include <gtest/gtest.h>

using KVPlug::Modulation::Curve;
using KVPlug::Uix::MappingSequence;
using KVPlug::Uix::ModCurveButton;
using KVPlug::Uix::ModCurveEditor;

namespace {

using ModCurve = Curve::Mapping<char, 256, -1, 1>;
using CurveButtonWindow = KVUiTest::ControlWindow;

TEST_F(CurveButtonWindow, AClickOpensTheEditorCentredAndCloseEndsIt) {
  KVLib::Ref<ModCurve> curve = ModCurve::builtin(0);
  ModCurveEditor* editor = nullptr;
  int opened = 0;
  // Leaves a raw pointer to the new editor for the script to use. It holds no reference, so it is
  // good only while something else keeps the editor alive.
  auto factory = [&] {
    ++opened;
    auto e = KVLib::makeRef<ModCurveEditor>(
        std::make_unique<MappingSequence<ModCurve>>([&] { return curve; }, [&](KVLib::Ref<ModCurve> c) { curve = c; }),
        nullptr, nullptr, nullptr, false);
    editor = e.get();
    return e;
  };
  // The button and the editor have a sequence each, but both read and write the same curve
  // variable. The button is 30 × 20, so its centre is (15, 10) inside it and (415, 230) in the
  // window, which is where the click lands.
  auto* button = place(KVLib::makeRef<ModCurveButton>(std::shared_ptr<KVPlug::Uix::ReadOnlySequence>(
                                                          std::make_shared<MappingSequence<ModCurve>>(
                                                              [&] { return curve; }, [&](KVLib::Ref<ModCurve> c) { curve = c; })),
                                                      factory, false, KVUi::StyleFlags{0x100000}),
                       {400, 220, 430, 240});
  open({900, 500});
  KVUi::Point popupCentre, buttonCentre;
  KVUi::Size popupSize;
  // Set up before the click, because it has to act while the pop-up is open. The first step waits
  // for the frame to open, and tests editor first because it is null until the factory has run.
  KVUiTest::Script script({{[&] { return editor && editor->frame() && editor->frame()->isOpen(); },
                            [&] {
                              KVUi::Frame* f = editor->frame();
                              const KVUi::Point p = f->position();
                              // Measured while the frame is open; the next step closes it, and the
                              // checks at the end use only these copies.
                              popupSize = f->bounds().size();
                              popupCentre = {p.x + popupSize.w / 2, p.y + popupSize.h / 2};
                              buttonCentre = onScreen(*button, {15, 10});

                            }},
                           {[] { return true; },
                            [&] {
                              auto& close = *editor->closeButton();
                              KVUiTest::mouse(close, KVUi::MouseEvent::Pressed, {1, 1}, 1, KVUi::ButtonState::Left);
                              KVUiTest::mouse(close, KVUi::MouseEvent::Released, {1, 1}, 1, 0);
                            }}},
                          [] {
                            // Ends the current loop if the script gives up, so that a pop-up that
                            // fails to close does not hold the test for good; bailed() then tells
                            // this from a normal end.
                            if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                          });
  click({415, 230});
  for (int i = 0; i < 100 && !script.done(); ++i) settle(30);
  settle();
  EXPECT_FALSE(script.bailed()) << "the close button ended the pop-up";
  EXPECT_EQ(opened, 1);
  EXPECT_GT(popupSize.w, 30);  // larger than the button
  // Both centres are in screen coordinates; the tolerance leaves room for rounding when the sizes
  // are halved.
  EXPECT_NEAR(popupCentre.x, buttonCentre.x, 1.5);
  EXPECT_NEAR(popupCentre.y, buttonCentre.y, 1.5);
}

} // namespace
