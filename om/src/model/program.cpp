/*
 * Builds, copies and tidies programs: lists of groups whose regions play through shared sound
 * shapes, plus an icon, a quality and names that count up. Groups point at shapes by counted
 * reference, so a plain copy shares shapes and groups with its source, while clone gives the copy
 * its own and redirects the new groups to the new shapes. mergeDuplicates folds equal shapes
 * first, then groups, then settles group names; mergeWithOffsets runs it before and after turning
 * similar shapes into offsets on regions. isModified and markSaved pass from the program down to
 * its groups and shapes.
 */
#include <om/model/program.h>

#include <kvlib/res/resource.h>
#include <kvlib/text/lexical.h>
#include <kvlib/io/stream.h>
#include <kvui/types/imageheader.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <regex>
#include <span>
#include <stdexcept>
#include <variant>

namespace OM {

// --- icons ---

Icon::Icon(const KVLib::URL& url) : m_url(url) {
  // Other schemes keep just the URL; resourceText reads from that same URL when asked.
  if (m_url.scheme() != "file") return;
  try {
    const auto in = m_url.openInStream();
    // A negative remaining count becomes 0. The read result then trims the buffer, so a stream
    // that delivers less than announced leaves no padding zeros for the header check to see.
    std::string bytes(std::size_t(std::max<std::int64_t>(0, in->remaining())), '\0');
    if (!bytes.empty()) bytes.resize(in->read(bytes.data(), bytes.size()));
    m_image = picture(std::move(bytes), 1, m_url.path());
  } catch (const std::exception&) {
    // A file that cannot be opened, read or recognised still gives an icon: the URL stays and the
    // image is empty.
    m_image.reset();
  }
}

Icon::~Icon() = default;
void Icon::setImage(std::shared_ptr<const Image> image) noexcept { m_image = std::move(image); }

// The checks go from kind to size to completeness, and the first that fails throws. The encoded
// bytes are kept as they came, and a scale of 0 is stored as 1.
std::shared_ptr<const Icon::Image> Icon::picture(std::string bytes, std::uint32_t scale, std::string_view name) {
  const auto header = KVUi::readImageHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
  if (!header.kind) throw std::invalid_argument(std::string(name) + ": not an image of a known kind");
  if (header.tooLarge()) throw std::length_error("Image too large");
  if (!header.complete) throw std::invalid_argument(std::string(name) + ": the image data ends early");
  return std::make_shared<const Image>(Image{std::move(bytes), scale ? scale : 1});
}

// A standard exception, from the ID or from its text, reaches the caller as bad_lexical_cast.
std::string Icon::resourceText() const {
  try {
    return KVLib::ResourceID(m_url).text();
  } catch (const std::exception&) {
    throw KVLib::bad_lexical_cast("KVLib::ResourceID");
  }
}

// --- names ---

NameSeries nameSeries(std::string_view base, std::string_view current) {
  // A number counts when it ends the name and has white space before it, bare or in round
  // brackets. "Pad 7" gives prefix "Pad ", first 8 and no suffix; "Pad (3)" gives "Pad (", 4 and
  // ")". "Pad7" does not match, so a new series starts from base: "Lead" leads to "Lead (1)".
  static const std::regex numbered(R"(.*\s(?:\((\d+)\)|(\d+)))", std::regex::ECMAScript);
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(current.begin(), current.end(), m, numbered)) return {std::string(base) + " (", 1, ")"};
  const int g = m[1].matched ? 1 : 2;
  const std::string digits = m[g].str();
  const long value = std::stol(digits);
  // Where long has 64 bits, stol accepts more than the 32-bit limit kept here; where it has 32,
  // stol has already thrown the same type.
  if (value > std::numeric_limits<std::int32_t>::max()) throw std::out_of_range("stol argument out of range");
  const std::size_t at = std::size_t(m.position(g));
  // The suffix is found by the length of the digits as written, not by the value: "Take 007" skips
  // three characters and continues as "Take 8".
  return {std::string(current.substr(0, at)), std::int64_t(value) + 1, std::string(current.substr(at + digits.size()))};
}

