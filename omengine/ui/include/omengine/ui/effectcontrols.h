// The generic controls of one effect slot: a panel that edits every parameter of the slot's
// effect unit, chosen by each parameter's range kind (toggles, then menus, then dials with a
// labelled text slider below), the wet and dry dials in the caller's head placeholders, a file
// column per file slot (the convolution reverb's impulse) and, for the delay, the tempo-sync
// linking of its beat menus. Generated controls carry the ids "DID0", "OME0", "SW00" and "ME00"
// plus the parameter's position. UI thread only; the controls read and write the unit directly,
// so the caller holds whatever lock guards the unit while they edit it. Building writes nothing
// to the unit (menu texts come from a copy).
#pragma once

#include <omengine/fxwrapper.h>

#include <kvplug/uix/automated.h>
#include <kvui/components/component.h>
#include <kvui/components/transferhandler.h>
#include <kvui/models/valuemodel.h>
#include <kvui/transfer/filetypes.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace OMEngine::Ui {

// Four-character component ids, first character in the most significant byte.
constexpr std::int32_t fourCC(const char (&s)[5]) {
  return std::int32_t((std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
                      (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])));
}
inline constexpr std::int32_t dialId = fourCC("DID0");
inline constexpr std::int32_t sliderId = fourCC("OME0");
inline constexpr std::int32_t switchId = fourCC("SW00");
inline constexpr std::int32_t menuId = fourCC("ME00");

using Control = std::variant<KVLib::Ref<KVUi::Dial>, KVLib::Ref<KVUi::Button>, KVLib::Ref<KVUi::TextSlider>, KVLib::Ref<KVUi::Menu>>;

// Control kinds: 0 dial, 1 toggle button, 2 text slider, 3 menu, 4 beat-length menu.
enum ControlKind : int { DialKind = 0, ToggleKind = 1, SliderKind = 2, MenuKind = 3, BeatMenuKind = 4 };

struct MixSlot {
  std::int32_t id = 0;     // the placeholder's component id inside head
  std::string styleClass;  // added to the mix dial when not empty
  float defaultValue = 0;
  bool overrideDefault = false;
};

struct fx_options {
  // Holds the two mix placeholders; without one the wet and dry dials are left out.
  KVUi::Component* head = nullptr;
  KVPlug::BasicPollSource* pollSource = nullptr;
  std::array<MixSlot, 2> mix{};
  // Columns after which the grid wraps to a new band; 0 never.
  std::int32_t columns = 0;
  std::uint64_t widgetSize = 5;
  bool addSpacer = true;
  const KVUi::FilterGroup* fileTypes = nullptr;
  std::function<std::optional<Control>(int kind, std::shared_ptr<KVUi::NumberModel> model, const std::string& caption,
                                       std::uint64_t size, std::uint32_t flags)>
      makeControl;
  std::function<KVLib::Ref<KVUi::Component>(const Control& control, std::int32_t position)> decorate;
  // Stores a path in a unit's file slot; empty: the unit's own setter.
  std::function<void(KVPlug::FX::Unit& unit, std::size_t slot, const std::string& path)> setFile;
  // Decides whether a file field takes a drop; empty: its URLs against fileTypes.
  std::function<KVUi::Transfer(KVUi::TransferSupport& support)> dropHandler;
  // A field of its own for a file slot of the convolution reverb; null falls back to the text field.
  std::function<KVLib::Ref<KVUi::Component>(FXWrapper& fx, std::size_t slot, KVLib::Ref<KVUi::TransferHandler> handler)>
      makeFileSlot;
  // Called inside a catch handler: reports the exception in flight.
  std::function<void()> reportError;
};

// The panel (style class "fx-controls"). std::runtime_error "Should not reach" for a control kind
// outside 0 to 4; a mix placeholder missing from head fails as KVUi::Component::replace does.
KVLib::Ref<KVUi::Component> make_effect_controls(FXWrapper& fx, const fx_options& options);

// One control of a kind over a model, through options.makeControl first.
Control make_control(const fx_options& options, int kind, std::shared_ptr<KVUi::NumberModel> model,
                     const std::string& caption, std::uint64_t size, std::uint32_t flags);

// A drop handler for files: canImport decides, doImport takes the dropped URLs (text/uri-list, or
// a file list turned into URLs). Its canImport answers None when the support has no component.
using CanImport = std::function<KVUi::Transfer(KVUi::TransferSupport&)>;
using DoImport = std::function<KVUi::Transfer(KVUi::TransferSupport&, const std::vector<KVLib::URL>&)>;
KVLib::Ref<KVUi::TransferHandler> make_fileurl_transfer_handler(CanImport canImport, DoImport doImport);
// The same, taking (as a copy) any drop that carries URLs when types is null, else one in which
// at least one URL's file name matches types.
KVLib::Ref<KVUi::TransferHandler> make_fileurl_transfer_handler(DoImport doImport, const KVUi::FilterGroup* types);

// The URLs a transfer offers: its URL list, or its file list as file URLs; empty for neither.
std::vector<KVLib::URL> offeredURLs(const KVUi::Transferable& t);

} // namespace OMEngine::Ui
