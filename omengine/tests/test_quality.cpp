#include <omengine/quality.h>

#include <gtest/gtest.h>

#include <sstream>

using OMEngine::Quality;

TEST(Quality, NamesAndLevels) {
  EXPECT_EQ(OMEngine::qualityName(Quality::Default), "Default");
  EXPECT_EQ(OMEngine::qualityName(Quality::Offline2), "Offline 2");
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