// Inverse of name(), with -1 for a name outside the series. For prefix "Pad (" and suffix ")",
// "Pad (12)" gives 12 and "Pad (012)" gives -1.
std::int64_t NameSeries::numberOf(std::string_view name) const noexcept {
  // The length test demands at least one character between the two and keeps prefix and suffix
  // from matching over the same text.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return -1;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Only the digits to_string writes: no sign, no leading zero, within 64 bits.
  if (digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return -1;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The highest number accepted is 2147483648, one past the 32-bit limit, because nameSeries can
// hand out the limit plus one as its first.
std::string NameSeries::name(std::int64_t number) const {
  // nextName counts up from a number of 32 bits at most.
  if (number - 1 > std::numeric_limits<std::int32_t>::max()) throw std::out_of_range("stol argument out of range");
  return prefix + std::to_string(number) + suffix;
}

std::string nextName(std::string_view base, std::string_view current) {
  const NameSeries series = nameSeries(base, current);
  return series.name(series.first);
}

// Accepts 0 to 6 and tests before the cast, so no other number becomes a Quality.
OMEngine::Quality toQuality(long number) {
  if (number < 0 || number > 6) throw std::out_of_range("invalid array<T, N> subscript");
  return OMEngine::Quality(number);
}

// --- programs ---

Program::Program() = default;

Program::Program(const KVLib::URL& url) : KVPlug::SoundItem(url) {}

Program::Program(KVPlug::SoundItem&& item) : KVPlug::SoundItem(std::move(item)) {}

// ProgramId is built afresh instead of copied, so the copy does not take over the identity of its
// source.
Program::Program(const Program& other)
    : KVPlug::SoundItem(other), WaveMapper(other), OMEngine::ProgramId(), bounds(other.bounds), quality(other.quality),
      icon(other.icon), soundShapes(other.soundShapes), groups(other.groups), tag(other.tag) {}

// Moving the SoundItem base first leaves the source's other members in place for the initialisers
// that follow. WaveMapper is copied, and ProgramId starts afresh as in a copy.
Program::Program(Program&& other) noexcept
    : KVPlug::SoundItem(std::move(other)), WaveMapper(other), OMEngine::ProgramId(), bounds(other.bounds),
      quality(other.quality), icon(std::move(other.icon)), soundShapes(std::move(other.soundShapes)),
      groups(std::move(other.groups)), tag(std::move(other.tag)) {}

// ProgramId is left out: the target keeps the one it has.
Program& Program::operator=(const Program& other) {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(other);
  WaveMapper::operator=(other);
  bounds = other.bounds;
  quality = other.quality;
  icon = other.icon;
  soundShapes = other.soundShapes;
  groups = other.groups;
  tag = other.tag;
  return *this;
}

Program& Program::operator=(Program&& other) noexcept {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(std::move(other));
  WaveMapper::operator=(other);
  bounds = other.bounds;
  quality = other.quality;
  icon = std::move(other.icon);
  soundShapes = std::move(other.soundShapes);
  groups = std::move(other.groups);
  tag = std::move(other.tag);
  return *this;
}

Program::~Program() = default;

Program* Program::none() {
  // Built once, on the first call, and shared by whoever asks. Nothing run inside the initialiser
  // may call none(), since entering a static's initialisation again is undefined.
  static const KVLib::Ref<Program> placeholder = [] {
    KVLib::Ref<Program> p = KVLib::makeRef<Program>();
    if (p->name().empty()) p->setName("<none>");
    p->markSaved();
    return p;
  }();
  return placeholder.get();
}

namespace {
// Made at load, so that the audio thread never builds it on first use.
[[maybe_unused]] const Program* const noneMadeAtLoad = Program::none();
} // namespace

Program Program::clone() const {
  Program copy(*this);
  // Pairs an old shape with its copy. The raw pointers stay valid because this program still holds
  // the old shapes.
  std::vector<std::pair<const SoundParams*, KVLib::Ref<SoundParams>>> copied;
  for (KVLib::Ref<SoundParams>& s : copy.soundShapes) {
    KVLib::Ref<SoundParams> c = KVLib::makeRef<SoundParams>(*s);
    copied.emplace_back(s.get(), c);
    s = std::move(c);
  }
  for (KVLib::Ref<Group>& g : copy.groups) {
    KVLib::Ref<Group> c = KVLib::makeRef<Group>(g->clone());
    // The first pair that fits wins. A group whose sound is not in soundShapes finds none and
    // keeps the pointer that Group::clone gave it.
    for (const auto& [from, to] : copied)
      if (c->sound.get() == from) {
        c->sound = to;
        break;
      }
    g = std::move(c);
  }
  // Runs after the new shapes and groups are in place, because it marks those as well.
  copy.markSaved();
  return copy;
}

// Icons compare by address, so two icons loaded separately from one file make programs unequal.
bool Program::operator==(const Program& other) const {
  return KVPlug::SoundItem::operator==(other) && bounds == other.bounds && soundShapes == other.soundShapes &&
         groups == other.groups && quality == other.quality && icon.get() == other.icon.get() && tag == other.tag;
}

namespace {

// Narrows a comparison to the engine's part of a shape; modulation lies outside it and is compared
// by sameRows.
const OMEngine::SoundParameters& engineParams(const SoundParams& s) { return s; }

// Two groups without a key switch match, one with and one without do not, and two switches compare
// by value.
bool keySwitchesMatch(const Group& a, const Group& b) {
  const OMEngine::KeySwitch* x = a.keySwitch();
  const OMEngine::KeySwitch* y = b.keySwitch();
  if (!x || !y) return !x && !y;
  return x == y || *x == *y;
}

// The casts pick the GroupParams comparison over Group's own. Callers that care about the name
// test it themselves.
bool sameSettings(const Group& a, const Group& b) {
  return static_cast<const GroupParams&>(a) == static_cast<const GroupParams&>(b) && keySwitchesMatch(a, b);
}

// Some region of the later group starts (low key and velocity) inside a region of the earlier.
bool collide(const Group& earlier, const Group& later) {
  for (const auto& l : later.regions)
    for (const auto& e : earlier.regions)
      if (e->contains(l->bounds().low)) return true;
  return false;
}

bool sameRows(const SoundParams& a, const SoundParams& b) { return a.modulation == b.modulation; }

// The start is a variant, so the zero is made in whichever type it holds at the moment.
bool startsLater(const OMEngine::SoundParameters& s) {
  return std::visit([](auto v) { return v != decltype(v)(0); }, s.start);
}

} // namespace

// Returns the first shape with equal engine parameters, or else adds a copy. The copy needs an id
// of its own because soundShape() finds shapes by id.
KVLib::Ref<SoundParams> Program::findOrAddSoundShape(const SoundParams& shape) {
  for (const KVLib::Ref<SoundParams>& s : soundShapes)
    if (engineParams(*s) == engineParams(shape)) return s;
  KVLib::Ref<SoundParams> copy = KVLib::makeRef<SoundParams>(shape);
  copy->id = KVLib::UUID::create();
  copy->name = uniqueName(shape.name, soundShapes, [](const KVLib::Ref<SoundParams>& s) -> const std::string& {
    return s->name;
  });
  soundShapes.push_back(copy);
  return copy;
}

// On a match the regions join the existing group and that group is returned, so callers must go on
// with the result, not with their argument.
KVLib::Ref<Group> Program::findOrAddGroup(const Group& group, bool ignoreName) {
  for (const KVLib::Ref<Group>& g : groups)
    if (sameSettings(*g, group) && (ignoreName || g->name == group.name)) {
      const Group::Regions moving = group.regions;  // the same list when the group is g itself
      g->regions.insert(g->regions.end(), moving.begin(), moving.end());
      return g;
    }
  KVLib::Ref<Group> copy = KVLib::makeRef<Group>(group);
  groups.push_back(copy);
  return copy;
}

// Without mergeDisjoint, fixStreaming decides how groups join: false asks for equal names, true
// asks that collide finds nothing. Names are settled last, each checked against the groups before
// it.
void Program::mergeDuplicates(bool fixStreaming, std::optional<bool> mergeDisjoint) {
  const bool disjoint = mergeDisjoint.value_or(fixStreaming);
  // Shapes.
  for (std::size_t i = 0; i < soundShapes.size(); ++i) {
    // j advances only when nothing is removed, because an erase moves the next shape into place j.
    for (std::size_t j = i + 1; j < soundShapes.size();) {
      // These are references of their own, not aliases into the vector: std::remove shifts
      // elements while it still compares them with drop.
      const KVLib::Ref<SoundParams> keep = soundShapes[i];
      const KVLib::Ref<SoundParams> drop = soundShapes[j];
      if (engineParams(*keep) == engineParams(*drop) && sameRows(*keep, *drop)) {
        // One shape listed twice needs no redirecting; its later entries are simply removed.
        if (keep != drop)
          for (const KVLib::Ref<Group>& g : groups)
            if (g->sound == drop) g->sound = keep;
        soundShapes.erase(std::remove(soundShapes.begin() + std::ptrdiff_t(j), soundShapes.end(), drop),
                          soundShapes.end());
      } else {
        ++j;
      }
    }
  }
  // Groups.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = i + 1; j < groups.size();) {
      const KVLib::Ref<Group> keep = groups[i];
      const KVLib::Ref<Group> drop = groups[j];
      // keep grows with each merge, so the next candidate is tested against the regions gathered
      // so far.
      const bool merge = sameSettings(*keep, *drop) &&
                         (disjoint ? !collide(*keep, *drop) : keep->name == drop->name);
      if (merge) {
        if (keep != drop) keep->regions.insert(keep->regions.end(), drop->regions.begin(), drop->regions.end());
        groups.erase(std::remove(groups.begin() + std::ptrdiff_t(j), groups.end(), drop), groups.end());
      } else {
        ++j;
      }
    }
  }
  // Names.
  for (std::size_t i = 0; i < groups.size(); ++i)
    groups[i]->name = uniqueName(groups[i]->name, std::span(groups.data(), i),
                                 [](const KVLib::Ref<Group>& g) -> const std::string& { return g->name; });
  // Streaming: a sound that starts later than the wave's first frame cannot be served from the
  // buffered start of a streamed range.
  if (!fixStreaming) return;
  for (const KVLib::Ref<Group>& g : groups) {
    if (!g->sound || !startsLater(*g->sound)) continue;
    for (const KVLib::Ref<Region>& r : g->regions) {
      // The none matrix is a shared placeholder, so its cells must stay untouched.
      if (r->isMatrix() && r->matrix() != WaveMatrix::none())
        for (Mapping& cell : r->matrix()->cells())
          if (cell.mode() == Mapping::Mode::DFD) cell.setMode(Mapping::Mode::RAM);
      if (r->mode() == Mapping::Mode::DFD) r->setMode(Mapping::Mode::RAM);
    }
  }
}

