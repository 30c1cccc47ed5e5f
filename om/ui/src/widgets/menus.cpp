#include <om/ui/widgets/menus.h>

#include <om/ui/core/midiselect.h>
#include <om/ui/widgets/colormask.h>

#include <om/model/buses.h>

#include <kvplug/param/enumtext.h>
#include <kvui/widgets/label.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace OM::Ui {

using KVUi::Menu;

KVUi::Component::Tooltip tooltipValue(std::string text) { return KVUi::Component::Tooltip(std::move(text)); }

void shouldNotReach() { throw std::runtime_error("Should not reach"); }

namespace {

constexpr std::uint32_t checkMarks = KVUi::StyleFlags::Toggle;

template <class V, class E> Menu::ItemRef itemOf(E e, int id) {
  return KVLib::makeRef<Menu::Item>(KVUi::Value(V{e}), id);
}

// The face shows text in place of the value the base would show.
void showText(Menu& m, const KVUi::LabelValueEvent& e, std::string text) {
  KVUi::LabelValueEvent face = e;
  const KVUi::Value shown(std::move(text));
  face.value = &shown;
  m.Menu::updateLabel(face);
}

std::string threeDigits(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u", n);
  return buf;
}

} // namespace

// --- quality ---

QualityMenu::QualityMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, std::uint32_t flags)
    : Menu(std::move(model), std::uint64_t(2), flags | checkMarks) {
  addStyleClass("quality-menu");
  for (std::uint8_t q = 0; q <= 6; ++q) add(*itemOf<QualityValue>(OMEngine::Quality(q), 0));
  setTooltip(OM::Ui::tooltipValue(tooltipText));
}

std::string QualityMenu::faceText(OMEngine::Quality q) {
  static constexpr std::array<const char*, 7> faces = {"--", "Lo", "M", "Hi", "H+", "O1", "O2"};
  const auto i = std::size_t(q);
  if (i >= faces.size()) throw std::out_of_range("invalid array<T, N> subscript");
  return faces[i];
}

void QualityMenu::updateLabel(const KVUi::LabelValueEvent& e) {
  const QualityValue* v = e.value ? e.value->get<QualityValue>() : nullptr;
  if (!v) return Menu::updateLabel(e);
  showText(*this, e, faceText(v->param.value));
}

// --- start offset kind ---

StartKindMenu::StartKindMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, std::uint32_t flags)
    : Menu(std::move(model), std::uint64_t(2), flags | checkMarks) {
  addStyleClass("start-menu");
  for (std::uint64_t k = 0; k < StartMenu::kindNames.size(); ++k) add(*itemOf<StartValue>(k, 0));
  setTooltip(OM::Ui::tooltipValue(tooltipText));
}

void StartKindMenu::updateLabel(const KVUi::LabelValueEvent& e) {
  const StartValue* v = e.value ? e.value->get<StartValue>() : nullptr;
  if (!v || v->param.value >= StartMenu::kindNames.size()) return Menu::updateLabel(e);
  showText(*this, e, std::string(KVPlug::StartOffset::typeTag(std::size_t(v->param.value))));
}

// --- round-robin source ---

RRSourceMenu::RRSourceMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, std::uint32_t flags)
    : Menu(std::move(model), std::uint64_t(0), flags | checkMarks) {
  addStyleClass("rrsource-menu");
  for (std::uint8_t s = 0; s <= 4; ++s) add(*itemOf<RRSourceValue>(OMEngine::RRSource(s), 0));
}

std::string RRSourceMenu::faceText(OMEngine::RRSource s) {
  const auto& faces = KVPlug::enum_names<OMEngine::RRSource>::shortNames;
  const auto i = std::size_t(s);
  if (i >= faces.size()) throw std::out_of_range("invalid array<T, N> subscript");
  return std::string(faces[i]);
}

void RRSourceMenu::updateLabel(const KVUi::LabelValueEvent& e) {
  const RRSourceValue* v = e.value ? e.value->get<RRSourceValue>() : nullptr;
  if (!v) return Menu::updateLabel(e);
  showText(*this, e, faceText(v->param.value));
}

// --- transposer ---

