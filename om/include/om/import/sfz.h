// SFZ instruments as programs: the text layer's headers keep the format's global, group and
// region levels as templates, each region gets its own copy of its group while its opcodes
// apply, and finished regions join groups and sound shapes of the program that come out equal.
#pragma once

#include <om/import/format.h>

namespace OM {

class SFZFormat : public Import::Format {
public:
  SFZFormat();
  // The program of the file; the text layer's, the readers' and the delegate's errors pass on.
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
};

} // namespace OM
