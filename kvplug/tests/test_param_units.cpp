// The text of parameter values by unit: writers, readers and their failures.
#include <kvplug/param/units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace KVPlug;

namespace {

// A new stream for each call gives every writer default flags and precision, so no formatting
// carries over from an earlier case.
template <typename Unit, typename T>
std::string written(T v) {
  std::ostringstream out;
  Unit::write(out, v);
  return out.str();
}

// The value read and the stream's state afterwards.
template <typename Unit, typename T>
struct Read {
  T value;
  bool failed;
  // Taken from the stream's end-of-file flag, so it tells whether the reader ran into the end of
  // the text, not merely whether nothing is left.
  bool atEnd;
  std::string rest;
};

// `initial` makes it visible whether a failed read leaves the variable alone or overwrites it.
// Exceptions from the reader pass through to `invalidArgument`.
template <typename Unit, typename T>
Read<Unit, T> reading(const std::string& text, T initial = T()) {
  std::istringstream in(text);
  T v = initial;
  Unit::read(in, v);
  // Both flags must be saved before `clear` wipes them.
  bool failed = in.fail(), atEnd = in.eof();
  in.clear();
  // The buffer iterator does not skip blanks, so a remainder such as " dB" keeps its leading
  // space. The extra parentheses stop the line from being parsed as a function declaration.
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {v, failed, atEnd, rest};
}

template <typename Unit> auto readF(const std::string& t, float i = 0) { return reading<Unit, float>(t, i); }
template <typename Unit> auto readI32(const std::string& t, std::int32_t i = 0) { return reading<Unit, std::int32_t>(t, i); }
template <typename Unit> auto readI8(const std::string& t) { return reading<Unit, std::int8_t>(t); }
template <typename Unit> auto readU8(const std::string& t) { return reading<Unit, std::uint8_t>(t); }
template <typename Unit> auto readU32(const std::string& t) { return reading<Unit, std::uint32_t>(t); }
template <typename Unit> auto readB(const std::string& t) { return reading<Unit, bool>(t); }

// An empty message is a legitimate result for some readers, so the case without an exception needs
// a text of its own.
template <typename F>
std::string invalidArgument(F f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<no exception>";
}

const float qnan = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(Units, Level) {
  for (auto [v, text] : std::initializer_list<std::pair<float, const char*>>{
           {0.5f, "50%"}, {1.0f, "100%"}, {-0.255f, "-25%"}, {0.994f, "99%"}, {0.0f, "0%"}, {2.5f, "250%"}})
    EXPECT_EQ(written<level_type>(v), text) << v;

  // A number counts as a percentage when a percent sign follows, or when it ends the text and has
  // no decimal point: "1" is 0.01 but "1.0" is 1. Otherwise it is a plain factor, so the trailing
  // blank in "50 " makes it 50.
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"50", 0.5f},  {"50%", 0.5f},     {"50 %", 0.5f}, {"0.5", 0.5f},    {"1", 0.01f},
      {"1.0", 1.0f}, {"0.5 %", 0.005f}, {"1,5", 1.0f},  {"50 ", 50.0f},  {"50 dB", 50.0f},
      {"+20", 0.2f}, {"-10", -0.1f},
  };
  for (const auto& c : cases) {
    auto r = readF<level_type>(c.text);
    EXPECT_FLOAT_EQ(r.value, c.value) << c.text;
    EXPECT_FALSE(r.failed) << c.text;
  }
  EXPECT_EQ(invalidArgument([] { readF<level_type>(""); }), "");
  EXPECT_EQ(invalidArgument([] { readF<level_type>("loud"); }), "loud");
  // Leading blanks are dropped from the message, but the rest of the text is reported as typed.
  EXPECT_EQ(invalidArgument([] { readF<level_type>(" %50"); }), "%50");
}

