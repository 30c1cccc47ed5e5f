/*
 * Builds the control panel of an effect unit: two mix dials that go into a head panel of the
 * caller's, then a grid of file and text slots, switches, menus and dials with sliders.
 * make_effect_controls() runs a short-lived Builder, which sorts the parameters, wraps them in
 * polled models and places what make_control() returns by moving one grid cursor. The finished
 * controls keep pointers to the unit and copies of the callbacks, so the unit must outlive the
 * panel. The delay adds listeners that swap time sliders for beat menus. Dropped files pass
 * through offeredURLs() and FileHandler into a file slot.
 */
#include <omengine/ui/effectcontrols.h>

#include <kvplug/uix/enummenu.h>
#include <kvplug/uix/labeled.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/vparammodel.h>

#include <kvlib/fs/filename.h>
#include <kvlib/url/url.h>
#include <kvui/components/layouts.h>
#include <kvui/files/fileselector.h>
#include <kvui/models/simplemodel.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace OMEngine::Ui {

namespace {

using KVPlug::VParam;
using KVUi::Component;
using ParamModel = KVPlug::PollingValueModel<KVPlug::Uix::VParamModelImpl<VParam&>>;

constexpr std::int32_t emptyKind = KVPlug::FX::Unit::emptyKind;
constexpr std::int32_t delayKind = 7;
constexpr std::int32_t convolutionKind = 15;

// The zero is made in the type the variant holds at the moment, so one test serves whichever
// number type the parameter stores.
bool truthy(const KVPlug::Value& v) {
  return std::visit([](auto x) { return x != decltype(x)(0); }, v);
}

// Mix dials whose default the caller sets.
class WetDryWrapper : public KVUi::ProxyNumberModel {
public:
  WetDryWrapper(std::shared_ptr<KVUi::NumberModel> target, float def) : ProxyNumberModel(std::move(target)), m_default(def) {}
  // The only override: value, range and changes stay with the target model.
  KVUi::Value defaultValue() const override { return KVUi::Value(m_default); }

private:
  float m_default;
};

// A borrowed pointer: the Control's reference, and later the panel's, keeps the component alive.
Component* asComponent(const Control& c) {
  return std::visit([](const auto& r) -> Component* { return r.get(); }, c);
}

// Joins a predicate and an action into one drop handler. The action gets the URLs already
// unpacked, whichever flavour carried them.
class FileHandler : public KVUi::TransferHandler {
public:
  FileHandler(CanImport can, DoImport doImport) : m_can(std::move(can)), m_do(std::move(doImport)) {}
  KVUi::Transfer canImport(KVUi::TransferSupport& s) override {
    // Refused before the predicate runs, so m_can may rely on a component. An empty m_can refuses
    // everything.
    if (!s.component) return KVUi::Transfer::None;
    return m_can ? m_can(s) : KVUi::Transfer::None;
  }
  KVUi::Transfer import(KVUi::TransferSupport& s) override {
    if (!s.transferable) throw std::invalid_argument("Unsupported flavour");
    auto urls = offeredURLs(*s.transferable);
    // An empty list alone is no error: a supported flavour may carry no files, and m_do then gets
    // the empty list. Only a transfer with neither flavour throws.
    if (urls.empty() && !s.transferable->isDataFlavourSupported(KVUi::DataFlavour::URLListFlavour::instance()) &&
        !s.transferable->isDataFlavourSupported(KVUi::PlatformTransferable::FileFlavour::instance()))
      throw std::invalid_argument("Unsupported flavour");
    return m_do(s, urls);
  }

private:
  CanImport m_can;
  DoImport m_do;
};

// Lives for one build. c is the cursor for the next cell. A column is three rows high and holds
// either a dial over its slider (2 + 1 rows) or up to three stacked switches and menus;
// switchColumn tells that such a stack is still open. Closures that outlast the build must capture
// values, not this.
struct Builder {
  FXWrapper& fx;
  KVPlug::FX::Unit& unit;
  const fx_options& o;
  KVLib::Ref<KVUi::Panel> panel;
  KVUi::GridBagContraints c;
  int bandTop = 0;
  bool switchColumn = false;
  bool empty;
  // Keyed by parameter position, so that delayLinked() can listen to the very models the controls
  // use.
  std::map<std::int32_t, std::shared_ptr<ParamModel>> models;
  std::shared_ptr<KVPlug::FX::Unit> scratch;

