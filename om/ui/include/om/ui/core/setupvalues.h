// The current bank's automation offsets and external controllers as the setup lists write them:
// each value into the bank (whole-value relaxed stores, as the audio thread and host parameter
// changes read them meanwhile) and into the settings' copy at the same index. Rows past the
// arrays throw std::out_of_range before anything is written. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace OM::Ui {

class Editor;

// x limited to 0..1.
void setAutomationOffsets(const Editor& editor, const std::vector<std::uint64_t>& rows, float x);
// A negative bias is stored as 0; an empty part is left as it is.
void setExternalControllers(const Editor& editor, const std::vector<std::uint64_t>& rows,
                            std::optional<std::uint8_t> ctrl, std::optional<std::int8_t> bias);

} // namespace OM::Ui
