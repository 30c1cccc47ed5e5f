/*
 * Offers the modulation sources in a menu whose items are built once and shared by every
 * ModSourceMenu. Plain sources stand at the top level, automation parameters and MIDI controllers
 * in two submenus. One unknown source makes the whole build throw, and nothing is stored.
 * updateLabel() shows a chosen MIDI controller by its controller number.
 */
#include <omengine/ui/modsourcemenu.h>

#include <kvplug/param/miditext.h>
#include <kvui/widgets/label.h>

#include <mutex>
#include <stdexcept>

namespace OMEngine::Ui {

using ModSource = Modulation::Source;
using SourceList = KVLib::enum_sequence<ModSource, Modulation::sourceCount>;

namespace {

// The list is assigned only once its whole build succeeded.
struct SharedList {
  std::once_flag once;
  KVUi::Menu::Items items;
};

SharedList& shared() {
  static SharedList* list = new SharedList;  // lives until the module unloads
  return *list;
}

} // namespace

// An item's number is the source value itself. The two entries that open submenus carry a text and
// the number 0 instead.
KVUi::Menu::Items buildModSourceItems(const std::function<bool(ModSource)>& known) {
  auto item = [&](std::uint16_t v) {
    const auto s = ModSource(v);
    if (!known(s)) throw std::out_of_range("Unknown modulation source " + std::to_string(v));
    return KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(s), int(v));
  };
  auto submenu = [&](ModSource first, ModSource last) {
    KVUi::Menu::Items entries;
    // last is included, so it must stay below 65535: there the 16-bit counter would wrap to 0 and
    // the loop would not end.
    for (auto v = std::uint16_t(first); v <= std::uint16_t(last); ++v) entries.push_back(item(v));
    auto menu = KVLib::makeRef<KVUi::Menu>(entries, std::uint64_t(0), 0u);
    menu->setColumnLength(ModSourceMenu::itemsPerColumn);
    menu->setNumberWidth(ModSourceMenu::numberDigits);
    return menu;
  };
  KVUi::Menu::Items items;
  for (std::uint16_t v = 0; v < std::uint16_t(ModSource::FirstMidiCtrl); ++v) items.push_back(item(v));
  auto opening = [](const char* text, KVLib::Ref<KVUi::Menu> menu) {
    auto entry = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(text)), 0);
    entry->submenu = std::move(menu);
    return entry;
  };
  items.push_back(opening("Auto", submenu(ModSource::FirstParam, ModSource::LastParam)));
  items.push_back(opening("Midi CC", submenu(ModSource::FirstMidiCtrl, ModSource::LastMidiCtrl)));
  return items;
}

const KVUi::Menu::Items& ModSourceMenu::sharedItems() {
  SharedList& list = shared();
  // An exception leaves the flag unset, so the next menu builds again.
  std::call_once(list.once, [&] { list.items = buildModSourceItems([](ModSource s) { return SourceList::index(s) < SourceList::size; }); });
  return list.items;
}

ModSourceMenu::ModSourceMenu(std::shared_ptr<KVUi::ValueModel> model, std::uint64_t size, std::uint32_t flags)
    : KVUi::Menu(std::move(model), sharedItems(), size, flags | KVUi::StyleFlags::Toggle) {}

ModSourceMenu::~ModSourceMenu() = default;

// A missing value, or one that is no source, goes to the base class unchanged.
void ModSourceMenu::updateLabel(const KVUi::LabelValueEvent& e) {
  const ModSource* s = e.value ? e.value->get<ModSource>() : nullptr;
  // Only the MIDI controllers take the controller face; the automation sources keep their names.
  if (!s || !Modulation::isMidiCtrl(*s)) {
    KVUi::Menu::updateLabel(e);
    return;
  }
  KVUi::LabelValueEvent cc = e;
  // cc only points to shown, which lives until this function returns, so the base call must be
  // done with the value by then.
  const KVUi::Value shown(KVPlug::MidiCCNum{std::uint8_t(Modulation::midiCtrlIndex(*s))});
  cc.value = &shown;
  cc.tag = KVUi::Tags::labelValue;
  KVUi::Menu::updateLabel(cc);
}

} // namespace OMEngine::Ui