  Builder(FXWrapper& fx, const fx_options& o)
      : fx(fx), unit(*fx.unit()), o(o), empty(fx.kind() == emptyKind) {
    panel = KVLib::Ref<KVUi::Panel>(new KVUi::Panel(KVLib::Ref<KVUi::Layout>(new KVUi::GridBagLayout2(9, 5.0, {5.0, 5.0})), 3));
    c.gridx = 0;
    c.gridy = 0;
  }

  std::shared_ptr<ParamModel> modelFor(VParam& p, std::int32_t position) {
    auto m = std::make_shared<ParamModel>(o.pollSource, p);
    models[position] = m;
    return m;
  }

  std::string tooltipFor(VParam& p, std::int32_t position) const {
    // The empty unit's second mix dial can have position 1 where only one parameter exists, hence
    // the check. It then shows the parameter's name, as does a parameter without a description.
    if (std::size_t(position) < unit.paramCount()) {
      const std::string& d = unit.paramDescription(std::size_t(position));
      if (!d.empty()) return d;
    }
    return std::string(p.name());
  }

  // Id, state and tooltip go on the control itself and not on the decoration around it, so
  // findDescendant() with the id yields the control. For the empty kind the control is still
  // built, but hidden and disabled. The returned pointer is borrowed from the panel.
  Component* insert(const Control& control, std::int32_t position, std::int32_t id, const std::string& tip) {
    Component* own = asComponent(control);
    own->setComponentId(id);
    own->setEnabled(!empty);
    own->setVisible(!empty);
    if (!tip.empty()) own->setTooltip(tip);
    KVLib::Ref<Component> outer = o.decorate ? o.decorate(control, position) : KVLib::Ref<Component>(own);
    panel->insert(std::move(outer), c, nullptr, true);
    return own;
  }

  // Moves the cursor one column to the right and marks no stack as open. With o.columns at 0 the
  // grid never wraps.
  void nextColumn() {
    c.gridx += 1;
    switchColumn = false;
    if (o.columns != 0 && c.gridx == o.columns) {
      bandTop += 3;
      c.gridy = bandTop;
      c.gridx = 0;
    }
  }

  // Puts a mix dial into the caller's head, so the grid cursor does not move. For the empty kind
  // the dial is disabled but stays visible, unlike the controls of insert(). Without a head there
  // is neither a dial nor an entry in models.
  void mix(VParam& p, std::int32_t position) {
    if (!o.head) return;
    const MixSlot& slot = o.mix[std::size_t(position)];
    std::shared_ptr<KVUi::NumberModel> m = modelFor(p, position);
    // Only the dial sees the other default; models keeps the unwrapped model.
    if (slot.overrideDefault) m = std::make_shared<WetDryWrapper>(m, slot.defaultValue);
    Control control = make_control(o, DialKind, m, {}, 0, 0);
    Component* own = asComponent(control);
    Component* placeholder = nullptr;
    for (const auto& childRef : o.head->children())
      if (childRef->id() == slot.id) {
        placeholder = childRef.get();
        break;
      }
    o.head->replace(KVLib::Ref<Component>(own), placeholder);
    // The dial takes over the placeholder's id, so a later build into the same head finds this
    // dial and replaces it.
    own->setComponentId(slot.id);
    own->setEnabled(!empty);
    own->setTooltip(tooltipFor(p, position));
    if (!slot.styleClass.empty()) own->addStyleClass(slot.styleClass);
  }

