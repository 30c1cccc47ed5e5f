// Cutting the slot editor's current wave into slices by one of four schemes. Each apply writes
// the new segment list, replaces the slice run of every group that played the old slices with
// one region per new slice, and points every other mapping of the wave at the same segments
// under their new positions. Repeated applies re-slice the same wave: the regions the last
// apply made are the run the next one replaces. Editor thread only.
#pragma once

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/ui/commands/slices.h>
#include <om/ui/core/editor.h>

#include <kvlib/core/invokable.h>
#include <kvlib/core/notifications.h>
#include <kvplug/wave/analysis.h>
#include <kvplug/wave/onsets.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace OM::Ui {

class SlotEditor;

class Slicer : public KVLib::Notifications<const Slicer&> {
public:
  enum class Scheme : std::int32_t { Evenly = 0, Transient = 1, Envelope = 2, Beat = 3 };

  struct RefHash {
    template <class T> std::size_t operator()(const KVLib::Ref<T>& r) const noexcept {
      return std::hash<const T*>()(r.get());
    }
  };
  using Regions = std::vector<KVLib::Ref<Region>>;
  // The groups that held a slice run of the wave; each with the list the last apply computed.
  using Groups = std::unordered_map<KVLib::Ref<Group>, Regions, RefHash>;

  // Takes the editor's current wave (the none wave without one) for the slicer's life.
  Slicer(SlotEditor& editor, Scheme scheme);
  ~Slicer() override;
  Slicer(const Slicer&) = delete;
  Slicer& operator=(const Slicer&) = delete;

  void apply(const SliceParams& params);

  // The group's first run of slice regions of the wave on adjacent keys, each playing the
  // slice listed next (loops between them do not count). A region whose low key is 127 after
  // one whose high key is 127 continues the run, since slices past the keyboard all land on 127.
  static Regions collectSliceRun(KVLib::Ref<Wave> wave, KVLib::Ref<Group> group);
  // Every group of every program of the bank with a slice run of the wave.
  static Groups collectSliceGroups(SlotEditor& editor, KVLib::Ref<Wave> wave);
  // The wave's new segment list under the scheme (the onset cache is filled or updated).
  std::vector<KVPlug::Wave::Segment> segmentsFor(const SliceParams& params);

  Scheme scheme() const noexcept { return m_scheme; }
  const KVLib::Ref<Wave>& wave() const noexcept { return m_wave; }
  const Groups& groups() const noexcept { return m_groups; }

private:
  void run(const SliceParams& params);

  SlotEditor& m_editor;
  Scheme m_scheme;
  KVLib::Ref<Wave> m_wave;
  Groups m_groups;
  std::optional<KVPlug::Wave::Analysis::Onsets> m_onsetCache;
  // Set until the undo records of the current outermost edit were added.
  bool m_firstRun = true;
  KVLib::invokable<void(const SliceParams&)> m_operation;
  KVUi::Event::Registration m_edits;
};

} // namespace OM::Ui
