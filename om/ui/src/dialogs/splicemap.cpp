#include <om/ui/dialogs/splicemap.h>

#include <om/ui/core/editor.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/undo/presetswrapper.h>

#include <om/presets/presetstores.h>

#include <omengine/ui/modsourcemenu.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/automated.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/radiobutton.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <any>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OM::Ui {

namespace {

namespace PT = KVPlug::ParamTypes;
using Options = SpliceMapOptions;
using ThresholdParam = KVPlug::Param<float, KVPlug::db_type, PT::B<float, 0, 1, 0>>;

template <class T>
struct FieldRef {
  T* field;
  T get() const { return *field; }
  void set(T v) const { *field = v; }
};

// The options hold keys and counts as unsigned bytes, the parameter types as signed ones: both
// stay within 0..127.
struct ByteField {
  std::uint8_t* field;
  std::int8_t get() const { return std::int8_t(*field); }
  void set(std::int8_t v) const { *field = std::uint8_t(v < 0 ? 0 : v); }
};

// A radio button of an enumeration: on while the field holds the value; turning it on stores it.
template <class E>
struct ChoiceField {
  E* field;
  E value;
  bool get() const { return *field == value; }
  void set(bool on) const {
    if (on) *field = value;
  }
};

class TextFieldModel : public KVUi::ValueModel {
public:
  explicit TextFieldModel(std::string* field) : m_field(field) {}
  KVUi::Value value() const override { return KVUi::Value(*m_field); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override { *m_field = v.toString(); }

private:
  std::string* m_field;
};

// The menu lists the sources themselves; positions in the source list also store.
class SourceFieldModel : public KVUi::ValueModel {
public:
  using Source = OMEngine::Modulation::Source;
  using List = PresetEnums::ModulationSource;
  explicit SourceFieldModel(Source* field) : m_field(field) {}
  KVUi::Value value() const override { return KVUi::Value(*m_field); }
  KVUi::Value defaultValue() const override { return KVUi::Value(List::values[0]); }
  void store(const KVUi::Value& v) override {
    if (const auto* s = v.get<Source>()) {
      if (List::index(*s) >= List::size) throw std::out_of_range("invalid array<T, N> subscript");
      *m_field = *s;
    } else if (const auto* n = v.get<std::int64_t>()) {
      if (*n < 0 || std::uint64_t(*n) >= List::size) throw std::out_of_range("invalid array<T, N> subscript");
      *m_field = List::values[std::size_t(*n)];
    } else {
      throw std::invalid_argument("not a modulation source");
    }
  }

private:
  Source* m_field;
};

template <class P, class W>
std::shared_ptr<KVUi::NumberModel> param(KVPlug::BasicPollSource& poll, W wrapper) {
  return std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<P, W>>>(&poll, std::move(wrapper));
}

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

} // namespace

bool SpliceMapDialog::trimApplies(const Options& o) noexcept {
  return o.source == Options::Source::SelectedWaves || o.source == Options::Source::AllWaves;
}
bool SpliceMapDialog::cuttingApplies(const Options& o) noexcept {
  return o.source == Options::Source::Slices || o.source == Options::Source::Split;
}
bool SpliceMapDialog::thresholdApplies(const Options& o) noexcept { return o.source == Options::Source::Split || o.trim; }
bool SpliceMapDialog::matricesApply(const Options& o) noexcept { return o.resultType == Options::ResultType::Matrices; }
bool SpliceMapDialog::xSourceApplies(const Options& o) noexcept {
  return o.resultType == Options::ResultType::Matrices || o.resultType == Options::ResultType::KeyswitchRoundRobin;
}
bool SpliceMapDialog::crossfadeApplies(const Options& o) noexcept { return o.loop; }

const char* SpliceMapDialog::sourceTooltip(Options::Source s) {
  static constexpr std::array<const char*, 4> tips{"Maps selected waves", "Maps loaded waves",
                                                   "Create new waves from slices/ranges and map",
                                                   "Split the selected wave and map"};
  const auto i = std::size_t(s);
  if (i >= tips.size()) throw std::out_of_range("invalid index");
  return tips[i];
}

const char* SpliceMapDialog::resultTooltip(Options::ResultType r) {
  static constexpr std::array<const char*, 3> tips{"Creates wave matrices", "Creates key switch using control keys",
                                                   "Creates key switch using round-robin or modulation source"};
  const auto i = std::size_t(r);
  if (i >= tips.size()) throw std::out_of_range("invalid index");
  return tips[i];
}

bool SpliceMapDialog::run(KVUi::Frame* parent) {
  Options& o = m_options;
  KVPlug::BasicPollSource poll;
  std::vector<std::shared_ptr<KVUi::ValueModel>> models;
  std::vector<KVUi::Event::Registration> registrations;
  std::vector<std::unique_ptr<KVUi::ChangeBinding<bool>>> bindings;
  bool polling = false;
  // Every edit shows at once everywhere: the other radios of a group, the enabled states.
  auto refresh = [&] {
    if (polling) return;
    polling = true;
    try {
      poll.poll();
      for (auto& b : bindings) b->changed();
    } catch (...) {
      polling = false;
      throw;
    }
    polling = false;
  };
  auto watched = [&](std::shared_ptr<KVUi::ValueModel> m) {
    registrations.push_back(m->addChangeListener([&refresh](const KVUi::ValueModelEvent&) { refresh(); }));
    models.push_back(m);
    return m;
  };

  auto grid = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)));
  auto put = [&](KVLib::Ref<KVUi::Component> c, int column, int row) {
    KVUi::Component* placed = c.get();
    grid->insert(std::move(c), KVUi::GridBagContraints{}.at(column, row), nullptr, true);
    return placed;
  };
  // The radios' models are numbers: with Toggle a radio shows the field's state, not its press.
  const KVUi::StyleFlags radioFlags{KVUi::StyleFlags::Toggle};
  put(label("Source"), 0, 0);
  auto sources = KVLib::makeRef<KVUi::ButtonGroup>();
  for (int v = 0; v < 4; ++v) {
    const auto s = Options::Source(v);
    auto m = watched(param<PT::Bool>(poll, ChoiceField<Options::Source>{&o.source, s}));
    auto b = KVLib::makeRef<KVUi::Radiobutton>(m, std::string(KVPlug::enum_names<Options::Source>::names[std::size_t(v)]), 0,
                                               radioFlags);
    b->setGroup(sources);
    b->setTooltip(std::string(sourceTooltip(s)));
    b->setComponentId(SourceFirst + v);
    put(std::move(b), 0, v + 1);
  }
  put(label("Create"), 1, 0);
  auto results = KVLib::makeRef<KVUi::ButtonGroup>();
  for (int v = 0; v < 3; ++v) {
    const auto r = Options::ResultType(v);
    auto m = watched(param<PT::Bool>(poll, ChoiceField<Options::ResultType>{&o.resultType, r}));
    auto b = KVLib::makeRef<KVUi::Radiobutton>(
        m, std::string(KVPlug::enum_names<Options::ResultType>::names[std::size_t(v)]), 0, radioFlags);
    b->setGroup(results);
    b->setTooltip(std::string(resultTooltip(r)));
    b->setComponentId(ResultFirst + v);
    put(std::move(b), 1, v + 1);
  }

  put(label("Options"), 2, 0);
  auto check = [&](bool* field, const char* text, int id, int row) {
    auto b = KVLib::makeRef<KVUi::Checkbox>(watched(param<PT::Bool>(poll, FieldRef<bool>{field})), std::string(text), 0,
                                            KVUi::StyleFlags{});
    b->setComponentId(id);
    return put(std::move(b), 2, row);
  };
  KVUi::Component* trim = check(&o.trim, "Trim", Trim, 1);
  trim->setTooltip(std::string("Trim the created wave(s)"));
  check(&o.loop, "Detect loop(s)", DetectLoops, 2);
  check(&o.pitch, "Detect pitch", DetectPitch, 3);
  KVUi::Component* mapAsRange = check(&o.unstored, "Map as range", MapAsRange, 4);

  auto slider = [&](std::shared_ptr<KVUi::NumberModel> m, const char* text, int id, int column, int row) {
    put(label(text), column, row);
    auto s = KVLib::makeRef<KVUi::TextSlider>(std::move(m), 5, KVUi::StyleFlags{0x4000});
    s->setComponentId(id);
    return put(std::move(s), column + 1, row);
  };
  auto numberModel = [&](std::shared_ptr<KVUi::NumberModel> m) {
    watched(m);
    return m;
  };
  KVUi::Component* threshold =
      slider(numberModel(param<ThresholdParam>(poll, FieldRef<float>{&o.threshold})), "Threshold", Threshold, 3, 1);
  KVUi::Component* crossfade =
      slider(numberModel(param<PT::Level_0_1_d1>(poll, FieldRef<float>{&o.crossfade})), "Loop crossfade", Crossfade, 3, 2);
  slider(numberModel(param<PT::Velocity_1_127_d1>(poll, ByteField{&o.singleKey})), "Single key width", SingleKeyWidth, 3, 3);
  put(label("X-axis/Switch source"), 3, 4);
  auto xModel = std::make_shared<KVPlug::PollingValueModel<SourceFieldModel>>(&poll, &o.xAxis);
  watched(xModel);
  auto xMenu = KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(xModel, 12, 0);
  xMenu->setComponentId(XSource);
  KVUi::Component* xSource = put(std::move(xMenu), 4, 4);
  slider(numberModel(param<PT::Velocity_1_127_d1>(poll, ByteField{&o.variations})), "# Variations", Variations, 5, 1);
  slider(numberModel(param<PT::Key_0_127>(poll, ByteField{&o.mapLo})), "Mapping Low key", MappingLow, 5, 2);
  KVUi::Component* controlLow =
      slider(numberModel(param<PT::Key_0_127>(poll, ByteField{&o.controlLo})), "Control Low key", ControlLow, 5, 3);
  slider(numberModel(param<PT::Velocity_0_127>(poll, ByteField{&o.levels})), "# Levels", Levels, 7, 1);
  slider(numberModel(param<PT::Key_0_127>(poll, ByteField{&o.mapHi})), "Mapping High key", MappingHigh, 7, 2);
  KVUi::Component* controlHigh =
      slider(numberModel(param<PT::Key_0_127>(poll, ByteField{&o.controlHi})), "Control High key", ControlHigh, 7, 3);

  auto templates = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  templates->add(KVLib::makeRef<KVUi::HSpacer>(1));
  auto field = [&](std::string* text, const char* name, int id) {
    templates->add(label(name));
    auto m = std::make_shared<KVPlug::PollingValueModel<TextFieldModel>>(&poll, text);
    watched(m);
    auto f = KVLib::makeRef<KVUi::TextField>(m, 10, 0);
    f->setComponentId(id);
    return templates->add(std::move(f));
  };
  KVUi::Component* waveName = field(&o.sampleName, "Wave name template", WaveName);
  KVUi::Component* matrixName = field(&o.secondName, "Matrix name template", MatrixName);
  field(&o.groupName, "Group name template", GroupName);

  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(1));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  auto wrapper = EditorPresetsWrapper::create(m_editor, m_editor.presets().get<Options>());
  auto actions = KVPlug::Uix::presetActions<Options>(
      wrapper, [&o] { return std::any(o); },
      [&o, &refresh](const Options& preset) {
        o = preset;
        refresh();
      },
      [&o] { return o; });
  buttons->add(KVLib::Ref<KVPlug::Uix::PresetBrowser>(
      new KVPlug::Uix::PresetBrowser(wrapper, wrapper->listModel(), std::move(actions), &m_editor.events(), 16)));

  auto bind = [&](bool (*predicate)(const Options&) noexcept, std::vector<KVUi::Component*> on,
                  std::vector<KVUi::Component*> off = {}) {
    auto b = std::make_unique<KVUi::ChangeBinding<bool>>([&o, predicate] { return predicate(o); });
    for (KVUi::Component* c : on) b->bindSetter(*c, KVUi::ChangeBinding<bool>::enabling());
    for (KVUi::Component* c : off) b->addTarget([c](const bool& v) { c->setEnabled(!v); });
    bindings.push_back(std::move(b));
  };
  bind(&trimApplies, {trim});
  bind(&cuttingApplies, {mapAsRange, waveName});
  bind(&thresholdApplies, {threshold});
  bind(&matricesApply, {matrixName}, {controlLow, controlHigh});
  bind(&xSourceApplies, {xSource});
  bind(&crossfadeApplies, {crossfade});
  for (auto& b : bindings) b->update();

  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(std::move(grid));
  content->add(std::move(templates));
  content->add(std::move(buttons));
  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"splice-map-dialog", "ui-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Splice mapper options");
  dialog->close();
  // The bindings and listeners go before the components and models they reach.
  registrations.clear();
  bindings.clear();
  return ok;
}

std::optional<SpliceMapOptions> SpliceMapDialog::ask(const Editor& editor, const SpliceMapOptions& options) {
  SpliceMapDialog dialog(editor, options);
  if (!dialog.run(editorFrame(editor))) return std::nullopt;
  return dialog.options();
}

} // namespace OM::Ui
