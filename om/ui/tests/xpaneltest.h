// Panels in windows of a private X server: one server per suite, and the reason when none starts
// (each test then skips itself in SetUp).
#pragma once

#include "paneltest.h"
#include "controlx11.h"
#include "xvfb.h"

#include <kvui/components/frame.h>

#include <cmath>
#include <string>

namespace EditorTest {

class XPanelFixture : public PanelFixture {
protected:
  static void SetUpTestSuite() {
    PanelFixture::SetUpTestSuite();
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    PanelFixture::TearDownTestSuite();
  }

  // `content` alone in a frame of a new host window, the frame at (20, 30) on the screen.
  void openInWindow(KVLib::Ref<KVUi::Component> content, KVUi::Size size) {
    server->setDpi(96);
    xHost = server->hostWindow(int(size.w) + 50, int(size.h) + 80);
    xFrame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    content->setBounds({0, 0, size.w, size.h});
    xFrame->add(std::move(content));
    xFrame->open(KVUi::Rect(KVUi::Point(20, 30), size), xHost, KVUi::PlatformFrame::Child);
    settle(120);
  }
  // Before the plug-in goes.
  void closeWindow() {
    if (xFrame) xFrame->close();
    xFrame = nullptr;
    if (server && server->host && xHost) server->destroy(xHost);
    xHost = 0;
    KVUiTest::pumpFor(20);
  }
  void settle(int ms = 60) {
    server->sync();
    KVUiTest::pumpFor(ms);
  }
  // A left click in the middle of the component, as the mouse gives it.
  void click(KVUi::Component& c) {
    const KVUi::Rect b = c.bounds();
    const KVUi::Point r = c.parent()->pointToRoot(KVUi::Point((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2));
    const KVUi::Point f = c.frame()->position();
    server->moveTo(int(std::lround(f.x + r.x)), int(std::lround(f.y + r.y)));
    settle(30);
    server->button(1, true);
    settle(30);
    server->button(1, false);
    settle();
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t xHost = 0;
  KVLib::Ref<KVUi::Frame> xFrame;
};

} // namespace EditorTest