// Expresses a shape as offsets from an earlier one where possible, so that fewer shapes remain.
// The first merge removes exact duplicates, which need no offsets.
void Program::mergeWithOffsets() {
  mergeDuplicates(false);
  for (std::size_t i = 0; i < soundShapes.size(); ++i) {
    for (std::size_t j = i + 1; j < soundShapes.size();) {
      const KVLib::Ref<SoundParams> base = soundShapes[i];
      const KVLib::Ref<SoundParams> other = soundShapes[j];
      std::optional<OMEngine::SoundParameterOffsets> offsets =
          sameRows(*base, *other) ? other->offsetsFrom(*base) : std::nullopt;
      // Differing modulation or an empty answer from offsetsFrom leaves the shape in the list.
      if (!offsets) {
        ++j;
        continue;
      }
      // other still holds the shape after this erase, so the groups below can be compared with it.
      soundShapes.erase(soundShapes.begin() + std::ptrdiff_t(j));
      for (const KVLib::Ref<Group>& g : groups) {
        if (g->sound != other) continue;
        g->sound = base;
        for (const KVLib::Ref<Region>& r : g->regions)
          r->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*offsets));
      }
    }
  }
  // Groups that now use the same base may have become equal.
  mergeDuplicates(false);
}

KVLib::Ref<SoundParams> Program::soundShape(const KVLib::UUID& id) const {
  for (const KVLib::Ref<SoundParams>& s : soundShapes)
    if (s->id == id) return s;
  throw std::invalid_argument(id.toString());
}

bool Program::isModified() const {
  if (this == none()) return false;
  if (KVLib::ModCounted::isModified()) return true;
  // Wave::isModified compares against a description obtained through WaveMapper, so the scope is
  // opened before the groups are asked.
  const WaveMapper::Scope scope(*this);
  for (const KVLib::Ref<Group>& g : groups)
    if (g->isModified()) return true;
  for (const KVLib::Ref<SoundParams>& s : soundShapes)
    if (s->isModified()) return true;
  return false;
}

void Program::markSaved() {
  KVLib::ModCounted::markSaved();
  for (const KVLib::Ref<Group>& g : groups) g->markSaved();
  for (const KVLib::Ref<SoundParams>& s : soundShapes) s->markSaved();
}

// An estimate: shapes count at their fixed size, while groups report their own.
std::uint64_t Program::memUsage() const {
  std::uint64_t bytes = KVPlug::SoundItem::memUsage() + 2 * sizeof(Program) + soundShapes.size() * sizeof(SoundParams);
  for (const KVLib::Ref<Group>& g : groups) bytes += g->memUsage();
  return bytes;
}

} // namespace OM
