/*
 * Tests reading environment variables as strings and recognising the texts that switch an option
 * on.
 */
#include <kvlib/core/env.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Env, GetenvReadsTheProcessEnvironment) {
  ::unsetenv("KV_TEST_UNSET");
  // An unset variable and an empty one give the same answer, so callers cannot tell them apart by
  // it.
  EXPECT_EQ(KVLib::getenv("KV_TEST_UNSET"), "");
  ::setenv("KV_TEST_EMPTY", "", 1);
  EXPECT_EQ(KVLib::getenv("KV_TEST_EMPTY"), "");
  ::setenv("KV_TEST_VALUE", " a=b, c ", 1);
  EXPECT_EQ(KVLib::getenv("KV_TEST_VALUE"), " a=b, c ");
  ::unsetenv("KV_TEST_EMPTY");
  ::unsetenv("KV_TEST_VALUE");
}

TEST(Env, IsTrue) {
  for (const char* on : {"1", "true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(KVLib::isTrue(on)) << on;
  // The whole text has to match: nothing is trimmed, and longer or shorter forms do not count.
  for (const char* off : {"", "0", "yes", "11", "truee", "true ", " true", "t", "tru", "on", "\xC4\xB0true"})
    EXPECT_FALSE(KVLib::isTrue(off)) << off;
}
