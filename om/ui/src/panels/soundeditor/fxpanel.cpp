/*
 * Builds the panel for the three sends and the insert of the selected sound. Each send has a row
 * with pre-fader switch, destination and level, whose models reach the sound through accessors
 * that carry the row's index. The insert's type goes through a getter and a setter, and its two
 * parameters through InsertParamModel, which looks them up at each call. A control is first bound
 * to its model, then given its key, where it has one, and last moved into the grid.
 */
#include <om/ui/panels/soundeditor/fxpanel.h>

#include <om/ui/widgets/menus.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/vparammodel.h>
#include <omengine/paramtypes.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textslider.h>

#include <string>
#include <utility>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;
using Sound = OMEngine::SoundParameters;

// Insert parameter j of the selected sound's insert, found at every call (the placeholder past
// what the effect offers). Writes take the plug-in mutex and count a change of the sound.
class InsertParamModel : public KVPlug::Uix::VParamModel {
public:
  InsertParamModel(SoundEditor& editor, std::size_t index) : m_editor(editor), m_index(index) {}

  const KVPlug::VParam& param() const override { return find(); }
  KVPlug::VParam& param() override { return find(); }
  void store(const KVUi::Value& v) override {
    locked([&] { VParamModel::store(v); });
  }
  void storeNumber(std::int64_t n) override {
    locked([&] { VParamModel::storeNumber(n); });
  }

private:
  KVPlug::VParam& find() const {
    // The insert can be exchanged while this model lives, so a parameter kept from an earlier call
    // might belong to the one before. With one parameter on offer, index 0 finds it and index 1
    // gets the placeholder, which spares callers a null test.
    SoundParams& s = m_editor.slotEditor().sound();
    return m_index < s.insert.paramCount() ? s.insert.param(m_index) : OMEngine::Insert::placeholder();
  }
  template <class F>
  void locked(F&& f) {
    SoundParams& s = m_editor.slotEditor().sound();
    m_editor.slotEditor().store([&] {
      f();
      s.touch();
    });
  }

  SoundEditor& m_editor;
  std::size_t m_index;
};

Mapped keyAt(Mapped first, int n) { return Mapped(std::int32_t(first) + n); }

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

KVUi::GridBagContraints at(int column, int row) { return KVUi::GridBagContraints().at(column, row); }

} // namespace

SoundEditor::FxPanel::FxPanel(SoundEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  addStyleClass("sound-editor");
  addStyleClass("sound-fx-send");
  for (int i = 0; i < 3; ++i) {
    // The accessors outlive the loop, so they capture this copy of the index by value.
    const auto n = std::size_t(i);
    preFader[n] = editor.wrap<T::Bool>([n](Sound& s) -> bool& { return s.sends[n].preFader; });
    auto pre = KVLib::makeRef<KVUi::Button>(preFader[n], std::string(), 0, 0x400);
    // Keys of one kind lie two apart from send to send: the third row, i = 2, adds 4 to
    // Send_Pre_Fader_1 here and 4 to Send_Level_1 below.
    editor.automate(*pre, keyAt(Mapped::Send_Pre_Fader_1, 2 * i));
    editor.watchPlain(*pre);
    pre->addStyleClass("send-pre-fader");
    pre->setTooltip(std::string("Toogle pre-fader send"));
    insert(std::move(pre), at(0, i), nullptr, true);

    destination[n] =
        editor.wrap<OMEngine::ParamTypes::Send>([n](Sound& s) -> std::int32_t& { return s.sends[n].dest; });
    auto dest = KVLib::makeRef<OutputMenu>(destination[n], editor.slotEditor(), true, 5, 0);
    editor.watchPlain(*dest);
    dest->addStyleClass("send-dest");
    dest->setTooltip(std::string("Send destination"));
    add(std::move(dest));

    // Two accessors, one for the level itself and one for its entry in the sound's parameter
    // offsets; both must use the same n.
    level[n] = editor.owrap<T::Gain_0_2_d1>([n](Sound& s) -> float& { return s.sends[n].level; },
                                            [n](OMEngine::SoundParameterOffsets& o) -> float& { return o.sendLevel[n]; });
    auto slider = editor.slider(level[n], keyAt(Mapped::Send_Level_1, 2 * i), 0, false);
    slider->addStyleClass("send-level");
    slider->setTooltip(std::string("Send level"));
    add(std::move(slider));
  }

  insert(label("Ins"), at(0, 3), nullptr, true);
  SlotEditor& slot = editor.slotEditor();
  SoundBindings* self = &editor;
  // The type is read by a call and not as a field, so the model gets a getter that asks the insert
  // and a setter that goes through exchangeInsert.
  insertType = editor.wrapGetSet<OMEngine::ParamTypes::InsertType>(
      [&slot] { return slot.sound().insert.type(); },
      [self](OMEngine::Insert::Type type) { self->exchangeInsert(type); });
  auto type = editor.enumMenu(insertType, std::nullopt, 0);
  type->setStyleId("insert-type");
  type->setTooltip(std::string("Insert"));
  insert(std::move(type), at(1, 3).span(2, 1), nullptr, true);

  for (int j = 0; j < 2; ++j) {
    // j = 1 is shown as P2, stands in grid row 5 and has the key after Insert_Param_1.
    insert(label("P" + std::to_string(j + 1)), at(0, 4 + j), nullptr, true);
    insertParam[j] = std::make_shared<KVPlug::PollingValueModel<InsertParamModel>>(&editor.pollSource(), editor, std::size_t(j));
    auto slider = KVLib::makeRef<KVUi::TextSlider>(insertParam[j], 0,
                                                   KVUi::StyleFlags{KVUi::StyleFlags::EditOnDoubleClick});
    editor.automate(*slider, keyAt(Mapped::Insert_Param_1, j));
    editor.watchPlain(*slider);
    slider->setStyleId("insert-param");
    slider->setTooltip(std::string("Insert Param"));
    insert(std::move(slider), at(1, 4 + j).span(2, 1), nullptr, true);
  }
}

SoundEditor::FxPanel::~FxPanel() = default;

} // namespace OM::Ui
