// The X tests' private server, started once per suite (tests skip when Xvfb cannot start), and
// a host window per test for the editor to open in.
#pragma once

#include "xvfb.h"

#include <kvui/loop/runloop.h>

#include <gtest/gtest.h>

#include <string>

namespace KVPlugTest {

class HostWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // A host window of the size at 96 dpi; false (and the test skipped) without a server.
  bool openHostWindow(int width, int height) {
    if (!why.empty()) return false;
    server->setDpi(96);
    parent = server->hostWindow(width, height);
    return true;
  }
  void closeHostWindow() {
    if (server && server->host && parent) server->destroy(parent);
    parent = 0;
    KVUiTest::pumpFor(20);
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t parent = 0;
};

} // namespace KVPlugTest
