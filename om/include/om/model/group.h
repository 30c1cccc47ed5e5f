// One layer of a program: regions played together with one set of settings, one shared sound
// shape and optionally a key switch. The engine plays it through its layer interface; the layer
// operations it calls while rendering allocate nothing.
#pragma once

#include <om/model/groupparams.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>

#include <omengine/channelstrip.h>
#include <omengine/layer.h>

#include <kvlib/core/refcount.h>
#include <kvlib/core/uuid.h>
#include <kvplug/soloable.h>
#include <kvui/types/color.h>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OM {

class Group : public KVLib::WeakRefCountedT<int, int>,
              public KVLib::ModCounted,
              public KVLib::MemUsage,
              public KVPlug::Soloable,
              public GroupParams {
public:
  using Regions = std::vector<KVLib::Ref<Region>>;

  explicit Group(const std::string& name);
  explicit Group(KVLib::Ref<SoundParams>&& sound);
  // Same identifier and region objects; a key switch of its own.
  Group(const Group& other);
  Group(Group&& other) noexcept;
  Group& operator=(const Group& other);
  Group& operator=(Group&& other) noexcept;
  ~Group() override;

  // The placeholder on SoundParams::none, without regions.
  static Group* none();

  // Settings, name, identifier, colour and the same region objects; mute, solo and the key
  // switch take no part.
  friend bool operator==(const Group& a, const Group& b);

  // A copy whose regions are copies too.
  Group clone() const;
  void refreshRegions();
  void clearRegions() noexcept { regions.clear(); }
  bool empty() const noexcept { return regions.empty(); }
  // Two regions overlap when one starts (low key and velocity) inside the other.
  bool hasOverlaps() const;
  // Moves overlapping regions into new groups, deepest first; this group and each new one then
  // hold no overlap.
  std::vector<KVLib::Ref<Group>> splitOverlaps();

  // The next region at or after `start` that holds the note (with `skip`, the one that many
  // places further on, which must hold it too), with the position after it; (0, null) at the end.
  std::pair<std::size_t, Region*> nextSource(Midi::Note note, std::size_t start, std::size_t skip) const noexcept;

  const OMEngine::KeySwitch* keySwitch() const noexcept { return m_keySwitch.get(); }
  void setKeySwitch(std::unique_ptr<OMEngine::KeySwitch> keySwitch) noexcept { m_keySwitch = std::move(keySwitch); }
  std::unique_ptr<OMEngine::KeySwitch> takeKeySwitch() noexcept { return std::move(m_keySwitch); }

  // The engine's view.
  OMEngine::KeySwitch* switcher() override { return m_keySwitch.get(); }
  OMEngine::SourceMapping* findRegionIf(const std::function<bool(OMEngine::SourceMapping&)>& f) override;
  OMEngine::SourceMapping* findRegion(Midi::Note note, std::size_t& cursor) override;
  std::size_t regionPosition(const OMEngine::SourceMapping& region, Midi::Note note) const override;
  const OMEngine::Modulation::Entry* modulation() const override;
  const OMEngine::SoundParameters* soundParameters() const override { return sound.get(); }
  // The reference's one pointer: a sound's place in it follows from the pointer alone.
  const void* soundWord() const override {
    static_assert(sizeof(sound) == sizeof(void*) && std::is_standard_layout_v<decltype(sound)>);
    return &sound;
  }
  void boundsInto(Midi::Bounds& out) const override;
  bool isMuted() const override { return mute != Muted::False; }

  bool isModified() const override;
  void markSaved() override;
  std::uint64_t memUsage() const override;

  std::string name;
  KVLib::UUID id;
  KVUi::Color color{0, 0, 255, 255};
  Regions regions;

private:
  std::unique_ptr<OMEngine::KeySwitch> m_keySwitch;
};

} // namespace OM
