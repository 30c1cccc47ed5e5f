#include <om/ui/panels/grouplist/keyswitch.h>

#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/midieditor.h>

#include <om/model/group.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textslider.h>
#include <omengine/ui/modsourcemenu.h>

#include <algorithm>
#include <any>
#include <utility>

namespace OM::Ui {

const OMEngine::KeySwitch& defaultKeySwitch() {
  static const OMEngine::KeySwitch fresh;
  return fresh;
}

namespace {

namespace KT = KeySwitchTypes;

const OMEngine::KeySwitch& switchOf(const Group& g) {
  const OMEngine::KeySwitch* k = g.keySwitch();
  return k ? *k : defaultKeySwitch();
}

// Field F of the key switch as P's storage type; a group without a switch gets a new one at the
// first write. Only the edited field changes.
template <class P, class F>
std::shared_ptr<KVUi::NumberModel> field(SlotEditor& editor, F OMEngine::KeySwitch::* member) {
  using S = typename P::storage_type;
  auto get = [member](const Group& g) {
    const F v = switchOf(g).*member;
    if constexpr (std::is_same_v<P, KT::Range>) return S(std::min<int>(v, 127));
    else return S(v);
  };
  auto set = [member](Group& g, S v) {
    const bool made = !g.keySwitch();
    if (made) g.setKeySwitch(std::make_unique<OMEngine::KeySwitch>());
    OMEngine::KeySwitch& k = *g.switcher();
    const F before = k.*member;
    if constexpr (std::is_same_v<P, KT::Range>) k.*member = F(std::clamp<int>(v, 0, 127));
    else k.*member = F(v);
    // Every selected group is written; only those whose switch changed are modified.
    if (made || !(k.*member == before)) k.touch();
  };
  return make_selection_model<P, detail::KeySwitchFieldModel>(editor, Trigger::Poll, editor.groups(), std::move(get),
                                                               std::move(set));
}

} // namespace

KeySwitchModels::KeySwitchModels(SlotEditor& editor)
    : enabled(field<KT::Enabled>(editor, &OMEngine::KeySwitch::enabled)),
      roundRobinSource(field<KT::RRSource>(editor, &OMEngine::KeySwitch::roundRobinSource)),
      seqPos(field<KT::Sequence>(editor, &OMEngine::KeySwitch::seqPos)),
      seqLength(field<KT::Sequence>(editor, &OMEngine::KeySwitch::seqLength)),
      randLo(field<KT::Random>(editor, &OMEngine::KeySwitch::randLo)),
      randHi(field<KT::Random>(editor, &OMEngine::KeySwitch::randHi)),
      source(field<KT::Source>(editor, &OMEngine::KeySwitch::source)),
      rangeLo(field<KT::Range>(editor, &OMEngine::KeySwitch::rangeLo)),
      rangeHi(field<KT::Range>(editor, &OMEngine::KeySwitch::rangeHi)),
      bpmLo(field<KT::Tempo>(editor, &OMEngine::KeySwitch::bpmLo)),
      bpmHi(field<KT::Tempo>(editor, &OMEngine::KeySwitch::bpmHi)),
      keyLo(field<KT::Key>(editor, &OMEngine::KeySwitch::keyLo)),
      keyHi(field<KT::Key>(editor, &OMEngine::KeySwitch::keyHi)),
      keyDefault(field<KT::Key>(editor, &OMEngine::KeySwitch::keyDefault)),
      keyDown(field<KT::Key>(editor, &OMEngine::KeySwitch::keyDown)),
      keyUp(field<KT::Key>(editor, &OMEngine::KeySwitch::keyUp)),
      keyLoLast(field<KT::Key>(editor, &OMEngine::KeySwitch::keyLoLast)),
      keyHiLast(field<KT::Key>(editor, &OMEngine::KeySwitch::keyHiLast)),
      keyPrev(field<KT::Key>(editor, &OMEngine::KeySwitch::keyPrev)) {}

void removeKeySwitches(SlotEditor& editor) {
  Editor::Edit edit(editor, State::KeySwitch);
  auto& groups = editor.groups();
  if (groups.empty() || !groups.list()) return;
  // Destroyed after the mutex is released: the audio thread waits on nothing but the swap.
  std::vector<std::unique_ptr<OMEngine::KeySwitch>> gone;
  {
    editor.store([&] {
      for (std::size_t i : groups.indices())
        if (i < groups.list()->size()) gone.push_back((*groups.list())[i]->takeKeySwitch());
    });
  }
}

const std::array<std::string, 10> KeySwitchEditor::tooltips = {
    "Switch source - modulator or external control / automation.\"\n"
    " - When active, group will trigger if the source value is the low / high range.\n"
    "   Like the wave matrix trigger, this value is converted to a 0 - 127 range.\n"
    "   Thus a modulator value of zero translates to a trigger value of 63.",
    "Random value range low / high - each note-on will generate a random number in the 0-1 range.\n"
    "The group will trigger if the value is equal or higher than 'low' treshold and lower than 'high'.\n"
    "If 'high' is equal or less than 'low', the trigger check is deactivated",
    "Sequence position / length -  The plug-in will keep an internal counter creating a consecutive note-on sequence for each group,\n"
    "starting at 1 and resetting at 'length'. The group will trigger if the counter is equal to 'position",
    "BPM low/high range - The group will trigger if the host BPM is equal or higher than the 'low' threshold, and lower than 'high'\n"
    "(If 'high' is equal or less than 'low', the trigger check is deactivated)",
    "Keyboard range low/high - Defines the range of the keyboard to be used as trigger selectors for 'up', 'down' and 'last' key.",
    "Keyboard range default key for 'last' selector",
    "Group will trigger if the key is currently depressed.",
    "Group will trigger if the key is currently not depressed.",
    "Group will trigger if the last depressed key in the region defined by key 'low'/'high' is inside the range last lo/hi.",
    "Group will trigger if the key was the last previously depressed key.",
};

template <class W>
W* KeySwitchEditor::place(KVLib::Ref<W> control, const char* styleId, const std::string& tip,
                          std::optional<KVUi::GridBagContraints> cell, bool bound) {
  W* w = control.get();
  insert(KVLib::Ref<KVUi::Component>(std::move(control)), cell ? std::any(*cell) : std::any(), nullptr, true);
  w->setStyleId(styleId);
  w->setTooltip(KVUi::Component::Tooltip(tip));
  if (bound) m_active->bindSetter(*w, KVUi::ChangeBinding<bool>::enabling());
  return w;
}

KeySwitchEditor::KeySwitchEditor(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)), 0), WidgetController(editor),
      m_models(editor) {
  addStyleClass("keyswitch-editor");
  defaultKeySwitch();
  SlotEditor* ed = &editor;
  m_active = std::make_unique<KVUi::ChangeBinding<bool>>([ed] {
    const OMEngine::KeySwitch* k = ed->groups().empty() ? nullptr : ed->group().keySwitch();
    return k && k->enabled;
  });
  m_active->on(editor.groups().listeners());
  KVUi::ChangeBinding<bool>* active = m_active.get();
  m_registrations.push_back(editor.events().addListener(EditorTags::editChange, [active](const Editor::Event&) { active->changed(); }));

  using Cell = KVUi::GridBagContraints;
  auto at = [](int x, int y, int w = 1) { return Cell{}.at(x, y).span(w, 1); };
  auto label = [&](const char* text, int x, int y) {
    insert(KVLib::makeRef<KVUi::Label>(std::string(text), 0, 0), std::any(at(x, y)), nullptr, true);
  };
  auto watched = [&](auto control, const char* styleId, const std::string& tip, Cell cell, bool bound = true) {
    auto* w = place(std::move(control), styleId, tip, cell, bound);
    watch(*w, State::KeySwitch);
    return w;
  };
  auto slider = [&](const std::shared_ptr<KVUi::NumberModel>& m, const char* styleId, const std::string& tip, Cell cell) {
    watched(KVLib::makeRef<KVUi::TextSlider>(m, 0, KVUi::StyleFlags{0x4000}), styleId, tip, cell);
  };
  auto key = [&](const std::shared_ptr<KVUi::NumberModel>& m, const char* styleId, const std::string& tip, Cell cell) {
    watched(KVLib::makeRef<MidiEditor>(editor, m, 5, 0x404000), styleId, tip, cell);
  };
  const auto& t = tooltips;
  const KeySwitchModels& m = m_models;

  auto* enable = watched(KVLib::makeRef<KVUi::Checkbox>(m.enabled, std::string("Enabled"), 0, KVUi::StyleFlags{}), "keyswitch-enable",
                         "Enable key switch for group", at(0, 0), false);
  // The end of a gesture on the check box shows its effect on the other controls at once.
  m_registrations.push_back(static_cast<KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>&>(*enable).addListener(
      EditorTags::editEnd, [active](const auto&) { active->changed(); }));
  auto* remove = place(KVLib::makeRef<KVUi::Button>(std::string("Remove"), 0, 0x100000), "keyswitch-remove",
                       "Remove key switch from group", at(0, 1));
  m_registrations.push_back(remove->addActionListener([ed] { removeKeySwitches(*ed); }));

  label("RR Src", 1, 0);
  watched(KVLib::makeRef<RRSourceMenu>(m.roundRobinSource, editor, 0), "keyswitch-rr-src", "Round robin counter source", at(2, 0, 2));
  label("Seq/R", 1, 1);
  slider(m.seqPos, "keyswitch-seq-pos", t[2], at(2, 1));
  slider(m.seqLength, "keyswitch-seq-range", t[2], at(3, 1));
  label("Random", 1, 2);
  slider(m.randLo, "keyswitch-rand-lo", t[1], at(2, 2));
  slider(m.randHi, "keyswitch-rand-hi", t[1], at(3, 2));

  label("Source", 4, 0);
  watched(KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(m.source, 0, 0), "keyswitch-source", t[0], at(5, 0, 2));
  label("Range", 4, 1);
  slider(m.rangeLo, "keyswitch-range-lo", t[0], at(5, 1));
  slider(m.rangeHi, "keyswitch-range-hi", t[0], at(6, 1));
  label("BPM", 4, 2);
  slider(m.bpmLo, "keyswitch-bpm-lo", t[3], at(5, 2));
  slider(m.bpmHi, "keyswitch-bpm-hi", t[3], at(6, 2));

  label("Key lo/hi/default", 7, 0);
  key(m.keyLo, "keyswitch-key-lo", t[4], at(8, 0));
  key(m.keyHi, "keyswitch-key-hi", t[4], at(9, 0));
  key(m.keyDefault, "keyswitch-key-default", t[5], at(10, 0));
  label("Down/up", 7, 1);
  key(m.keyDown, "keyswitch-key-down", t[6], at(8, 1));
  key(m.keyUp, "keyswitch-key-up", t[7], at(9, 1));
  label("Last lo/hi/prev", 7, 2);
  key(m.keyLoLast, "keyswitch-key-last-lo", t[8], at(8, 2));
  key(m.keyHiLast, "keyswitch-key-last-hi", t[8], at(9, 2));
  key(m.keyPrev, "keyswitch-key-prev", t[9], at(10, 2));

  m_active->update();
}

KeySwitchEditor::~KeySwitchEditor() {
  m_registrations.clear();
  m_active.reset();
}

} // namespace OM::Ui
