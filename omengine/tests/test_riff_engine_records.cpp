// Stored records of modulation sources.
#include "../../kvplug/tests/rifftest.h"

#include <omengine/modsource.h>

using namespace RiffTest;
using OMEngine::Modulation::Source;

TEST(RiffEngineRecords, ModulationSourceIsTwoBareBytes) {
  EXPECT_EQ(save(Source(292)), le16(292));
  EXPECT_EQ(load<Source>(le16(0xbeef)), Source(0xbeef)) << "taken as read";
  Source s = Source(7);
  // One byte is too short for the two-byte record; the target must keep its 7 instead of taking
  // half a value.
  EXPECT_EOF(loadInto(s, "\x01"));
  EXPECT_EQ(s, Source(7));
}
