/*
 * Fills the settings page with one grid row for each row of the page model, then writes what the
 * user picks back to the editor's settings. The constructor makes the page model first, asks it
 * for its rows, and turns each into a label and a control chosen by the row's kind. Controls bound
 * to a row's model write through that model, while the three dropdowns report to handlers that
 * store the choice themselves. The velocity curve is edited as an engine copy and converted back.
 * The listeners and the repaint hook capture the panel, so the destructor drops them before the
 * children go.
 */
#include <om/ui/panels/setup/setuppanel.h>

#include <om/ui/commands/items.h>
#include <om/ui/core/settingsfile.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/states.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/midieditor.h>

#include <om/settings/settings.h>

#include <kvlib/fs/filename.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <string>
#include <utility>

namespace OM::Ui::SetupPanel {

namespace {

KVLib::Ref<KVUi::Label> makeLabel(std::string_view text) { return KVLib::makeRef<KVUi::Label>(std::string(text), 0, 0); }

// Gives null when the row's model is not a number model. The Enumeration case dereferences the
// result, so such a row must carry one.
std::shared_ptr<KVUi::NumberModel> numberModel(const SettingsPage::Row& row) {
  return std::dynamic_pointer_cast<KVUi::NumberModel>(row.model);
}

KVLib::Ref<KVUi::Dropdown> makeDropdown(const std::vector<std::string>& texts, std::size_t selected) {
  std::vector<KVUi::Value> items;
  items.reserve(texts.size());
  for (const std::string& t : texts) items.emplace_back(t);
  auto d = KVLib::makeRef<KVUi::Dropdown>(std::move(items), 0, KVUi::StyleFlags{KVUi::Dropdown::ReadOnly});
  // An index past the end selects nothing here; callers pass noChoice when the stored value is not
  // in the list.
  if (selected < texts.size()) d->select(selected);
  return d;
}

// The settings' curve as the engine's type and back: the same table, stride, smoothing, shape and
// spline points.
KVLib::Ref<OMEngine::VelocityCurve> engineCurve(const VelocityCurve* v) {
  // A null settings curve gives a default-constructed engine curve, so callers get an object in
  // either case.
  auto m = KVLib::makeRef<OMEngine::VelocityCurve>();
  if (!v) return m;
  m->shape = v->shape;
  // The clamp runs on the signed value before the cast, so a negative step cannot wrap to a huge
  // stride: -3 becomes 1 and 500 becomes 128.
  m->setStride(std::uint32_t(std::clamp<std::int64_t>(v->step, 1, 128)));
  for (std::size_t i = 0; i < m->values.size(); ++i) m->values[i] = std::int8_t(v->points[i]);
  m->smooth = v->smooth ? 1 : 0;
  // Knots narrow from double to float here, so a round trip through the engine type keeps only
  // float precision.
  for (const VelocityCurve::Knot& k : v->knots) m->spline.knots.push_back({float(k.x), float(k.y)});
  return m;
}

// Makes a new object on each call. curve() compares addresses, so the new one is how it notices a
// change.
KVLib::Ref<VelocityCurve> settingsCurve(const OMEngine::VelocityCurve& m) {
  auto v = KVLib::makeRef<VelocityCurve>(KVPlug::Modulation::Curve::Shape::User);
  // Replaces the User shape given to the constructor with the shape the engine curve really has.
  v->shape = m.shape;
  v->step = std::int64_t(m.stride());
  for (std::size_t i = 0; i < v->points.size(); ++i) v->points[i] = char(m.values[i]);
  v->smooth = m.smooth != 0;
  for (const auto& k : m.spline.knots) v->knots.push_back({double(k.x), double(k.y)});
  return v;
}

} // namespace

// Returns a cached engine copy, rebuilt when the settings hold a different curve object than the
// one it was made from. The test is on the address, so a changed curve must arrive as a new
// object; editing the settings' object in place would go unnoticed here. A null source is cached
// too.
KVLib::Ref<OMEngine::VelocityCurve>& SettingsPanel::curve() {
  const VelocityCurve* now = editor().settings().velocityCurve.get();
  if (!m_curve || now != m_curveSource) {
    m_curve = engineCurve(now);
    m_curveSource = now;
  }
  return m_curve;
}

// Applies the change to a fresh copy, not to the cached one, so an abandoned edit leaves both the
// cache and the settings as they were.
void SettingsPanel::changeCurve(const std::function<void(KVLib::Ref<OMEngine::VelocityCurve>&)>& change) {
  KVLib::Ref<OMEngine::VelocityCurve> edited = engineCurve(editor().settings().velocityCurve.get());
  change(edited);
  // The callback gets the reference itself and may replace or clear it; a cleared one drops the
  // edit.
  if (!edited) return;
  Settings& s = editor().settings();
  s.velocityCurve = settingsCurve(*edited);
  // Cache and source move together, so the next curve() call returns this edited object instead of
  // converting the settings' curve again.
  m_curve = edited;
  m_curveSource = s.velocityCurve.get();
}

SettingsPanel::SettingsPanel(Editor& editor, const Services& services)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5, 5)), 3),
      WidgetController<Settings, Editor>(editor), m_page(std::make_unique<SettingsPage>(editor)),
      m_applySkin(services.applySkin) {
  setStyleId("settings");
  setStyleClasses({"setup-panel"});
  insert(makeLabel("Settings"), KVUi::GridBagContraints().at(0, 0).span(2, 1), nullptr, true);
  add(KVLib::makeRef<KVUi::HSpacer>(6));
  const auto& rows = m_page->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row numbers start at 1 while the vector index starts at 0: rows[0] is number 1. browseRow()
    // compares this number with peaksFolderRow.
    std::vector<KVLib::Ref<KVUi::Component>> controls{makeControl(rows[i], i + 1, services)};
    if (rows[i].kind == SettingsPage::Kind::Text) controls.push_back(browseRow(i + 1, rows[i]));
    addRow(rows[i].label, std::move(controls));
  }
  // The key rows' note names follow the octave offset.
  m_page->repaintRow = [this](std::size_t row) { control(row).repaint(); };
}

