// The LOG_LEVELS rules, open to the tests.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace KVLib {

struct LevelRule {
  std::regex pattern;  // matched against the whole logger name, ignoring case
  int level;
};

// Items "name=LEVEL" separated by commas; malformed items are skipped.
std::vector<LevelRule> parseLevelRules(const std::string& text);

// The level of the first rule matching the name, or the fallback.
int levelFor(const std::vector<LevelRule>& rules, const std::string& name, int fallback);

} // namespace KVLib
