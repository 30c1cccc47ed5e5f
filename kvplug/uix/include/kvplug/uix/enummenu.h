// Menus over enumerated parameters. The beat-length menu lists "--" and the 45 note lengths in
// three columns of 16: triplets, straight and dotted lengths, each from "1/128" up to "16/1" and
// each headed by "--". An item's value is the length itself (its text is the length's name), its
// id the length's number; the menu shows the item whose text equals the model's.
#pragma once

#include <kvplug/param/typed/beat.h>
#include <kvui/widgets/menu.h>

#include <cstdint>
#include <memory>
#include <ostream>

namespace KVPlug {

inline std::ostream& operator<<(std::ostream& out, BeatTraits::Length l) {
  return out << BeatTraits::lengthName(std::size_t(l));
}

namespace Uix {

template <class E> class EnumMenu;

template <> class EnumMenu<BeatTraits::Length> : public KVUi::Menu {
public:
  static constexpr std::uint64_t itemsPerColumn = 16;

  EnumMenu(std::shared_ptr<KVUi::ValueModel> model, std::uint64_t size, std::uint32_t flags)
      : KVUi::Menu(std::move(model), size, flags) {
    constexpr std::size_t count = BeatTraits::lengthCount + 1;
    // List index i holds length count - 1 - i: "--" first, then from "1/128T" upwards.
    auto at = [](std::size_t i) { return BeatTraits::Length(count - 1 - i); };
    for (std::size_t pass = 1; pass <= 3; ++pass) {
      add(Item(KVUi::Value(at(0)), int(at(0))));
      for (std::size_t i = pass; i < count; i += 3) add(Item(KVUi::Value(at(i)), int(at(i))));
    }
    setColumnLength(itemsPerColumn);
  }
};

using BeatLengthMenu = EnumMenu<BeatTraits::Length>;

} // namespace Uix
} // namespace KVPlug