// Listeners and the repaint hook go first, since they call into this panel. The children are then
// removed while the page model still exists.
SettingsPanel::~SettingsPanel() {
  m_registrations.clear();
  m_page->repaintRow = nullptr;
  removeAll();
}

// Puts the label in column 0 of the current row and adds the controls after it. Only the first
// control enters m_controls, which keeps one entry per row; the browse button of a text row is
// left out.
void SettingsPanel::addRow(std::string_view text, std::vector<KVLib::Ref<KVUi::Component>> controls) {
  m_labels.push_back(insert(makeLabel(text), KVUi::GridBagContraints().at(0, m_row), nullptr, true));
  bool first = true;
  for (auto& c : controls) {
    KVUi::Component* added = add(std::move(c));
    if (first) m_controls.push_back(added);
    first = false;
  }
  ++m_row;
}

KVLib::Ref<KVUi::Component> SettingsPanel::makeControl(const SettingsPage::Row& row, std::size_t number,
                                                       const Services& services) {
  using K = SettingsPage::Kind;
  Editor& e = editor();
  Settings& s = e.settings();
  switch (row.kind) {
  case K::Switch: {
    auto c = KVLib::makeRef<KVUi::Checkbox>(row.model, std::string(), 0, KVUi::StyleFlags{0x1000});
    watch(*c, State::Settings);
    return c;
  }
  case K::Key: {
    auto c = KVLib::makeRef<MidiEditor>(e, numberModel(row), 4, 0x4000);
    watch(*c, State::Settings);
    return c;
  }
  case K::Number: {
    auto c = KVLib::makeRef<KVUi::TextSlider>(numberModel(row), 4, KVUi::StyleFlags{0x4000});
    watch(*c, State::Settings);
    return c;
  }
  case K::Enumeration: {
    const auto model = numberModel(row);
    auto m = KVLib::makeRef<KVUi::Menu>(model, 0, 0);
    // Both ends are included and each item carries the model's number as its id: a range of 0 to 2
    // gives three items with ids 0, 1 and 2.
    for (std::int64_t i = model->minimum(); i <= model->maximum(); ++i) m->add(KVUi::Menu::Item(model->valueOf(i), int(i)));
    watch(*m, State::Settings);
    return m;
  }
  case K::Text: {
    auto f = KVLib::makeRef<KVUi::TextField>(row.model, 30, 0x10000);
    watch(*f, State::Settings);
    return f;
  }
  case K::Curve: {
    // The button reads through curve() and writes through changeCurve(). The explicit reference
    // return type matters, as the lambda would otherwise hand out a copy of the reference.
    auto c = KVLib::makeRef<ModCurveButton<Settings>>(
        e, [this]() -> KVLib::Ref<OMEngine::VelocityCurve>& { return curve(); },
        [this](const CurveChange<OMEngine::VelocityCurve>& change) { changeCurve(change); }, false);
    watch(*c, State::Settings);
    return c;
  }
  case K::Skin: {
    // Either service function may be unset; the list is then empty or has no current name to look
    // for.
    std::vector<std::string> names = services.skinNames ? services.skinNames() : std::vector<std::string>{};
    const std::string current = services.skinName ? services.skinName() : std::string();
    const auto at = std::find(names.begin(), names.end(), current);
    auto d = makeDropdown(names, at == names.end() ? noChoice : std::size_t(at - names.begin()));
    // Not watched: a skin change is not undoable.
    m_registrations.push_back(d->selectionModel()->addListener([this](const KVUi::ListSelectionEvent&) { chooseSkin(); }));
    return d;
  }
  case K::DfdBuffer: {
    std::vector<std::string> texts;
    for (std::uint64_t size : dfdBufferSizes) texts.push_back(std::to_string(size));
    auto d = makeDropdown(texts, dfdBufferChoice(s.dfdBufferSize));
    watch(*d, State::Settings);
    m_registrations.push_back(d->selectionModel()->addListener([this](const KVUi::ListSelectionEvent&) { chooseDfd(); }));
    return d;
  }
  case K::Threads: {
    std::vector<std::string> texts;
    const auto choices = processingThreadChoices();
    for (std::uint32_t n : choices) texts.push_back(std::to_string(n));
    auto d = makeDropdown(texts, processingThreadChoice(s.numProcessingCores, choices.size()));
    watch(*d, State::Settings);
    m_registrations.push_back(d->selectionModel()->addListener([this](const KVUi::ListSelectionEvent&) { chooseThreads(); }));
    return d;
  }
  }
  (void)number;
  // Reached for a kind without a case above. The empty label still fills the row's place in
  // m_controls.
  return makeLabel("");
}

