/*
 * Checks how a base name is derived from a name pattern, and that an abort raised on one copy of a
 * result reaches the other.
 */
#include <om/sampler/result.h>

#include <gtest/gtest.h>

TEST(SamplerResult, BaseNameOfThePattern) {
  struct Case {
    const char *pattern, *base;
  };
  // Text before the first brace loses its trailing blanks, but a pattern without a brace stays
  // untouched, so the third case keeps both spaces.
  for (const Case c : {Case{"New Sample {R}", "New Sample"}, Case{"Pad", "Pad"}, Case{"Pad  ", "Pad  "},
                       Case{"Pad \t{N}_{S}", "Pad"}, Case{"{R} Pad", ""}, Case{"", ""}, Case{"a{", "a"}}) {
    OM::Sampling::Result r;
    r.settings.nameTemplate = c.pattern;
    EXPECT_EQ(r.baseName(), c.base) << '"' << c.pattern << '"';
  }
}

TEST(SamplerResult, CopiesShareOneAbortFlag) {
  OM::Sampling::Result kept;
  const OM::Sampling::Result job = kept;  // what the background task works on
  EXPECT_FALSE(job.isAborted());
  kept.abort();
  EXPECT_TRUE(job.isAborted());
  EXPECT_TRUE(OM::Sampling::Result{}.aborted->is_always_lock_free);
}
