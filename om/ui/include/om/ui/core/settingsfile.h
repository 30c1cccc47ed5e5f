// "Reload settings" and "Save settings" of the setup page, and the choices of its thread and
// disk-streaming buffer lists. The bank's live program-change mode, bank-select switch,
// external controllers and automation offsets are read by the audio thread: they are copied
// under the plug-in mutex, stored relaxed-atomically, and the file is read and written outside
// the mutex. UI thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace OM::Ui {

// Reads "settings.ini" again, gives the current bank the settings' program-change mode,
// bank-select switch, controllers and offsets, the engine the qualities, and announces
// 'EDITCHNG' of the settings state so that every control re-reads. Throws what reading throws,
// before anything is changed or announced. Asking the user first is the caller's.
void reloadSettings(const Editor& editor);

// Copies the current bank's program-change mode, bank-select switch, controllers and offsets
// into the settings, then writes every setting to "settings.ini"; throws when it cannot write.
void saveSettings(const Editor& editor);

inline constexpr std::size_t noChoice = std::numeric_limits<std::size_t>::max();

// The processing thread counts offered: 1 to the machine's hardware threads (none when it
// reports none), made once per process.
std::span<const std::uint32_t> processingThreadChoices();
// The entry of a stored count among choices entries (1..n), noChoice for any other.
std::size_t processingThreadChoice(std::uint32_t count, std::size_t choices);
// The stored count for an entry, at most 128.
std::uint32_t processingThreadsAt(std::size_t index);

// The four disk-streaming buffer sizes offered, in bytes.
inline constexpr std::uint64_t dfdBufferSizes[4] = {4096, 8192, 12288, 16384};
// The entry of a stored size, noChoice for a size that is none of the four.
std::size_t dfdBufferChoice(std::uint64_t size);

} // namespace OM::Ui
