// How an importer reaches whoever asked it to load: the loader with its target bank, filters and
// missing-file search, or a container's sample parser that needs one wave. Importers get it as
// a constant reference and never keep it beyond their load call.
#pragma once

#include <om/io/loadfilter.h>
#include <om/model/autocolours.h>
#include <om/model/bank.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>
#include <kvplug/sounditem.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/stream.h>
#include <kvplug/wave/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace OM::Import {

class LoadingDelegate {
public:
  // A URL, or a name as the instrument file writes it (relative to the instrument).
  using Source = std::variant<KVLib::URL, std::string>;

  virtual ~LoadingDelegate() = default;

  // An item that the instrument references: a wave is expected for Bank::Item::Wave, and what
  // else comes back is the importer's to judge.
  virtual LoadResult loadItem(Bank::Item kind, const Source& source) const = 0;
  virtual WaveContext& waveContext() const = 0;
  // The bank being filled.
  virtual Bank& bank() const = 0;
  // The load filter by default.
  virtual ProcessCallbacks& processCallbacks() const;
  // LoadFilter::loadNothing by default.
  virtual LoadFilter& loadFilter() const;
  // The colours that new groups take in turn.
  virtual const Settings::Palette& groupColors() const = 0;
  // A folder for the missing-file search; ignored by default.
  virtual void addSearchPath(const std::string& folder) const;
  virtual KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const = 0;
  // One item per (container, index) shared by the programs of one load. Nothing is remembered
  // while no import cache is active on the thread, so the item given is then released.
  virtual KVLib::Ref<KVPlug::SoundItem> cachedItem(const void* owner, std::uint64_t key) const;
  virtual void cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const;
  // A reader of the file for a wave the wave context streams, else null; the waves of one load
  // share one reader per file.
  virtual std::shared_ptr<KVPlug::Wave::FileReader> streamReader(const std::string& file,
                                                                 const KVPlug::Wave::DataInfo& info) const;
  // The same for the file the request selects; null when it selects none.
  virtual std::shared_ptr<KVPlug::Wave::FileReader> streamReader(const KVPlug::Wave::File::file_source_type& request,
                                                                 const KVPlug::Wave::DataInfo& info) const;

  // The segment of the wave over the range (any, for an empty range) in the mode (any, when none
  // is given); a new one, named by its number from 1, when none fits.
  std::size_t segmentIndex(Wave& wave, const KVPlug::Wave::Range& range,
                           std::optional<KVPlug::Wave::SegmentBase::Mode> mode) const;
};

} // namespace OM::Import

