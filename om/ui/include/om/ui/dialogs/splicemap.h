// The "Splice mapper options" dialog: every control edits one field of the dialog's copy of the
// options; controls that do not apply to the chosen source or result disable (their fields keep
// their values); presets load and store whole records. UI thread only.
#pragma once

#include <om/presets/splicemap.h>

#include <cstdint>
#include <optional>

namespace KVUi {
class Frame;
}

namespace OM::Ui {

class Editor;

class SpliceMapDialog {
public:
  // The controls' component ids.
  enum Control : int {
    SourceFirst = 0x534D0000,  // the four source radios, in value order
    ResultFirst = 0x534D0010,  // the three result radios
    Trim = 0x534D0020,
    DetectLoops,
    DetectPitch,
    MapAsRange,
    Threshold,
    Crossfade,
    SingleKeyWidth,
    XSource,
    Variations,
    MappingLow,
    ControlLow,
    Levels,
    MappingHigh,
    ControlHigh,
    WaveName,
    MatrixName,
    GroupName,
  };

  SpliceMapDialog(const Editor& editor, const SpliceMapOptions& options) : m_editor(editor), m_options(options) {}

  // Modal over parent; true for OK. The options change as the user edits, also on Cancel.
  bool run(KVUi::Frame* parent);
  const SpliceMapOptions& options() const noexcept { return m_options; }

  // Over the editor's window: the edited options, none when cancelled.
  static std::optional<SpliceMapOptions> ask(const Editor& editor, const SpliceMapOptions& options);

  // Which controls apply: the tick "Trim"; "Map as range" and the wave name template; the
  // threshold; the matrix name template (negated: the control keys); the X-axis/switch source;
  // the loop cross-fade.
  static bool trimApplies(const SpliceMapOptions& o) noexcept;
  static bool cuttingApplies(const SpliceMapOptions& o) noexcept;
  static bool thresholdApplies(const SpliceMapOptions& o) noexcept;
  static bool matricesApply(const SpliceMapOptions& o) noexcept;
  static bool xSourceApplies(const SpliceMapOptions& o) noexcept;
  static bool crossfadeApplies(const SpliceMapOptions& o) noexcept;

  // The radios' tooltips; std::out_of_range "invalid index" for a value without one.
  static const char* sourceTooltip(SpliceMapOptions::Source s);
  static const char* resultTooltip(SpliceMapOptions::ResultType r);

private:
  const Editor& m_editor;
  SpliceMapOptions m_options;
};

} // namespace OM::Ui
