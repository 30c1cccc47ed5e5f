// Akai program files ("akp") as programs: key groups into groups and regions, each zone's
// sample loaded beside the file by its name, the Akai settings into sound shapes.
#pragma once

#include <om/import/format.h>

namespace OM {

class AKPFormat : public Import::Format {
public:
  AKPFormat();
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
};

} // namespace OM
