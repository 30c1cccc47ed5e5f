// Helpers of the wave tests: scratch folders, running sox as an independent witness, and
// reading its float output.
#pragma once

#include "../../kvlib/tests/testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace WaveTest {

// Runs a shell command and returns its standard output; a failing command fails the test.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
  return out;
}

// Little-endian 32-bit floats, as `sox ... -t f32 -L -` writes them.
inline std::vector<float> floats(const std::string& bytes) {
  std::vector<float> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

} // namespace WaveTest
