/*
 * Checks how a quality setting maps to its name and interpolation level, and how it passes through
 * text streams, where older interpolation names are read as well.
 */
#include <omengine/quality.h>

#include <gtest/gtest.h>

#include <sstream>

using OMEngine::Quality;

TEST(Quality, NamesAndLevels) {
  EXPECT_EQ(OMEngine::qualityName(Quality::Default), "Default");
  EXPECT_EQ(OMEngine::qualityName(Quality::Offline2), "Offline 2");
  // A value without a name throws here, while the level lookup below accepts even 200 and gives 6.
  EXPECT_THROW(OMEngine::qualityName(Quality(7)), std::out_of_range);
  EXPECT_EQ(OMEngine::interpolationLevel(Quality::High), 3);
  EXPECT_EQ(OMEngine::interpolationLevel(Quality(200)), 6);

  std::ostringstream out;
  KVPlug::writeEnum(out, Quality::Offline1);
  EXPECT_EQ(out.str(), "Offline 1");
  std::istringstream in("Higher");
  Quality q = Quality::Default;
  KVPlug::readEnum(in, q);
  EXPECT_EQ(q, Quality::Higher);
}

TEST(QualityNames, OlderInterpolationNamesReadByPosition) {
  const std::pair<const char*, OMEngine::Quality> cases[] = {
      {"Default", OMEngine::Quality::Default}, {"Linear", OMEngine::Quality::Draft},
      {"Hermite", OMEngine::Quality::Normal},  {"Sinc16", OMEngine::Quality::High},
      {"Sinc64", OMEngine::Quality::Offline1}, {"Offline 2", OMEngine::Quality::Offline2},
  };
  for (auto [text, expected] : cases) {
    std::istringstream in(text);
    // Starts as the zero value in each round, so no result carries over from the case before.
    OMEngine::Quality q{};
    KVPlug::readEnum(in, q);
    EXPECT_EQ(q, expected) << text;
  }
  // Case matters: "Sinc64" reads as Offline1, but this spelling throws with the text as its
  // message.
  std::istringstream wrong("sinc64");
  OMEngine::Quality q{};
  try {
    KVPlug::readEnum(wrong, q);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "sinc64");
  }
}
