// Helpers of the drawing tests: reading pixels of a Graphics and comparing them with the images
// that the Python witnesses in tests/witness/ draw.
#pragma once

#include <kvui/graphics/graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace KVUiTest {

// Premultiplied channels of one pixel of a format-0 Graphics, in device pixels.
struct Px {
  int a, r, g, b;
};
inline Px pixel(KVUi::Graphics& g, int x, int y) {
  auto p = g.pixels();
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
  return {int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}
// The pixel under the unit point (x, y).
inline Px at(KVUi::Graphics& g, double x, double y) {
  return pixel(g, int(x * g.scale().x), int(y * g.scale().y));
}

inline std::string witness(const std::string& script, const std::string& args) {
  // ctest runs test cases in parallel processes: the process id keeps their files apart.
  static int serial = 0;
  std::string out = std::string(KV_TEST_BINARY_DIR) + "/witness_" + std::to_string(getpid()) + "_" +
                    std::to_string(++serial) + ".raw";
  std::string dir = KV_TEST_DATA_DIR;  // .../tests/data
  dir.resize(dir.size() - 4);
  std::string cmd = "/usr/bin/python3 " + dir + "witness/" + script + " " + args + " " + out;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  return bytes;
}

// Largest channel difference against rows of 4 * width bytes; the first place it exceeds tol.
inline ::testing::AssertionResult matches(KVUi::Graphics& g, const std::string& raw, int tol) {
  auto p = g.pixels();
  if (raw.size() != std::size_t(4 * p.width * p.height))
    return ::testing::AssertionFailure() << "witness gave " << raw.size() << " bytes for " << p.width << "x" << p.height;
  int worst = 0, wx = 0, wy = 0, wc = 0;
  long over = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 4; ++c) {
        int ours = p.data[y * p.stride + 4 * x + c];
        int theirs = static_cast<unsigned char>(raw[std::size_t(4 * (y * p.width + x) + c)]);
        int d = std::abs(ours - theirs);
        if (d > tol) ++over;
        if (d > worst) worst = d, wx = x, wy = y, wc = c;
      }
  if (over == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << over << " channels differ by more than " << tol << "; worst " << worst
                                       << " at pixel (" << wx << ", " << wy << ") channel " << wc;
}

// The largest channel difference of two drawings of one size (256 when the sizes differ).
inline int largestDifference(KVUi::Graphics& a, KVUi::Graphics& b) {
  auto pa = a.pixels(), pb = b.pixels();
  if (pa.width != pb.width || pa.height != pb.height) return 256;
  int worst = 0;
  for (int y = 0; y < pa.height; ++y)
    for (int x = 0; x < 4 * pa.width; ++x)
      worst = std::max(worst, std::abs(int(pa.data[y * pa.stride + x]) - int(pb.data[y * pb.stride + x])));
  return worst;
}

} // namespace KVUiTest