TEST(Units, Decibels) {
  // The text is 20 * log10(v) with two significant digits: 0.7 gives -3.098, written as -3.1.
  // Results below -90 are raised to -90, as for 1e-7 at -140; zero and NaN become "-inf", while a
  // negative factor also gives -90.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {1.0f, "0 dB"},    {0.5f, "-6 dB"},     {0.7f, "-3.1 dB"},   {0.25f, "-12 dB"},  {0.001f, "-60 dB"},
      {1e-7f, "-90 dB"}, {0.0f, "-inf dB"},   {qnan, "-inf dB"},    {-0.5f, "-90 dB"}, {2.0f, "6 dB"},
      {10.f, "20 dB"},   {1e-6f, "-90 dB"},
  };
  for (const auto& c : cases) EXPECT_EQ(written<db_type>(c.v), c.text) << c.v;

  // The notation is reset to general first.
  std::ostringstream fixed;
  // Left in fixed notation, two digits of precision would mean two decimals and print -6.02.
  fixed << std::fixed;
  db_type::write(fixed, 0.5f);
  EXPECT_EQ(fixed.str(), "-6 dB");

  // Reading inverts the writer as 10^(dB / 20), so -6 becomes 10^-0.3, about 0.501.
  EXPECT_FLOAT_EQ(readF<db_type>("-6").value, std::pow(10.f, -0.3f));
  EXPECT_FLOAT_EQ(readF<db_type>("0").value, 1.0f);
  EXPECT_FLOAT_EQ(readF<db_type>("-6db").value, std::pow(10.f, -0.3f));
  EXPECT_FLOAT_EQ(readF<db_type>("-INF").value, 0.0f);
  auto r = readF<db_type>("-12 dB");
  EXPECT_FLOAT_EQ(r.value, std::pow(10.f, -0.6f));
  EXPECT_EQ(r.rest, " dB");  // a unit in its own word stays unread
  EXPECT_EQ(invalidArgument([] { readF<db_type>(""); }), "");
  EXPECT_EQ(invalidArgument([] { readF<db_type>("db"); }), "db");
}

TEST(Units, Frequency) {
  // The unit is chosen by magnitude before rounding to three significant digits. So 999.9 stays in
  // Hz and is written as 1e+03, while 12345 becomes 12.345 and then 12.3kHz.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {440.f, "440Hz"},  {1000.f, "1kHz"}, {12345.f, "12.3kHz"}, {0.5f, "0.5Hz"},
      {999.9f, "1e+03Hz"}, {-2000.f, "-2kHz"}, {20000.f, "20kHz"},
  };
  for (const auto& c : cases) EXPECT_EQ(written<freq_type>(c.v), c.text) << c.v;
  EXPECT_EQ(written<freq_type>(std::int32_t(20000)), "20kHz");

  // Only the complete unit kHz multiplies by 1000, in upper or lower case and with or without a
  // blank; a lone "k" is ignored and "2 k" reads as 2.
  struct In {
    const char* text;
    float value;
    bool failed;
  } reads[] = {
      {"440", 440.f, false},   {"440Hz", 440.f, false}, {"1.5kHz", 1500.f, false}, {"1.5 KHZ", 1500.f, false},
      {"2 k", 2.f, false},      {"440 ", 440.f, false},  {"3 hz", 3.f, false},      {"", 0.f, true},
      {"kHz", 0.f, true},
  };
  for (const auto& c : reads) {
    // Starting at 7 shows that a failed read stores 0 instead of keeping the old value.
    auto r = readF<freq_type>(c.text, 7.f);
    EXPECT_FLOAT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
  // Scaling comes before truncation: 1.2345 * 1000 = 1234.5 becomes 1234, where cutting first
  // would give 1000.
  EXPECT_EQ(readI32<freq_type>("1.2345kHz").value, 1234);
  EXPECT_EQ(readI32<freq_type>("-99.9").value, -99);
  EXPECT_EQ(readI32<freq_type>("1e20").value, 2147483647);
}

