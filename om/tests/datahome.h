// A scratch data folder (XDG_DATA_HOME) for the settings of the instances a test makes: set
// while the program starts, before anything asks for the settings folder, and removed at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace OMTest {

inline const std::filesystem::path& dataHome() {
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("omdata-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    ::setenv("XDG_DATA_HOME", d.c_str(), 1);
    return d;
  }();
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
