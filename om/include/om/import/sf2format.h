// SoundFont 2 as an import format: "sf2" files load as a performance with every preset and wave,
// and the items inside them have "sf2" URLs (query "presets" or "samples", the index in the
// fragment or the entry's name in the "name" parameter).
#pragma once

#include <om/import/format.h>

namespace OM {

class SFVFSItem {
public:
  class Provider;
};

class SFVFSItem::Provider : public Import::Format {
public:
  Provider();
  std::optional<Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
};

} // namespace OM