  // Picks the controls from the range: continuous and integer ranges get a dial over a slider on
  // one shared model, booleans and two-step enumerations a toggle, longer enumerations a menu.
  // Positions 0 and 1 are the mix dials.
  void parameter(VParam& p, std::int32_t position) {
    if (position < 2) {
      mix(p, position);
      return;
    }
    const std::int32_t idPos = empty ? std::min<std::int32_t>(position, std::int32_t(unit.paramCount()) - 1) : position;
    const std::string tip = tooltipFor(p, position);
    const std::string name(p.name());
    const KVPlug::Range range = p.range();
    auto model = modelFor(p, position);
    if (range.kind == KVPlug::Range::Continuous || range.kind == KVPlug::Range::Integer) {
      // After one or two switches the column is still open. Without this step the dial, which
      // starts at row 0, would land on top of them.
      if (switchColumn) nextColumn();
      c.gridy = 0;
      c.gridheight = 2;
      insert(make_control(o, DialKind, model, {}, 0, 0), position, dialId + idPos, {});
      c.gridy += 2;
      c.gridheight = 1;
      insert(make_control(o, SliderKind, model, name, o.widgetSize, 0), position, sliderId + idPos, tip);
      nextColumn();
      c.gridy = 0;
      return;
    }
    c.gridheight = 1;
    if ((range.kind == KVPlug::Range::Enumeration && range.steps == 2) || range.kind == KVPlug::Range::Boolean) {
      insert(make_control(o, ToggleKind, model, name, o.widgetSize, 0x400), position, switchId + idPos, tip);
    } else {
      Control control = make_control(o, MenuKind, model, name, o.widgetSize, 0x400);
      // A makeControl callback may return something other than a menu; then there is nothing to
      // fill.
      if (auto* menu = std::get_if<KVLib::Ref<KVUi::Menu>>(&control)) fillMenu(**menu, scratchParam(position), range);
      insert(control, position, menuId + idPos, tip);
    }
    switchColumn = true;
    c.gridy += 1;
    // The delay's three switches take rows 0 to 2 of column 0; gridy becomes 3 and the first dial
    // goes to column 1.
    if (c.gridy == bandTop + 3) {
      // A full switch column is closed: the next dial takes the very next column.
      c.gridy = bandTop;
      c.gridx += 1;
      switchColumn = false;
    }
  }

  // The texts of an enumeration come from stepping a copy of the unit: the live one may be
  // rendering, and must not play the values passed through on the way.
  VParam& scratchParam(std::int32_t position) {
    // Cloned for the first menu and shared by the rest of the build, so a unit without such menus
    // is not copied.
    if (!scratch) scratch = unit.clone();
    return scratch->param(std::size_t(position));
  }

  // Adds one item per step: with steps = 4 it sets 0, 1, 2 and 3 and takes the text of what the
  // parameter then holds. The old value is put back on both ways out, since later menus read the
  // same copy.
  static void fillMenu(KVUi::Menu& menu, VParam& p, const KVPlug::Range& range) {
    const KVPlug::Value saved = p.get();
    try {
      for (std::int32_t i = 0; i < range.steps; ++i) {
        p.set(std::uint32_t(i));
        menu.add(KVUi::Menu::Item(KVUi::Value(p.toString(p.get()))));
      }
    } catch (...) {
      p.set(saved);
      throw;
    }
    p.set(saved);
  }

  void fileSlots() {
    for (std::size_t m = 0; m < unit.numTextParams(); ++m) fileSlot(m);
  }

  // What a file field needs after the build: the options are the caller's and may go.
  struct FileSlot {
    // Raw pointers: unit and types must stay valid as long as the field can be clicked or take a
    // drop.
    KVPlug::FX::Unit* unit;
    std::size_t m;
    std::function<void(KVPlug::FX::Unit&, std::size_t, const std::string&)> setter;
    std::function<void()> reportError;
    const KVUi::FilterGroup* types;

    // The caller's setter replaces the direct write; it does not add to it.
    void set(const std::string& path) const {
      if (setter) setter(*unit, m, path);
      else unit->setTextParam(m, path);
    }
    // Called from a click listener, so every exception ends here, in reportError if there is one.
    // Cancelling stores nothing, and of several chosen files the first counts.
    void browse() const {
      try {
        KVUi::FileSelector::Options so(KVUi::FileSelector::Open);
        if (types) so.types = types->types;
        const std::string current(unit->textParam(m));
        if (!current.empty()) so.folder = std::string(KVLib::FS::Filename(current).directory());
        if (KVUi::FileSelector::run(so, nullptr) && !so.results.empty()) set(so.results.front());
      } catch (...) {
        if (reportError) reportError();
      }
    }
  };

