#include <om/ui/commands/sound.h>

#include <om/ui/core/editor.h>

#include <om/model/soundshape.h>

#include <utility>

namespace OM::Ui {

void pasteSoundParameters(Editor& editor, SoundParams& target, const SoundParams& from) {
  if (&target == &from) return;
  OMEngine::SoundParameters values(from);
  SoundParams::Matrix rows = from.modulation;
  Editor::Edit edit(editor, Editor::States{State::SoundParams, State::SoundModulation});
  editor.store(target, [&]() noexcept {
    target.swapValues(values);
    std::swap(target.modulation, rows);
  });
  // `values` and `rows` now hold what the sound had: they go here, after the mutex.
}

} // namespace OM::Ui
