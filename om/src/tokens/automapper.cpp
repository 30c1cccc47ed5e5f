/*
 * Builds key and velocity ranges for a set of regions by splitting each source item's name into
 * tokens and applying one configured action per token position. Mapping works on copies in stages:
 * read tokens, sort by bounds, close key gaps between neighbours, then optionally trim overlaps.
 * Flags recording which kinds of bound came from tokens are shared by the whole run, and the later
 * stages use them to leave those bounds alone. The order matters, because gap filling compares
 * only adjacent regions and so depends on the sort.
 */
#include <om/tokens/automapper.h>

#include <om/presets/nametokens.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/note.h>

#include <algorithm>
#include <cctype>

namespace OM {

namespace {

using Action = AutoMapperOptions::TokenAction;

// Clamping comes before the narrowing cast, so 128 becomes 127 instead of wrapping to a negative
// key.
std::int8_t key(int v) { return std::int8_t(std::clamp(v, 0, 127)); }
// One below or above a bound, kept within 0..127: one above 127 stays 127, so a neighbour at the
// top of the keyboard is not given the whole of it.
std::int8_t below(int v) { return key(v - 1); }
std::int8_t above(int v) { return key(v + 1); }

// Both ends count as inside, so ranges that share a single key or velocity still overlap.
bool inside(const Region& a, Midi::Note n) {
  const auto& b = a.bounds();
  return b.low.key <= n.key && n.key <= b.high.key && b.low.velocity <= n.velocity && n.velocity <= b.high.velocity;
}

struct Switches {
  bool lowKey = false, highKey = false, lowVel = false, highVel = false;
};

std::string sourceName(const Region& r) {
  const KVPlug::SoundItem* item = r.sourceItem();
  return item ? item->name() : std::string();
}

} // namespace

std::uint8_t AutoMapper::readNote(const std::string& token, int octaveOffset) {
  // A negative parse result becomes 255, which turns into -1 when a caller casts it to std::int8_t
  // for a key bound.
  const std::int8_t k = Midi::parseKey(token, octaveOffset);
  return k < 0 ? 255 : std::uint8_t(k);
}

// Empty text gives 0, and a token with no digit after its optional sign throws. Digits are read up
// to the first other character and reduced modulo 256, then results of 128 or more become 0: "64x"
// gives 64, "200" gives 0, "300" gives 44 and "-200" gives 56.
std::uint8_t AutoMapper::readVelocity(const std::string& token) {
  if (token.empty()) return 0;
  std::size_t i = 0;
  const bool negative = token[0] == '-' || token[0] == '+' ? token[i++] == '-' : false;
  if (i >= token.size() || !std::isdigit(static_cast<unsigned char>(token[i])))
    throw KVLib::bad_lexical_cast("Not a velocity: \"" + token + "\"");
  unsigned low = 0;  // the number modulo 256, however long it is
  for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) low = (low * 10 + unsigned(token[i] - '0')) & 0xFF;
  if (negative) low = (256 - low) & 0xFF;
  return low >= 128 ? 0 : std::uint8_t(low);
}