  // Fills one column: the field over rows 0 and 1, the caption in row 2, then the cursor returns
  // to the top of the next column. Type 0 is a file slot, with a read-only name that takes drops
  // and opens the file selector on a click; other types are editable text.
  void fileSlot(std::size_t m) {
    const bool isFile = unit.textParamType(m) == 0;
    KVPlug::FX::Unit* u = &unit;
    std::shared_ptr<KVUi::ValueModel> model;
    if (isFile) {
      model = std::make_shared<KVPlug::PollingValueModel<FileNameModel>>(o.pollSource, u, m);
    } else {
      auto setter = o.setFile;
      model = std::make_shared<KVPlug::PollingValueModel<TextSlotModel>>(o.pollSource, u, m, setter);
    }
    auto caption = KVLib::Ref<Component>(new KVUi::Label(std::string(unit.textParamName(m)), 0, 0));
    KVLib::Ref<KVUi::TransferHandler> handler;
    // Shared by the drop action and the click listener, which both outlast this call.
    auto slot = std::make_shared<const FileSlot>(FileSlot{u, m, o.setFile, o.reportError, o.fileTypes});
    if (isFile) {
      DoImport doImport = [slot](KVUi::TransferSupport&, const std::vector<KVLib::URL>& urls) {
        // Only the first file is taken; an empty list makes at() throw std::out_of_range.
        slot->set(KVLib::FS::Filename(urls.at(0)).str());
        return KVUi::Transfer::Copy;
      };
      // With a dropHandler the caller alone decides what may be dropped, and fileTypes then
      // matters only for the file selector.
      if (o.dropHandler) handler = make_fileurl_transfer_handler(o.dropHandler, doImport);
      else handler = make_fileurl_transfer_handler(doImport, o.fileTypes);
    }
    KVLib::Ref<Component> field;
    // The callback may decline by returning null; the ordinary text field is then built.
    if (fx.kind() == convolutionKind && isFile && o.makeFileSlot) field = o.makeFileSlot(fx, m, handler);
    if (!field) {
      auto text = KVLib::Ref<KVUi::TextField>(new KVUi::TextField(model, 16, isFile ? 0x10000 : 0));
      if (isFile) {
        text->setTransferHandler(handler);
        auto reg = text->mouseEvents().addListener(KVUi::MouseEvent::Clicked, [slot](const KVUi::MouseEvent&) { slot->browse(); });
        // The field itself holds the registration, so the listener lasts as long as the field.
        text->keepAlive(std::make_shared<KVUi::Event::Registration>(std::move(reg)));
      }
      field = text;
    }
    c.gridheight = 2;
    panel->insert(std::move(field), c, nullptr, true);
    c.gridy += 2;
    c.gridheight = 1;
    panel->insert(std::move(caption), c, nullptr, true);
    c.gridy -= 2;
    c.gridx += 1;
  }

  // The file name of a file slot; read-only.
  class FileNameModel : public KVUi::ValueModel {
  public:
    FileNameModel(KVPlug::FX::Unit* unit, std::size_t slot) : m_unit(unit), m_slot(slot) {}
    KVUi::Value value() const override {
      // "/some/folder/impulse.wav" is shown as "impulse.wav".
      return KVUi::Value(std::string(KVLib::FS::Filename(std::string(m_unit->textParam(m_slot))).name()));
    }
    KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
    // The shown name lacks its folder, so it could not be written back as a path.
    void store(const KVUi::Value&) override { throw std::runtime_error("read-only value"); }

  private:
    KVPlug::FX::Unit* m_unit;
    std::size_t m_slot;
  };

  // A slot edited as plain text. Writes take the same choice as FileSlot::set(): the caller's
  // setter if given, else the unit.
  class TextSlotModel : public KVUi::ValueModel {
  public:
    using Setter = std::function<void(KVPlug::FX::Unit&, std::size_t, const std::string&)>;
    TextSlotModel(KVPlug::FX::Unit* unit, std::size_t slot, Setter set) : m_unit(unit), m_slot(slot), m_set(std::move(set)) {}
    KVUi::Value value() const override { return KVUi::Value(std::string(m_unit->textParam(m_slot))); }
    KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
    void store(const KVUi::Value& v) override {
      if (m_set) m_set(*m_unit, m_slot, v.toString());
      else m_unit->setTextParam(m_slot, v.toString());
    }

  private:
    KVPlug::FX::Unit* m_unit;
    std::size_t m_slot;
    Setter m_set;
  };

