// ModSourceMenu: the drop-down that picks a modulation source. The top level lists the sources
// 0 to 36, then "Auto" (the automation parameters) and "Midi CC" (the MIDI controllers), each a
// submenu in columns of 32 numbered entries. The entries are built once per process and shared
// by every menu; a MIDI controller source shows on the face as its controller ("Midi CC 3").
// UI thread only, apart from the one-time build, which may race safely.
#pragma once

#include <kvui/widgets/menu.h>
#include <omengine/modulation.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace OMEngine::Ui {

class ModSourceMenu : public KVUi::Menu {
public:
  static constexpr std::uint64_t itemsPerColumn = 32;
  static constexpr std::uint32_t numberDigits = 3;

  ModSourceMenu(std::shared_ptr<KVUi::ValueModel> model, std::uint64_t size, std::uint32_t flags);
  ~ModSourceMenu() override;

  void updateLabel(const KVUi::LabelValueEvent& e) override;

  // The shared entries, built on the first call; a failed build throws and the next call tries
  // again.
  static const Items& sharedItems();
};

// The entries, each source looked up in the list of known sources first; std::out_of_range for
// a source the list lacks. sharedItems builds them over the engine's list.
KVUi::Menu::Items buildModSourceItems(const std::function<bool(Modulation::Source)>& known);

} // namespace OMEngine::Ui
