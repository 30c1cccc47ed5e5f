#pragma once
// Every field of the token tools' options, for tests that must see a switch or the separator
// kept or dropped; the records' own equality leaves some of them out.
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>

namespace EditorTest {

inline bool sameFields(const OM::AutoMapperOptions& a, const OM::AutoMapperOptions& b) {
  return a == b && a.detectMidiNoteNames == b.detectMidiNoteNames && a.removeOverlaps == b.removeOverlaps &&
         a.fillKeyRange == b.fillKeyRange && a.separator == b.separator;
}

inline bool sameFields(const OM::MatrixGenOptions& a, const OM::MatrixGenOptions& b) {
  return a == b && a.separator == b.separator;
}

} // namespace EditorTest