  // Links parameters 2 (sync) and 10 (split) to the time controls. Sync swaps sliders 4 and 5 for
  // beat menus 6 and 7; split off disables 5 and 7. The order matters: the menus leave the list
  // first, general() then creates the models and dials that the later steps look up, and the state
  // is applied once at the end.
  void delayLinked(std::vector<std::pair<VParam*, std::int32_t>>& list) {
    struct Link {
      std::pair<bool, bool> cached{true, true};
      std::vector<std::function<void(std::pair<bool, bool>)>> listeners;
      std::vector<KVUi::Event::Registration> registrations;
    };
    auto link = std::make_shared<Link>();
    KVPlug::FX::Unit* u = &unit;
    // Read from the unit and not from the event, so a change of either switch yields the full
    // pair.
    auto evaluate = [u] { return std::pair<bool, bool>(truthy(u->param(2).get()), truthy(u->param(10).get())); };

    for (std::int32_t p : {6, 7}) {
      // Otherwise general() would place these two a second time.
      list.erase(std::remove_if(list.begin(), list.end(), [p](auto& e) { return e.second == p; }), list.end());
      VParam& param = unit.param(std::size_t(p));
      auto model = modelFor(param, p);
      KVUi::GridBagContraints saved = c;
      // Columns 1 and 2, row 2: the cells where the sliders of 4 and 5 land, provided the switches
      // fill exactly column 0. Of the two controls in a cell only one is visible at a time.
      c.gridx = p - 5;
      c.gridy = 2;
      c.gridwidth = 1;
      c.gridheight = 1;
      Component* menu = insert(make_control(o, BeatMenuKind, model, {}, o.widgetSize, 0x400), p, menuId + p, tooltipFor(param, p));
      c = saved;
      // empty is copied because the builder is gone when a later change arrives.
      link->listeners.push_back([menu, p, empty = empty](std::pair<bool, bool> s) {
        menu->setVisible(!empty && s.first);
        menu->setEnabled(!empty && s.first && (p == 6 || s.second));
      });
    }

    general(list);

    // Possible only after general(), which fills models.
    for (std::int32_t p : {2, 10}) {
      auto it = models.find(p);
      if (it == models.end()) continue;
      link->registrations.push_back(it->second->addChangeListener([link, evaluate](const KVUi::ValueModelEvent&) {
        auto now = evaluate();
        if (now == link->cached) return;
        link->cached = now;
        for (auto& l : link->listeners) l(now);
      }));
    }
    // With sync on the dial stays visible but disabled, while the slider gives its cell to the
    // menu. With sync and split both off, slider 4 is enabled and slider 5 is visible but
    // disabled.
    for (std::int32_t p : {4, 5}) {
      Component* dial = panel->findDescendant(dialId + p);
      Component* slider = panel->findDescendant(sliderId + p);
      link->listeners.push_back([dial, slider, p, empty = empty](std::pair<bool, bool> s) {
        const bool on = !empty && !s.first && (p == 4 || s.second);
        if (dial) dial->setEnabled(on);
        if (slider) {
          slider->setVisible(!empty && !s.first);
          slider->setEnabled(on);
        }
      });
    }
    // Applied without a comparison, since the controls still have the state insert() gave them.
    link->cached = evaluate();
    for (auto& l : link->listeners) l(link->cached);
    // link owns the registrations and must last as long as the panel.
    panel->keepAlive(link);
  }

  // File slots come first and so take the leftmost columns.
  void general(const std::vector<std::pair<VParam*, std::int32_t>>& list) {
    fileSlots();
    for (auto& [p, position] : list) parameter(*p, position);
  }

  // Sorting changes the order on screen only. Each parameter carries its original position along,
  // because ids, descriptions and the delay's links go by it.
  KVLib::Ref<Component> build() {
    std::vector<std::pair<VParam*, std::int32_t>> list;
    for (std::size_t i = 0; i < unit.paramCount(); ++i) list.emplace_back(&unit.param(i), std::int32_t(i));
    auto kindOf = [](const auto& e) { return e.first->range().kind; };
    // Puts kinds from 2 up before the dials; firstSwitch marks the end of that group, and within
    // it kind 3, the booleans, moves to the front. A two-step enumeration also becomes a toggle
    // but stays behind the booleans, which is why the delay shows 10 above 2.
    std::stable_partition(list.begin(), list.end(), [&](const auto& e) { return kindOf(e) >= 2; });
    auto firstSwitch = std::find_if(list.begin(), list.end(), [&](const auto& e) { return kindOf(e) < 2; });
    std::stable_partition(list.begin(), firstSwitch, [&](const auto& e) { return kindOf(e) == 3; });
    // The mix dials want positions 0 and 1, whatever the empty unit lists.
    if (empty && list.size() == 1) list.emplace_back(list.back().first, std::int32_t(list.size()));

    // The linking reads parameter 10, so it needs at least eleven.
    if (fx.kind() == delayKind && unit.paramCount() > 10) delayLinked(list);
    else general(list);

    // An open switch stack leaves gridy above 0, and the spacer then goes one column further. Its
    // weight lets it take the spare width, which keeps the controls to the left.
    if (o.addSpacer || c.gridx < 4) {
      if (c.gridy != 0) c.gridx += 1;
      c.gridy = 0;
      KVUi::GridBagContraints sc = c;
      sc.gridheight = 1;
      sc.weightValues = std::pair<double, double>(10.0, 0.0);
      panel->insert(KVLib::Ref<Component>(new KVUi::HSpacer()), sc, nullptr, true);
    }
    // Hidden controls still count in the layout, so the panel does not shift when the delay swaps
    // sliders and menus.
    panel->layout()->includeHidden = true;
    panel->addStyleClass("fx-controls");
    return panel;
  }
};

} // namespace

