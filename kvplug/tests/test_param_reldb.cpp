/*
 * Checks the conversion between a gain offset, stored as factor minus one, and its level in
 * decibels, in both directions. The writing cases go through one helper that formats into a
 * string; the reading cases parse from a stream, which also shows where the stream is left. A
 * round trip loses precision because the text is short, and refused text leaves the value alone.
 */
#include <kvplug/param/reldb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

using KVPlug::Modulation::relative_db;

namespace {

std::string written(float v) {
  std::ostringstream out;
  relative_db::write(out, v);
  return out.str();
}

} // namespace

TEST(RelativeDb, WritesTheLevelOfTheFactor) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0 dB"},     {1.0f, "6 dB"},      {-0.5f, "-6 dB"},    {0.5f, "3.5 dB"},   {-0.7f, "-10.5 dB"},
      {2.0f, "9.5 dB"},   {3.0f, "12 dB"},     {-1.0f, "-inf dB"},  {-2.0f, "-90 dB"},  {-3.0f, "-90 dB"},
      {-0.9999999f, "-90 dB"}, {1e-7f, "1e-06 dB"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(RelativeDb, ReadsALevelAsFactorMinusOne) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"-inf", -1.0f}, {"-INF", -1.0f}, {"-Inf dB", -1.0f}, {"0", 0.0f},       {"-6", -0.4988f}, {"6", 0.9953f},
      {"-90", -0.99997f}, {"+3", 0.4125f}, {"-6db", -0.4988f}, {"-6 dB", -0.4988f}, {"12", 2.981f},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    // Matches no expected value, so a read that stores nothing fails the comparison.
    float v = 42;
    relative_db::read(in, v);
    EXPECT_NEAR(v, c.value, 5e-4f) << c.text;
  }

  // The unit after the number stays for the caller.
  std::istringstream in("-6 dB");
  float v = 0;
  relative_db::read(in, v);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "dB");
}

TEST(RelativeDb, TextKeepsTwoOrThreeDigits) {
  std::istringstream in(written(1.0f));
  float v = 0;
  relative_db::read(in, v);
  // 1.0 is a factor of 2, or 6.02 dB, written as 6; read back, that is 10^(6/20) - 1 = 0.9953.
  EXPECT_NEAR(v, 0.9953f, 1e-4f);
  EXPECT_NE(v, 1.0f);
}

TEST(RelativeDb, WordsThatAreNoNumberAreRefused) {
  for (const char* text : {"", "abc", "dB"}) {
    std::istringstream in(text);
    float v = 0.25f;
    EXPECT_THROW(relative_db::read(in, v), std::invalid_argument) << text;
    EXPECT_EQ(v, 0.25f) << text;
  }
}
