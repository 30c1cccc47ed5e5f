// One instrument: groups of regions with their shared sound shapes, the key and velocity range
// it answers, its quality, icon and tag. Beside the data, what keeps a program tidy after it was
// put together from pieces: finding or adding equal groups and shapes, merging duplicates
// (optionally moving near-identical shapes' differences into region offsets), unique numbered
// names, and the deep copy the editor duplicates with.
#pragma once

#include <om/model/group.h>
#include <om/model/soundshape.h>
#include <om/model/wavemapper.h>

#include <omengine/channelstrip.h>
#include <omengine/quality.h>

#include <kvlib/core/refcount.h>
#include <kvlib/core/uuid.h>
#include <kvlib/url/url.h>
#include <kvplug/midi/note.h>
#include <kvplug/sounditem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OM {

// A program's picture: a "file" URL of an image, or a "res" URL naming one of the module's.
class Icon : public KVLib::RefCountedT<int, int> {
public:
  // A loaded picture as the bytes of its file and the scale they are drawn at. The model draws
  // nothing: the editor decodes the bytes (KVUi::Bitmap); they were checked to be a picture of a
  // kind it decodes, complete and not too large (KVUi::readImageHeader).
  struct Image {
    std::string bytes;
    std::uint32_t scale = 1;
  };

  // Loads the picture of a "file" URL; one that fails to load, or is no picture, leaves no image,
  // without error.
  explicit Icon(const KVLib::URL& url);
  ~Icon() override;

  bool isResource() const { return m_url.scheme() == "res"; }
  // The resource's identifier as text; KVLib::bad_lexical_cast naming KVLib::ResourceID when the
  // URL names none.
  std::string resourceText() const;
  const std::shared_ptr<const Image>& image() const noexcept { return m_image; }
  // The picture from elsewhere (a host's saved state) when the file gave none.
  void setImage(std::shared_ptr<const Image> image) noexcept;
  const KVLib::URL& url() const noexcept { return m_url; }

  // The bytes as a picture at the scale (0 counts as 1); std::invalid_argument "<name>: not an
  // image of a known kind" or "<name>: the image data ends early", std::length_error "Image too
  // large".
  static std::shared_ptr<const Image> picture(std::string bytes, std::uint32_t scale, std::string_view name);

private:
  std::shared_ptr<const Image> m_image;
  KVLib::URL m_url;
};

// "Pad" gives "Pad (1)", "Pad (1)" gives "Pad (2)", "Pad 7" gives "Pad 8": a number at the end
// after a blank (bare or in parentheses) counts up, else base + " (1)". std::out_of_range
// "stol argument out of range" for a number beyond 32 bits.
std::string nextName(std::string_view base, std::string_view current);

// The names that nextName counts through from a name on: prefix + number + suffix, for the
// numbers from first up. std::out_of_range as nextName.
struct NameSeries {
  std::string prefix;
  std::int64_t first = 1;
  std::string suffix;

  // The number of a name in the series, written as name() writes it; else -1.
  std::int64_t numberOf(std::string_view name) const noexcept;
  // std::out_of_range where nextName would have to count past a number beyond 32 bits.
  std::string name(std::int64_t number) const;
};
NameSeries nameSeries(std::string_view base, std::string_view current);

// The name, or the next numbered one that none of the items carries: the first free name of
// the name's series, found in one pass over the items (lists of thousands of numbered names).
template <typename Range, typename NameOf>
std::string uniqueName(const std::string& name, const Range& items, NameOf nameOf) {
  bool taken = false;
  for (const auto& item : items)
    if (std::string_view(nameOf(item)) == name) {
      taken = true;
      break;
    }
  if (!taken) return name;
  const NameSeries series = nameSeries(name, name);
  // n items hold at most n numbers of the series, so one of first .. first + n is free.
  std::vector<std::int64_t> offsets;
  for (const auto& item : items)
    if (const std::int64_t number = series.numberOf(nameOf(item)); number >= series.first)
      offsets.push_back(number - series.first);
  std::vector<bool> used(offsets.size() + 1);
  for (const std::int64_t offset : offsets)
    if (std::uint64_t(offset) < used.size()) used[std::size_t(offset)] = true;
  std::size_t free = 0;
  while (used[free]) ++free;
  return series.name(series.first + std::int64_t(free));
}

// std::out_of_range "invalid array<T, N> subscript" for a number outside 0..6.
OMEngine::Quality toQuality(long number);

class Program : public KVPlug::SoundItem, public WaveMapper, public OMEngine::ProgramId {
public:
  using Groups = std::vector<KVLib::Ref<Group>>;
  using Shapes = std::vector<KVLib::Ref<SoundParams>>;

  Program();
  explicit Program(const KVLib::URL& url);
  explicit Program(KVPlug::SoundItem&& item);
  // Shares the wave mapper, the icon, every group and every shape.
  Program(const Program& other);
  Program(Program&& other) noexcept;
  Program& operator=(const Program& other);
  Program& operator=(Program&& other) noexcept;
  ~Program() override;

  // The placeholder "<none>": a slot without a program holds it; never modified, never listed.
  static Program* none();

  // Shares nothing editable with this program but the waves, matrices and the wave mapper;
  // comes back saved.
  Program clone() const;

  // Item parts, bounds, the same shapes and groups in order, quality, the same icon and tag.
  bool operator==(const Program& other) const;

  // The shape with equal engine parameters, else a copy with a new identifier and a unique name,
  // appended.
  KVLib::Ref<SoundParams> findOrAddSoundShape(const SoundParams& shape);
  // The group with equal settings and a matching key switch (and name, unless ignored), which
  // then receives the given group's regions; else a copy, appended.
  KVLib::Ref<Group> findOrAddGroup(const Group& group, bool ignoreName);
  // Merges equal shapes and groups, renames clashing groups and, with fixStreaming, takes disk
  // streaming from regions whose sound starts at an offset.
  void mergeDuplicates(bool fixStreaming, std::optional<bool> mergeDisjoint = std::nullopt);
  // Also folds shapes that differ from an earlier one only by offsettable values into it, the
  // difference going into the regions' offsets.
  void mergeWithOffsets();

  // std::invalid_argument with the identifier's text when no shape carries it.
  KVLib::Ref<SoundParams> soundShape(const KVLib::UUID& id) const;

  bool isModified() const override;
  void markSaved() override;
  std::uint64_t memUsage() const override;

  Midi::Bounds bounds{{0, 0}, {127, 127}};
  OMEngine::Quality quality = OMEngine::Quality::Default;
  // Transient: never copied, compared or stored.
  std::uint8_t roundRobin = 0;
  KVLib::Ref<Icon> icon;
  Shapes soundShapes;
  Groups groups;
  std::string tag;
};

} // namespace OM
