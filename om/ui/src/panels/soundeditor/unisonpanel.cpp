#include <om/ui/panels/soundeditor/unisonpanel.h>

#include <om/ui/values/paramtypes.h>
#include <om/ui/widgets/menus.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;
using Sound = OMEngine::SoundParameters;
using Offsets = OMEngine::SoundParameterOffsets;
// The voice count's offset is a signed delta in an unsigned byte (the engine reads it so).
using VoiceCount = KVPlug::Param<std::uint8_t, KVPlug::plain_type, KVPlug::simple_bounds<std::uint8_t, 1, 6, 1>>;

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

} // namespace

SoundEditor::UnisonPanel::UnisonPanel(SoundEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  addStyleClass("sound-editor");
  addStyleClass("sound-unison");
  voices = editor.owrap<VoiceCount>([](Sound& s) -> std::uint8_t& { return s.unison; },
                                    [](Offsets& o) -> std::int8_t& { return reinterpret_cast<std::int8_t&>(o.unison); });
  pan = editor.owrap<T::Level_0_1_d1>([](Sound& s) -> float& { return s.unisonPan; },
                                      [](Offsets& o) -> float& { return o.unisonPan; });
  spread = editor.owrap<T::Cents_0_150>([](Sound& s) -> std::int32_t& { return s.unisonSpread; },
                                        [](Offsets& o) -> std::int32_t& { return o.unisonSpread; });
  start = editor.owrapStart([](Sound& s) -> Start& { return s.unisonStart; }, [](Offsets& o) -> Start& { return o.unisonStart; });
  cyclicSpread = editor.wrap<T::Bool>([](Sound& s) -> bool& { return s.unisonCyclicSpread; });
  depth = editor.owrap<T::Level_0_1_d1>([](Sound& s) -> float& { return s.unisonDepth; },
                                        [](Offsets& o) -> float& { return o.unisonDepth; });

  auto row = [this](int r, KVLib::Ref<KVUi::Component> first, KVLib::Ref<KVUi::Component> second) {
    insert(std::move(first), KVUi::GridBagContraints().at(0, r), nullptr, true);
    add(std::move(second));
  };
  row(0, label("Unison"), label("Spread"));
  row(1, editor.dial(voices, Mapped::Unison), editor.dial(spread, Mapped::Unison_spread));
  row(2, editor.slider(voices, Mapped::Unison), editor.slider(spread, Mapped::Unison_spread));
  auto comp = KVLib::makeRef<KVUi::Button>(cyclicSpread, std::string("Spr.Comp."), 5, 0x400);
  editor.watchPlain(*comp);
  comp->setStyleId("spread-comp");
  comp->setTooltip(std::string("Spread phase frequency rotation"));
  row(3, editor.dial(depth, Mapped::Unison_depth), std::move(comp));
  row(4, editor.slider(depth, Mapped::Unison_depth), label("Depth"));

  auto startPanel = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  startPanel->add(label("Start"));
  SlotEditor& slot = editor.slotEditor();
  using Kind = ParamTypes::StartKind;
  startKind = editor.startKind<Kind>([](Sound& s) -> Start& { return s.unisonStart; });
  auto menu = KVLib::makeRef<StartKindMenu>(startKind, slot, 0);
  editor.watchPlain(*menu);
  startPanel->add(std::move(menu));
  startPanel->addStyleClass("start");
  row(5, label("Pan"), std::move(startPanel));
  row(6, editor.dial(pan, Mapped::Unison_pan), editor.dial(start, Mapped::Unison_start));
  row(7, editor.slider(pan, Mapped::Unison_pan), editor.slider(start, Mapped::Unison_start));
}

SoundEditor::UnisonPanel::~UnisonPanel() = default;

} // namespace OM::Ui