AutoMapResult AutoMapper::map(const std::vector<KVLib::Ref<Region>>& input) const {
  std::vector<KVLib::Ref<Region>> regions;
  regions.reserve(input.size());
  // Each entry is dereferenced, so the input must hold no null references.
  for (const auto& r : input) regions.push_back(KVLib::makeRef<Region>(*r));

  Switches set;
  std::string name;
  for (auto& ref : regions) {
    Region& r = *ref;
    r.setLowKey(0);
    r.setHighKey(127);
    r.setLowVelocity(0);
    r.setHighVelocity(127);
    r.setFadeLowKey(0);
    r.setFadeHighKey(127);
    r.setFadeLowVelocity(0);
    r.setFadeHighVelocity(127);
    name.clear();
    bool rootSet = false;

    const auto tokens = tokenize(sourceName(r));
    // The shorter list ends the loop: surplus tokens are ignored, and surplus actions do nothing
    // for this region.
    for (std::size_t i = 0; i < tokens.size() && i < tokenActions.size(); ++i) {
      const std::string& t = tokens[i];
      switch (tokenActions[i]) {
        case Action::Ignore: break;
        case Action::SetRootKey:
          r.setRootKey(readNote(t, octaveOffset));
          rootSet = true;
          break;
        case Action::SetSingleKey: {
          const std::uint8_t n = readNote(t, octaveOffset);
          r.setRootKey(n);
          r.setHighKey(std::int8_t(n));
          r.setLowKey(std::int8_t(n));
          rootSet = set.lowKey = set.highKey = true;
          break;
        }
        case Action::SetLowKey:
          r.setLowKey(std::int8_t(readNote(t, octaveOffset)));
          set.lowKey = true;
          break;
        case Action::SetHighKey:
          r.setHighKey(std::int8_t(readNote(t, octaveOffset)));
          set.highKey = true;
          break;
        case Action::SetLowVel:
          r.setLowVelocity(std::int8_t(readVelocity(t)));
          set.lowVel = true;
          break;
        case Action::SetHighVel:
          r.setHighVelocity(std::int8_t(readVelocity(t)));
          set.highVel = true;
          break;
        case Action::SetName:
          if (!name.empty() && separator != NameTokenSeparator::None) name += char(separator);
          name += t;
          break;
      }
    }
    // This must precede the next two lines, which copy the root into the bounds.
    if (!useWaveRoot && !r.overridesRoot() && !rootSet) r.setRootKey(std::uint8_t(r.bounds().low.key));
    // Without fillKeyRange, bounds that no token set collapse onto the root, leaving gaps for the
    // next stage to share out.
    if (!set.lowKey && !fillKeyRange) r.setLowKey(std::int8_t(r.rootKey()));
    if (!set.highKey && !fillKeyRange) r.setHighKey(std::int8_t(r.rootKey()));
  }

  // A stable sort keeps regions with equal bounds in input order.
  std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a->bounds() < b->bounds(); });

  if (regions.size() >= 2 && !(set.lowKey && set.highKey)) {
    for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
      Region& a = *regions[i];
      Region& b = *regions[i + 1];
      if (!a.hasValidRoot() || !b.hasValidRoot()) continue;
      // Different velocity ranges are treated as separate layers, so no key gap is closed between
      // them.
      if (a.bounds().low.velocity != b.bounds().low.velocity || a.bounds().high.velocity != b.bounds().high.velocity)
        continue;
      if (a.bounds().high.key >= b.bounds().low.key) continue;
      if (set.lowKey) {
        a.setHighKey(below(b.bounds().low.key));
      } else if (set.highKey) {
        b.setLowKey(above(a.bounds().high.key));
      } else {
        // With neither bound given, the gap is split halfway between the roots: 60 and 64 make a
        // end at 62 and b start at 63.
        a.setHighKey(key((int(a.rootKey()) + int(b.rootKey())) / 2));
        b.setLowKey(above(a.bounds().high.key));
      }
    }
  }

  if (removeOverlaps) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      Region& a = *regions[i];
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        Region& b = *regions[j];
        const bool lowIn = inside(a, b.bounds().low);
        const bool highIn = !lowIn && inside(a, b.bounds().high);
        if (!lowIn && !highIn) continue;
        // With b's high corner inside a, this condition can fail only if b's low velocity exceeds
        // its high one; velocities are then left as they are.
        if (!(highIn && a.bounds().high.velocity < b.bounds().low.velocity)) {
          // Velocity is split first: if a starts at 0 and b at 64, a now ends at 63.
          if (!set.highVel && a.bounds().low.velocity < b.bounds().low.velocity)
            a.setHighVelocity(below(b.bounds().low.velocity));
          else if (!set.lowVel && a.bounds().high.velocity < b.bounds().high.velocity)
            b.setLowVelocity(above(a.bounds().high.velocity));
        }
        // Tested again because the velocity split may already have separated the pair, in which
        // case the keys stay untouched.
        const bool lowIn2 = inside(a, b.bounds().low);
        const bool highIn2 = !lowIn2 && inside(a, b.bounds().high) && a.bounds().high.key >= b.bounds().low.key;
        if (!lowIn2 && !highIn2) continue;
        if (!set.highKey && a.bounds().low.key < b.bounds().low.key) {
          a.setHighKey(below(b.bounds().low.key));
        } else if (!set.lowKey) {
          // With a at 40..50 and b at 40..60, b is cut to 51..60.
          if (a.bounds().high.key < b.bounds().high.key) {
            b.setLowKey(above(a.bounds().high.key));
          } else if (!set.highKey) {
            // Here a reaches at least as high as b, so the pair is divided midway between the
            // roots, with a's low key or b's high key standing in for an invalid root. Roots 48
            // and 60 give a up to 54 and b from 55.
            const int ka = a.hasValidRoot() ? a.rootKey() : a.bounds().low.key;
            const int kb = b.hasValidRoot() ? b.rootKey() : b.bounds().high.key;
            const std::int8_t m = key((ka + kb) / 2);
            a.setHighKey(m);
            b.setLowKey(above(m));
          }
        }
      }
    }
  }

  AutoMapResult result;
  // The name is cleared for each region, so this is the one built from the last input region.
  if (!name.empty()) result.name = name;
  result.regions = std::move(regions);
  return result;
}

} // namespace OM