TEST(Units, Time) {
  // Unit and decimals are chosen before rounding, so values just below a limit do not move up:
  // 59999 is written as 60s, not 1m, and 99.96 keeps its decimal as 100.0ms. Minutes are the
  // largest unit written, hence 60m for an hour.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {90000.f, "1.5m"},  {60000.f, "1m"},   {3600000.f, "60m"}, {1500.f, "1.5s"},  {59999.f, "60s"},
      {250.f, "250ms"},   {999.6f, "1000ms"}, {99.96f, "100.0ms"}, {12.34f, "12.3ms"}, {0.f, "0ms"},
      {-1500.f, "-1.5s"}, {-5.f, "-5.0ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(written<time_type>(c.v), c.text) << c.v;

  // The fixed branches leave the stream in fixed notation.
  std::ostringstream out;
  time_type::write(out, 250.f);
  EXPECT_TRUE(out.flags() & std::ios_base::fixed);

  // A number without a unit is in milliseconds. Units are matched without regard to case, and
  // hours are accepted although the writer does not produce them.
  struct In {
    const char* text;
    float value;
    bool failed;
  } reads[] = {
      {"1.5s", 1500.f, false}, {"1.5 s", 1500.f, false}, {"2 MS", 2.f, false},   {"250", 250.f, false},
      {"0.25 s", 250.f, false}, {"2m", 120000.f, false}, {"1 h", 3600000.f, false}, {"250 ", 250.f, false},
      {"", 0.f, true},          {"s", 0.f, true},
  };
  for (const auto& c : reads) {
    auto r = readF<time_type>(c.text, 7.f);
    EXPECT_FLOAT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
  // An unknown unit throws, whereas a missing number only sets the stream's fail flag. The message
  // repeats the unit in the user's spelling, without the blank before it.
  EXPECT_EQ(invalidArgument([] { readF<time_type>("2 min"); }), "Bad time unit: min");
  EXPECT_EQ(invalidArgument([] { readF<time_type>("3 Hours"); }), "Bad time unit: Hours");
  EXPECT_EQ(invalidArgument([] { readF<time_type>("3sec"); }), "Bad time unit: sec");
}

TEST(Units, Cents) {
  EXPECT_EQ(written<pitch_cent_type>(std::int32_t(-12)), "-12Ct");
  EXPECT_EQ(written<pitch_cent_type>(std::int32_t(0)), "0Ct");
  // Only "st" multiplies by 100, and before truncation, so "-1.5 st" gives -150 and not -100.
  // Other words are ignored: "2 semitones" stays 2. Fractions are cut toward zero on both sides,
  // 1.99 to 1 and -1.99 to -1.
  struct In {
    const char* text;
    std::int32_t value;
  } reads[] = {
      {"50", 50},  {"50ct", 50},   {"50 Ct", 50}, {"-1.5 st", -150}, {"2 semitones", 2},
      {"50 cents", 50}, {"1.99", 1}, {"-1.99", -1}, {"3St", 300},     {"12\nrest", 12},
  };
  for (const auto& c : reads) {
    auto r = readI32<pitch_cent_type>(c.text, 7);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_FALSE(r.failed) << c.text;
  }
  // Unlike the frequency and time readers, this one keeps the previous value when the text is
  // empty.
  auto empty = readI32<pitch_cent_type>("", 7);
  EXPECT_EQ(empty.value, 7);  // unchanged
  EXPECT_TRUE(empty.failed);
  EXPECT_EQ(invalidArgument([] { readI32<pitch_cent_type>("ct"); }), "");
  EXPECT_EQ(invalidArgument([] { readI32<pitch_cent_type>("up 5"); }), "up 5");
}

TEST(Units, Percent) {
  EXPECT_EQ(written<percent_type>(std::int32_t(50)), "50%");
  // At most one decimal is written, and it is dropped when zero; negative zero loses its sign.
  struct Case {
    float v;
    const char* text;
  } cases[] = {{5.55f, "5.6%"}, {12.345f, "12.3%"}, {-2.5f, "-2.5%"}, {100.f, "100%"}, {0.f, "0%"}, {-0.f, "0%"}};
  for (const auto& c : cases) {
    EXPECT_EQ(written<percent_type>(c.v), c.text) << c.v;
    EXPECT_EQ(written<eigen_freq_phase_type>(c.v), c.text) << c.v;
  }
  auto r = readF<percent_type>("12.5%");
  EXPECT_FLOAT_EQ(r.value, 12.5f);
  // Only the number is consumed; the sign stays in the stream for the caller.
  EXPECT_EQ(r.rest, "%");
  EXPECT_EQ(readI32<percent_type>("30 %").value, 30);
  EXPECT_TRUE(readF<eigen_freq_phase_type>("").failed);
}

TEST(Units, PlainRatioTempoBool) {
  EXPECT_EQ(written<plain_type>(0.123456f), "0.123");
  EXPECT_EQ(written<plain_type>(1234.5f), "1.23e+03");
  // Streams treat 8-bit integers as characters, so without widening 65 would be written as the
  // letter A.
  EXPECT_EQ(written<plain_type>(std::int8_t(65)), "65");
  EXPECT_EQ(written<plain_type>(std::uint8_t(200)), "200");
  EXPECT_EQ(written<plain_type>(std::uint32_t(4000000000u)), "4000000000");
  // The same applies to reading, where a character extraction would take only the "6".
  EXPECT_EQ(readI8<plain_type>("65").value, 65);
  EXPECT_EQ(readI8<plain_type>("200").value, 127);  // saturates, never wraps
  EXPECT_EQ(readU8<plain_type>("-3").value, 0);
  EXPECT_EQ(readU32<plain_type>("44100").value, 44100u);
  EXPECT_TRUE(readF<plain_type>("x").failed);

  // The field holds an exponent and the text shows the ratio 2^v, so -1 is written as 0.5. Reading
  // takes the base-2 logarithm, turning "4" back into 2.
  EXPECT_EQ(written<pow2_type>(0.f), "1");
  EXPECT_EQ(written<pow2_type>(-1.f), "0.5");
  EXPECT_EQ(written<pow2_type>(0.5f), "1.41");
  EXPECT_FLOAT_EQ(readF<pow2_type>("4").value, 2.f);
  EXPECT_FLOAT_EQ(readF<pow2_type>("0.5").value, -1.f);

  EXPECT_EQ(written<tempo_traits>(120.f), "120 BPM");
  EXPECT_EQ(written<tempo_traits>(120.5f), "120.5 BPM");
  auto t = readF<tempo_traits>("98.5 BPM");
  EXPECT_FLOAT_EQ(t.value, 98.5f);
  EXPECT_EQ(t.rest, " BPM");

  EXPECT_EQ(written<bool_traits>(true), "true");
  EXPECT_EQ(written<bool_traits>(false), "false");
  // Both the words and the digits 1 and 0 are accepted; other text sets the fail flag and gives
  // false without throwing.
  struct In {
    const char* text;
    bool value, failed;
  } reads[] = {{"true", true, false}, {"false", false, false}, {"1", true, false},
               {"0", false, false},   {"yes", false, true},     {"", false, true}};
  for (const auto& c : reads) {
    auto r = readB<bool_traits>(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
}

TEST(Units, MemorySize) {
  // Each unit is 1024 times the one before, and G is the last, so larger sizes just grow in
  // number: 2^40 is 1024 G. Nine significant digits hide the extra 12345 bytes and force an
  // exponent for the maximum. Below 1 K the separating blank remains with no letter after it,
  // except for zero.
  struct Case {
    std::uint64_t v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {512, "512 "},
      {1024, "1 K"},
      {1536, "1.5 K"},
      {1048576, "1 M"},
      {3ull << 30, "3 G"},
      {1ull << 40, "1024 G"},
      {(1ull << 50) + 12345, "1048576 G"},
      {1500ull << 30, "1500 G"},
      {std::numeric_limits<std::uint64_t>::max(), "1.71798692e+10 G"},
  };
  for (const auto& c : cases) EXPECT_EQ(written<mem_traits>(c.v), c.text) << c.v;
}

TEST(Units, KnobModesAndTheMillisecondTag) {
  EXPECT_EQ(knobModeName(0), "Host");
  EXPECT_EQ(knobModeName(1), "Circular");
  EXPECT_EQ(knobModeName(2), "Linear");
  // Three is the first index past the names, and it must throw rather than read beyond them.
  EXPECT_THROW(knobModeName(3), std::out_of_range);
  // The wrapper passes the value on to the unit's own writer; the millisecond tag gives the same
  // text as `time_type`, so 1500 is shown in seconds.
  EXPECT_EQ(written<unit_text<milliseconds_type>>(1500.f), "1.5s");
  EXPECT_EQ(written<unit_text<level_type>>(0.5f), "50%");
}