TransposerMenu::TransposerMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, std::uint64_t width,
                               std::uint32_t flags)
    : Menu(std::move(model), width, flags | checkMarks) {
  using List = OM::ParamTypes::Transposer::list_type;
  for (std::size_t p = 0; p < List::size; ++p) add(*itemOf<TransposerValue>(List::values[p], int(List::values[p])));
}

// --- buses ---

Menu::Items OutputMenu::itemsFor(const KVPlug::BusLayout& buses, bool withNone) {
  Items items;
  if (withNone) items.push_back(itemOf<SendValue>(std::int32_t(-1), -1));
  std::int32_t n = 0;
  for (std::size_t i = 0; i < buses.outputs.size(); ++i, ++n) items.push_back(itemOf<SendValue>(n, n));
  for (std::size_t i = 0; i < buses.internal.size(); ++i, ++n) items.push_back(itemOf<SendValue>(n, n));
  return items;
}

OutputMenu::OutputMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, bool withNone, std::uint64_t width,
                       std::uint32_t flags)
    : Menu(std::move(model), itemsFor(OM::productBuses(), withNone), width, flags | checkMarks) {}

Menu::Items BusMenu::itemsFor(const KVPlug::BusLayout& buses) {
  Items items;
  const std::size_t count = buses.inputs.size() + buses.outputs.size() + buses.internal.size();
  for (std::size_t i = 0; i < count; ++i) items.push_back(itemOf<BusValue>(std::int32_t(i), int(i)));
  return items;
}

BusMenu::BusMenu(std::shared_ptr<KVUi::ValueModel> model, const Editor&, std::uint64_t width, std::uint32_t flags)
    : Menu(std::move(model), itemsFor(OM::productBuses()), width, flags | checkMarks) {}

// --- MIDI controllers ---

MidiCCMenu::MidiCCMenu(std::shared_ptr<KVUi::ValueModel> model, MidiSelect& select, std::uint64_t width,
                       std::uint32_t flags)
    : Menu(std::move(model), width, flags | checkMarks), m_select(select) {
  for (unsigned c = 0; c < 128; ++c) add(*itemOf<MidiCtrlValue>(Midi::Ctrl(c), int(c)));
  setNumberWidth(3);
  setColumnLength(32);
}

MidiCCMenu::~MidiCCMenu() { m_listener = {}; }

void MidiCCMenu::updateLabel(const KVUi::LabelValueEvent& e) {
  const MidiCtrlValue* v = e.value ? e.value->get<MidiCtrlValue>() : nullptr;
  if (!v) return Menu::updateLabel(e);
  const auto n = unsigned(std::uint8_t(v->param.value));
  if (hasStyleFlag(KVUi::StyleFlags::ShrinkToFit)) return showText(*this, e, std::to_string(n));
  if (hasStyleFlag(KVUi::StyleFlags::CommitOnChange)) return showText(*this, e, threeDigits(n));
  showText(*this, e, threeDigits(n) + ": " + std::string(Midi::ctrlName(std::uint8_t(n))));
}

void MidiCCMenu::focusGained() {
  Menu::focusGained();
  m_listener = {};
  m_listener = m_select.addControllerListener([this](Midi::Channel, Midi::Ctrl c, char) { controllerMoved(c); });
}

void MidiCCMenu::focusLost() {
  m_listener = {};
  Menu::focusLost();
}

void MidiCCMenu::onDetached(KVUi::Component* parent) {
  m_listener = {};
  Menu::onDetached(parent);
}

void MidiCCMenu::controllerMoved(Midi::Ctrl c) {
  if (!hasFocus() || !model()) return;
  // One gesture: the panel's controller makes the pick one undo step.
  EditScope scope(*this);
  model()->setValue(KVUi::Value(MidiCtrlValue{c}));
}

// --- action menu ---

ActionMenu::ActionMenu(SlotEditor& slot, const Items& items)
    : Menu(items, KVLib::makeRef<ColorMaskLabel>(slot, std::string(), 1, KVUi::StyleFlags::NoText), KVUi::StyleFlags::NoText) {
  setStyleId("action-menu");
}

ActionMenu::ActionMenu(const Items& items) : Menu(items, std::uint64_t(1), KVUi::StyleFlags::NoText) {
  setStyleId("action-menu");
}

} // namespace OM::Ui