// The caller's makeControl is asked first and may decline with an empty result; model is not moved
// into it, so the switch can still use it. A caption selects the labelled form of sliders and
// menus; dials and beat menus ignore it. An unlisted kind throws.
Control make_control(const fx_options& options, int kind, std::shared_ptr<KVUi::NumberModel> model,
                     const std::string& caption, std::uint64_t size, std::uint32_t flags) {
  if (options.makeControl)
    if (auto made = options.makeControl(kind, model, caption, size, flags)) return *made;
  switch (kind) {
    case DialKind: return KVLib::Ref<KVUi::Dial>(new KVUi::Dial(std::move(model), KVUi::StyleFlags{flags}));
    case ToggleKind: return KVLib::Ref<KVUi::Button>(new KVUi::Button(std::move(model), caption, size, flags));
    case SliderKind:
      if (!caption.empty())
        return KVLib::Ref<KVUi::TextSlider>(new KVPlug::Uix::Labeled<KVUi::TextSlider>(caption, std::move(model), size, flags));
      return KVLib::Ref<KVUi::TextSlider>(new KVUi::TextSlider(std::move(model), size, KVUi::StyleFlags{flags}));
    case MenuKind:
      if (!caption.empty())
        return KVLib::Ref<KVUi::Menu>(new KVPlug::Uix::Labeled<KVUi::Menu>(caption, std::move(model), size, flags));
      return KVLib::Ref<KVUi::Menu>(new KVUi::Menu(std::move(model), size, flags));
    case BeatMenuKind: return KVLib::Ref<KVUi::Menu>(new KVPlug::Uix::BeatLengthMenu(std::move(model), size, flags));
    default: throw std::runtime_error("Should not reach");
  }
}

KVLib::Ref<Component> make_effect_controls(FXWrapper& fx, const fx_options& options) {
  Builder b(fx, options);
  return b.build();
}

// The URL list wins when both flavours are offered. An empty result means either no supported
// flavour or an empty list; a caller that must tell them apart asks for the flavours, as
// FileHandler::import() does.
std::vector<KVLib::URL> offeredURLs(const KVUi::Transferable& t) {
  const auto& urlList = KVUi::DataFlavour::URLListFlavour::instance();
  if (t.isDataFlavourSupported(urlList)) return std::any_cast<std::vector<KVLib::URL>>(t.data(urlList));
  const auto& files = KVUi::PlatformTransferable::FileFlavour::instance();
  if (t.isDataFlavourSupported(files))
    return KVUi::DataFlavour::URLListFlavour::fromPaths(std::any_cast<std::vector<std::string>>(t.data(files)));
  return {};
}

KVLib::Ref<KVUi::TransferHandler> make_fileurl_transfer_handler(CanImport canImport, DoImport doImport) {
  return KVLib::Ref<KVUi::TransferHandler>(new FileHandler(std::move(canImport), std::move(doImport)));
}

// One matching file among several is enough, and a null types takes any non-empty list. Only the
// pointer is kept, so types must outlive the handler.
KVLib::Ref<KVUi::TransferHandler> make_fileurl_transfer_handler(DoImport doImport, const KVUi::FilterGroup* types) {
  CanImport can = [types](KVUi::TransferSupport& s) {
    if (!s.transferable) return KVUi::Transfer::None;
    auto urls = offeredURLs(*s.transferable);
    if (urls.empty()) return KVUi::Transfer::None;
    if (!types) return KVUi::Transfer::Copy;
    for (const auto& u : urls)
      if (types->matches(u.path())) return KVUi::Transfer::Copy;
    return KVUi::Transfer::None;
  };
  return make_fileurl_transfer_handler(std::move(can), std::move(doImport));
}

} // namespace OMEngine::Ui
