#include <om/ui/widgets/programicons.h>

#include <kvlib/res/resource.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <string>

namespace OM::Ui::ProgramIcons {

const std::array<std::string_view, 61>& names() {
  static constexpr std::array<std::string_view, 61> list = {
      "accordion", "alto-saxophone", "appointment-reminder", "audio-wave", "audio-wave2", "balalaika", "bass-clef",
      "bass-drum", "bell-lyre", "boombox", "bugle", "clarinet", "classic-music", "cornet", "cymbals", "dj", "download",
      "drum-set", "electronic-music", "flute", "folk-music", "french-horn", "guitar", "guitar-2", "harmonica", "harp",
      "headphones", "herald-trumpet", "international-music", "jazz", "loudspeaker", "lyre", "maracas", "metronome",
      "microphone", "microphone-2", "music", "musical-notes", "music-conductor", "music-record", "piano", "piccolo",
      "pipe-organ", "radio", "rock-music", "room-sound", "saxophone", "sheet-music", "side-drum", "sorting-options",
      "timpani", "treble-clef", "trombone", "trumpet", "tuba", "tuning-fork", "upload", "vertical-settings-mixer",
      "violin", "volume-up", "xylophone"};
  return list;
}

KVLib::URL url(std::string_view name) { return KVLib::ResourceID(std::string(name)).url(); }

const std::map<KVLib::URL, KVLib::Ref<KVUi::Bitmap>>& bitmaps() {
  static const std::map<KVLib::URL, KVLib::Ref<KVUi::Bitmap>> table = [] {
    // The 64-pixel pictures on a display of scale 2 and above. The variant lookup of
    // DpiAwareBitmap takes a scale-1 picture without its "@1x", which these names keep.
    const std::uint32_t scale = KVUi::systemDpiScale().x >= 2 ? 2 : 1;
    std::map<KVLib::URL, KVLib::Ref<KVUi::Bitmap>> t;
    for (std::string_view name : names()) {
      const KVLib::ResourceID picture("icons/" + std::string(name) + "@" + std::to_string(scale) + "x.png");
      t.emplace(url(name), KVLib::makeRef<KVUi::Bitmap>(picture, scale));
    }
    return t;
  }();
  return table;
}

KVLib::Ref<KVUi::Bitmap> bitmap(const KVLib::URL& url) {
  const auto& t = bitmaps();
  const auto it = t.find(url);
  return it == t.end() ? KVLib::Ref<KVUi::Bitmap>() : it->second;
}

} // namespace OM::Ui::ProgramIcons
