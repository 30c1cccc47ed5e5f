// Lays regions out over keys and velocities from the tokens of their sources' names: tokens set
// roots, key and velocity bounds or a name; bounds no token set are derived from the roots, filled
// between neighbours and cleared of overlaps. Works on copies; the caller puts them in the program.
#pragma once

#include <om/model/region.h>
#include <om/presets/automapper.h>

#include <kvlib/core/refcount.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OM {

struct AutoMapResult {
  std::optional<std::string> name;  // only when not empty
  std::vector<KVLib::Ref<Region>> regions;
};

class AutoMapper : public AutoMapperOptions {
public:
  AutoMapper(const AutoMapperOptions& options, int octaveOffset) : AutoMapperOptions(options), octaveOffset(octaveOffset) {}

  // The input regions are left as they are. A velocity token that is no number throws
  // KVLib::bad_lexical_cast and nothing is returned.
  AutoMapResult map(const std::vector<KVLib::Ref<Region>>& regions) const;

  // A note name under the octave offset, or a key number, within 0..127; 255 for neither.
  static std::uint8_t readNote(const std::string& token, int octaveOffset);
  // A decimal number's low 8 bits, 128..255 read as 0 (300 gives 44); an empty token 0.
  static std::uint8_t readVelocity(const std::string& token);

  int octaveOffset = 0;
};

} // namespace OM
