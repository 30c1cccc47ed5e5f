/*
 * Expands placeholders in braces into the parts of a wave name. formatWaveName and
 * formatEditorWaveName each match their own set of letters and digits, handle what is special to
 * them and leave the rest to common. Since only matches are replaced, a placeholder the pattern
 * does not know stays in the name as typed.
 */
#include <om/sampler/wavename.h>

#include <kvplug/midi/keytext.h>

#include <cctype>
#include <cstdio>
#include <regex>

namespace OM {

namespace {

std::string threeDigits(long long v) {
  char buf[32];
  // Three digits are the minimum, not a limit: 7 gives "007" and 1234 gives "1234".
  std::snprintf(buf, sizeof buf, "%03lld", v);
  return buf;
}

std::string keyText(int key) {
  // The spelling comes from the display settings current during the call, so callers set those up
  // around the formatting.
  const auto& display = KVPlug::KeyDisplaySettings::current();
  if (display.keysAsNumbers) return threeDigits(key);
  return Midi::keyName(key, display.octaveOffset);
}

std::string value(const WaveNameFacts& f, std::size_t i) {
  return i < f.values.size() ? threeDigits(f.values[i]) : std::string();
}

// The text of a placeholder both grammars share, by its upper-case letter.
std::string common(char letter, const WaveNameFacts& f) {
  switch (letter) {
    case 'R': return f.rootKey < 0 ? std::string() : keyText(f.rootKey);
    case 'L': return keyText(f.bounds ? f.bounds->low.key : 0);
    case 'H': return keyText(f.bounds ? f.bounds->high.key : 127);
    // Without a note the root key is used, and without a root key 0.
    case 'K': return keyText(f.note ? f.note->key : std::max<int>(0, f.rootKey));
    case 'V': return threeDigits(f.bounds ? f.bounds->low.velocity : 0);
    case 'W': return threeDigits(f.bounds ? f.bounds->high.velocity : 127);
    default: return {};
  }
}

template <class Replace>
std::string expand(std::string_view pattern, const std::regex& re, Replace replace) {
  std::string out;
  auto at = pattern.begin();
  for (std::regex_iterator<std::string_view::const_iterator> it(pattern.begin(), pattern.end(), re), end; it != end; ++it) {
    const auto& m = *it;
    // Copies the text between matches. With keys as numbers, key 60 and first value 32, "Pad {k}
    // v{1}" becomes "Pad 060 v032".
    out.append(at, m[0].first);
    out += replace(m[1].str());
    at = m[0].second;
  }
  out.append(at, pattern.end());
  return out;
}

// Needs a non-empty string, which both patterns ensure by capturing at least one character.
char upper(const std::string& s) { return char(std::toupper(static_cast<unsigned char>(s[0]))); }

} // namespace

std::string formatWaveName(std::string_view pattern, const WaveNameFacts& f) {
  static const std::regex re(R"(\{([NRSLHVWKnrslhvwk12])\})");
  return expand(pattern, re, [&](const std::string& p) {
    switch (const char c = upper(p)) {
      case 'N': return threeDigits(f.noteNumber);
      case 'S': return threeDigits(f.sampleNumber);
      // These two count from one, so {1} is values[0]; a missing value leaves nothing in the name.
      case '1': return value(f, 0);
      case '2': return value(f, 1);
      default: return common(c, f);
    }
  });
}

std::string formatEditorWaveName(std::string_view pattern, const WaveNameFacts& f) {
  static const std::regex re(R"(\{([BRLHVWKbrlhvwk]|\d+)\})");
  return expand(pattern, re, [&](const std::string& p) {
    if (std::isdigit(static_cast<unsigned char>(p[0]))) {
      // Numbers in this grammar count from zero, so {0} is the first value.
      const unsigned long n = std::stoul(p);
      return n < f.values.size() ? threeDigits(f.values[n]) : std::string();
    }
    const char c = upper(p);
    if (c == 'B') return f.baseName;
    return common(c, f);
  });
}

} // namespace OM
