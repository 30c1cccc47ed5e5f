// The preview player of a slot's sample panels (regions, matrix cells, the wave): one thing at a
// time through the slot editor's preview, the panel's current item on demand (play button, key P
// held) and, with auto-play on, whatever the user clicks. Auto-play and looped preview are
// settings of each panel kind. Made shared by the panel and handed to its views. UI thread only.
#pragma once

#include <om/model/mapping.h>
#include <om/model/wave.h>

#include <kvlib/core/refcount.h>
#include <kvplug/wave/types.h>
#include <kvui/models/event.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace KVUi {
class Component;
}

namespace OM::Ui {

class SlotEditor;

class AutoPlayer : public std::enable_shared_from_this<AutoPlayer> {
public:
  enum Kind : int { Regions = 0, Cells = 1, WaveKind = 2 };
  using Target = std::variant<std::monostate, const Wave*, const Mapping*>;
  using RangeProvider = std::function<std::optional<KVPlug::Wave::Range>()>;

  // Reads the kind's auto-play and loop settings.
  AutoPlayer(SlotEditor& editor, Kind kind);
  ~AutoPlayer();
  AutoPlayer(const AutoPlayer&) = delete;
  AutoPlayer& operator=(const AutoPlayer&) = delete;

  // Shows and switches the preview; polled, so it turns off when the preview ends by itself.
  KVLib::Ref<KVUi::Component> playButton(RangeProvider range = {});
  // Switches of the settings, which they write on each change.
  KVLib::Ref<KVUi::Component> autoButton();
  KVLib::Ref<KVUi::Component> loopButton();
  // P on the view plays while held.
  void bindKeyListener(KVUi::Component& view, RangeProvider range = {});
  // What P on the view does: plays until P comes up (nothing while a preview plays).
  void keyPressed(KVUi::Component& view, const RangeProvider& range);

  bool isPlaying() const noexcept { return !std::holds_alternative<std::monostate>(m_playing); }
  // What sounds: the views mark it.
  Target playing() const { return m_playing; }
  bool autoPlay() const noexcept { return m_autoPlay; }
  bool loop() const noexcept { return m_loop; }
  void setAutoPlay(bool on);
  void setLoop(bool on);

  // Starts the panel's current item, or stops; whether it plays now.
  bool setPlaying(bool on, std::optional<KVPlug::Wave::Range> range = std::nullopt);
  // Click hooks of the views: with auto-play on the item plays; a click while a click-started
  // preview sounds only stops it.
  void selectMapping(const Mapping* mapping);
  void selectWave(const Wave* wave, std::optional<KVPlug::Wave::Range> range = std::nullopt);
  void storeSettings();

private:
  void preview(KVLib::Ref<Wave> wave, Target target, std::optional<KVPlug::Wave::Range> range,
               std::optional<std::size_t> loop, std::optional<float> gain, std::optional<float> pan);
  void previewMapping(const Mapping* mapping, Target target, std::optional<float> gain, std::optional<float> pan);
  void stop();
  // A switch over one of the two setting fields.
  KVLib::Ref<KVUi::Component> settingButton(bool AutoPlayer::*field);

  SlotEditor& m_editor;
  Kind m_kind;
  bool m_autoPlay = false;
  bool m_loop = false;
  bool m_autoStarted = false;
  KVUi::Event::Registration m_keyRelease;
  Target m_playing;
  // Which preview a finished callback belongs to: only the current one clears the target.
  std::uint64_t m_generation = 0;
  std::shared_ptr<AutoPlayer*> m_alive;
};

} // namespace OM::Ui
