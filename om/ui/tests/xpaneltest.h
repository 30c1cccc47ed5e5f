// Panels in windows of a private X server: one server per suite, and the reason when none starts
// (each test then skips itself in SetUp).
#pragma once

#include "paneltest.h"
#include "controlx11.h"
#include "xdndsource.h"
#include "xvfb.h"

#include <kvui/components/frame.h>
#include <kvui/widgets/table.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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
    xHostW = int(size.w) + 50;
    xHostH = int(size.h) + 80;
    xHost = server->hostWindow(xHostW, xHostH);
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
  // The pointer to a point of the component (its own coordinates); the caller waits as it needs.
  void moveTo(KVUi::Component& c, KVUi::Point p) {
    const KVUi::Point f = c.frame()->position();
    const KVUi::Point r = c.pointToRoot(p);
    server->moveTo(int(std::lround(f.x + r.x)), int(std::lround(f.y + r.y)));
  }
  // The pointer to the centre of a cell (view row), `up` units above it.
  void moveToCell(KVUi::Table& t, KVUi::TableCell cell, double up = 0) {
    const KVUi::Point c = t.cellBounds(cell).center();
    moveTo(t, KVUi::Point(c.x, c.y - up));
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
  // A left click where the pointer is, press and release at once.
  void clickHere() {
    server->button(1, true);
    server->button(1, false);
    settle();
  }
  // A press and release of the key; false when the server has no key for the symbol.
  bool tap(const char* keysym, int ms = 60) {
    const std::uint8_t code = KVUiTest::keycodeFor(*server, keysym);
    if (!code) return false;
    server->key(code, true);
    server->key(code, false);
    settle(ms);
    return true;
  }
  // The host window's pixels, row by row (xHostW a row).
  std::vector<std::uint32_t> windowImage() { return server->image(xHost, xHostW, xHostH); }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  // What another client's drag of `uris` (a URI list) saw: the data of its XdndStatus after the
  // position at the root point (x, y) of the frame's window, and of XdndFinished after the drop.
  struct Drop {
    std::vector<std::uint32_t> status, finished;
  };
  Drop dropUris(const std::string& uris, int x, int y) {
    const xcb_window_t win = xcb_window_t(xFrame->nativeHandle());
    KVUiTest::XdndSource source(*server);
    source.type = "text/uri-list";
    source.payload = uris;
    source.enter(win);
    source.position(win, x, y, "XdndActionCopy");
    Drop d;
    d.status = source.await("XdndStatus");
    source.drop(win);
    d.finished = source.await("XdndFinished");
    KVUiTest::pumpFor(30);
    return d;
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t xHost = 0;
  int xHostW = 0, xHostH = 0;
  KVLib::Ref<KVUi::Frame> xFrame;
};

} // namespace EditorTest
