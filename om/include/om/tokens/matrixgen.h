// Builds wave matrices from the tokens of wave names: one token position names the matrix a wave
// goes to, one its key on the X axis, one on the Y axis; each distinct key is one position.
#pragma once

#include <om/model/wave.h>
#include <om/model/wavematrix.h>
#include <om/presets/matrixgen.h>

#include <kvlib/core/refcount.h>

#include <string_view>
#include <vector>

namespace OM {

// Whole decimal numbers (an optional sign and digits; the empty key is 0) by value, other keys
// as byte strings; numbers come before other keys, and equal values order by their bytes, so
// "1" and "01" stay two keys.
struct TokenKeyLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

class MatrixGenerator : public MatrixGenOptions {
public:
  explicit MatrixGenerator(const MatrixGenOptions& options) : MatrixGenOptions(options) {}

  // New matrices, in no promised order; the waves are left as they are. `templ` (null, or
  // WaveMatrix::none(), for none) is copied into each matrix when useTemplateMatrix is on.
  // A key's position is its rank in key order among its matrix's keys on that axis; axes only
  // grow. std::length_error beyond 255 keys on an axis.
  std::vector<KVLib::Ref<WaveMatrix>> generate(const std::vector<KVLib::Ref<Wave>>& waves, const WaveMatrix* templ) const;
};

} // namespace OM