// Any number other than peaksFolderRow is taken as the palette row, so a further text row would
// need a branch of its own.
KVLib::Ref<KVUi::Component> SettingsPanel::browseRow(std::size_t number, const SettingsPage::Row&) {
  auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x1000);
  b->setStyleId("browse");
  if (number == peaksFolderRow) {
    m_peaksBrowse = b.get();
    m_registrations.push_back(b->addActionListener([this] { browsePeaks(); }));
  } else {
    m_paletteBrowse = b.get();
    m_registrations.push_back(b->addActionListener([this] { browsePalette(); }));
  }
  return b;
}

void SettingsPanel::browsePeaks() {
  Editor& e = editor();
  WindowServices::FileRequest request;
  request.mode = WindowServices::Folder;
  request.folder = e.settings().peaksFolder;
  const auto paths = e.window().chooseFiles(request);
  if (!paths || paths->empty()) return;
  // Opened only once a folder is chosen, so a cancelled dialog makes no edit, and before the
  // write, so the edit covers it.
  Editor::Edit edit(e, State::Settings);
  m_page->row(peaksFolderRow).model->setValue(KVUi::Value(paths->front()));
}

void SettingsPanel::browsePalette() {
  Editor& e = editor();
  WindowServices::FileRequest request;
  request.mode = WindowServices::Open;
  const std::string& file = e.settings().groupPalette.file;
  // With a palette already set, the dialog starts from that file's folder; otherwise the request
  // keeps its defaults.
  if (!file.empty()) {
    request.folder = std::string(KVLib::FS::parentView(file));
    request.fileName = file;
  }
  const auto paths = e.window().chooseFiles(request);
  if (!paths || paths->empty()) return;
  m_page->choosePalette(paths->front());
}

void SettingsPanel::chooseSkin() {
  KVUi::Dropdown& list = skinList();
  const std::uint64_t i = list.selectionModel()->lead();
  if (i == KVUi::NoRow || !m_applySkin) return;
  const std::string name = list.valueAt(i).toString();
  // The name is stored only after the skin was applied, so a refused skin leaves the settings
  // unchanged.
  if (!m_applySkin(name)) return;
  Settings& s = editor().settings();
  s.skin = name;
  s.skinFileVerified = true;
}

void SettingsPanel::chooseDfd() {
  // Selecting or clearing below can call this handler again; the flag ends that inner call at
  // once.
  if (m_resyncing) return;
  const std::uint64_t i = dfdList().selectionModel()->lead();
  if (i >= std::size(dfdBufferSizes)) return;
  // The editor's window may close when the mappings cannot be prepared again.
  KVLib::Ref<KVUi::Component> keep(this);
  setDfdBufferSize(editor(), dfdBufferSizes[i]);
  // A cancelled question leaves the size: the list shows it again.
  const std::size_t stored = dfdBufferChoice(editor().settings().dfdBufferSize);
  // If entry 3 was picked but the stored size is still entry 1, the two differ and the list goes
  // back to 1.
  if (stored == i) return;
  m_resyncing = true;
  // The stored size need not be one the list offers; the list then shows no selection.
  if (stored == noChoice) dfdList().selectionModel()->clear();
  else dfdList().select(stored);
  m_resyncing = false;
}

void SettingsPanel::chooseThreads() {
  const std::uint64_t i = threadList().selectionModel()->lead();
  if (i == KVUi::NoRow) return;
  Editor::Edit edit(editor(), State::Settings);
  // The position in the list is turned into a thread count by processingThreadsAt(), inside the
  // edit opened just above.
  editor().settings().numProcessingCores = processingThreadsAt(i);
}

} // namespace OM::Ui::SetupPanel
