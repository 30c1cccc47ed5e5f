// The editor's small drop-downs over one enumerated value each: playback quality, start offset
// kind, round-robin source, transposer mode, output or send, any bus, MIDI controller, and the
// action menu button. The caller supplies the model; picking an item writes the item's value
// into it. Items hold a MenuValue of the value's typed parameter, whose text is the item's label;
// a model value of another type still checks the item whose label equals its text. The faces of
// the quality, start and round-robin menus show short forms. (The modulation source menu is the
// engine views' ModSourceMenu.) UI thread only.
#pragma once

#include <om/ui/values/paramtypes.h>

#include <om/params/paramtypes.h>

#include <kvplug/audio/buses.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvui/widgets/menu.h>
#include <omengine/paramtypes.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace OM::Ui {

class Editor;
class MidiSelect;
class SlotEditor;

// One value of a typed parameter P as a menu item holds it: equal only to the same type holding
// the same value, printed as P prints it.
template <class P> struct MenuValue {
  P param;

  friend bool operator==(const MenuValue& a, const MenuValue& b) { return a.param.value == b.param.value; }
  friend std::ostream& operator<<(std::ostream& out, const MenuValue& v) { return P::write(out, v.param.value); }
};

using QualityValue = MenuValue<OMEngine::ParamTypes::QualityLevel>;
using StartValue = MenuValue<ParamTypes::StartKind>;
using RRSourceValue = MenuValue<OMEngine::ParamTypes::RoundRobinSource>;
using TransposerValue = MenuValue<OM::ParamTypes::Transposer>;
using SendValue = MenuValue<OMEngine::ParamTypes::Send>;
using BusValue = MenuValue<OMEngine::ParamTypes::Bus>;
using MidiCtrlValue = MenuValue<KVPlug::ParamTypes::MidiCtrl>;

// A component tooltip from a text.
KVUi::Component::Tooltip tooltipValue(std::string text);
// 'W','E','T' -> 0x57455400: three characters in the upper three bytes.
constexpr std::uint32_t id3(char a, char b, char c) noexcept {
  return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
         (std::uint32_t(std::uint8_t(c)) << 8);
}
// std::runtime_error "Should not reach".
[[noreturn]] void shouldNotReach();

class QualityMenu : public KVUi::Menu {
public:
  static constexpr const char* tooltipText =
      "Playback quality. Sets sample interpolation/render quality.\n"
      " - Default   - Use parent setting (immediate sound item parent or globals)\n"
      " - Draft     - Low quality/linear interpolation - lowest CPU usage, but least quality.\n"
      " - Normal    - Medium quality/hermite interpolation - good compromise between CPU and quality.\n"
      " - High      - High quality/16 point sinc interpolation - somewhat high CPU usage\n"
      " - Higher    - Higher quality/32 point sinc interpolation - somewhat higher CPU usage.\n"
      " - Offline 1 - Very high quality/64 point sinc interpolation - not suitable for live usage.\n"
      " - Offline 2 - Very high quality/128 point sinc interpolation - not suitable for live usage.";
  // The editor is not read; it keeps the menus' constructors alike.
  QualityMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, std::uint32_t flags);
  // "--", "Lo", "M", "Hi", "H+", "O1", "O2"; std::out_of_range past them.
  static std::string faceText(OMEngine::Quality q);
  void updateLabel(const KVUi::LabelValueEvent& e) override;
};

// The start offset kinds; StartMenu (values) holds their names and the index's text.
class StartKindMenu : public KVUi::Menu {
public:
  static constexpr const char* tooltipText =
      "Start offset type.\n"
      " - Time           - Offset in real time units (seconds)\n"
      " - Percent        - Offset in percent of sample length\n"
      " - Phase Percent  - Offset in percent of eigen phase, i.e. root key cycle\n"
      " - Samples        - Offset in raw samples\n";
  StartKindMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, std::uint32_t flags);
  void updateLabel(const KVUi::LabelValueEvent& e) override;
};

class RRSourceMenu : public KVUi::Menu {
public:
  RRSourceMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, std::uint32_t flags);
  // "-", "R", "G", "P", "M"; std::out_of_range past them.
  static std::string faceText(OMEngine::RRSource s);
  void updateLabel(const KVUi::LabelValueEvent& e) override;
};

class TransposerMenu : public KVUi::Menu {
public:
  TransposerMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, std::uint64_t width, std::uint32_t flags);
};

// The outputs, then the effect buses, numbered from 0 across both; with withNone "--" (-1) first.
class OutputMenu : public KVUi::Menu {
public:
  OutputMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, bool withNone, std::uint64_t width,
             std::uint32_t flags);
  // The items over a layout (the editor's form uses the plug-in's).
  static Items itemsFor(const KVPlug::BusLayout& buses, bool withNone);
};

// The inputs, the outputs, then the effect buses, numbered from 0 across all three.
class BusMenu : public KVUi::Menu {
public:
  BusMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor& editor, std::uint64_t width, std::uint32_t flags);
  static Items itemsFor(const KVPlug::BusLayout& buses);
};

// The 128 controllers in four numbered columns of 32. While focused, a controller moved on the
// MIDI input is picked. Faces: with ShrinkToFit (0x1000000) the plain number, else with
// CommitOnChange (0x2000000) the number in three digits, else "007: Main volume".
class MidiCCMenu : public KVUi::Menu {
public:
  // select: the editor's MIDI selection, which must outlive the menu.
  MidiCCMenu(std::shared_ptr<KVUi::ValueModel> model, MidiSelect& select, std::uint64_t width, std::uint32_t flags);
  ~MidiCCMenu() override;

  void updateLabel(const KVUi::LabelValueEvent& e) override;
  void focusGained() override;
  void focusLost() override;
  void onDetached(KVUi::Component* parent) override;
  bool listening() const noexcept { return m_listener.attached(); }

private:
  void controllerMoved(Midi::Ctrl c);

  MidiSelect& m_select;
  KVLib::NotificationBinder::Handle m_listener;
};

// A one-character menu button whose items run their actions; the skin gives it an icon by its id
// "action-menu". With a slot editor the face is tinted in the slot's colour.
class ActionMenu : public KVUi::Menu {
public:
  ActionMenu(SlotEditor& slot, const Items& items);
  explicit ActionMenu(const Items& items);
};

} // namespace OM::Ui
