// A scratch data folder (XDG_DATA_HOME) for the settings of the instances a test makes: set
// while the program starts, before anything asks for the settings folder, and removed at its end.
#pragma once

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace OMTest {

inline const std::filesystem::path& dataHome() {
  static const KVTest::TempFolder dir("omdata");
  static const bool set = ::setenv("XDG_DATA_HOME", dir.c_str(), 1) == 0;
  (void)set;
  return dir;
}

namespace detail {
struct DataHomeCleanup : ::testing::Environment {
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dataHome(), ec);
  }
};
inline const std::filesystem::path& dataHomeAtStart = dataHome();
inline ::testing::Environment* const dataHomeCleanup = ::testing::AddGlobalTestEnvironment(new DataHomeCleanup);
} // namespace detail

} // namespace OMTest
