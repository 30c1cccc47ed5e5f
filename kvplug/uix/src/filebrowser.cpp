#include <kvplug/uix/filebrowser.h>

#include <kvplug/uix/polling.h>
#include <kvplug/uix/statechunks.h>

#include <kvlib/core/selectionset.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/vfs/local.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/tablemodels.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace KVPlug::Uix {

using KVLib::VFS::ItemRef;
using KVLib::VFS::Type;
using KVUi::Component;

std::string memoryText(std::uint64_t bytes) {
  if (bytes == 0) return "0";
  double v = double(bytes);
  const char* unit = "";
  if (bytes >= (1ull << 30)) v /= double(1ull << 30), unit = "G";
  else if (bytes >= (1ull << 20)) v /= double(1ull << 20), unit = "M";
  else if (bytes >= (1ull << 10)) v /= double(1ull << 10), unit = "K";
  std::ostringstream out;
  // Three digits would print 1000 to 1023 (and what rounds up to 1000) as "1e+03".
  out << std::setprecision(v > 1000000 ? 9 : v >= 999.5 ? 6 : 3) << v << ' ' << unit;
  return out.str();
}

const KVUi::DataFlavour& itemURLFlavour() {
  static const KVUi::DataFlavour flavour("application/x-url-list", KVUi::DataFlavour::Unregistered{});
  return flavour;
}

namespace {

// A row's size cell: printed in memory units; no size sorts after every size.
struct SizeCell {
  std::uint64_t bytes;
  friend bool operator==(const SizeCell&, const SizeCell&) = default;
  friend std::ostream& operator<<(std::ostream& out, const SizeCell& s) { return out << memoryText(s.bytes); }
};

const FileBrowser::Entry* entryOf(const KVUi::Value& v) {
  if (auto* p = v.get<const FileBrowser::Entry*>()) return *p;
  throw std::bad_cast();
}

bool sameItem(const ItemRef& a, const ItemRef& b) {
  if (!a || !b) return false;
  return a.get() == b.get() || a->equals(*b);
}

std::string lowerExtension(const std::string& path) {
  const KVLib::FS::Filename file(path);
  const std::string_view name = file.name();
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isAllFiles(const KVUi::FilterGroup& g) {
  return g.name == "All Files" && g.types.size() == 1 && g.types[0].get().extensions == std::vector<std::string>{"*"};
}

} // namespace

class FileBrowser::Impl : public KVUi::Table::Editor {
public:
  using Entries = std::vector<Entry>;
  using Selection = KVLib::notifier_selection_set<Entries>;

  // The table's selection seen through the listing's selection set.
  class RowSelection : public KVUi::AbstractListSelectionModel {
  public:
    explicit RowSelection(Impl& impl) : m_impl(impl) {}
    std::uint64_t lead() const override { return m_impl.selection.lead() == Selection::none ? KVUi::NoRow : m_impl.selection.lead(); }
    std::uint64_t first() const override { return m_impl.selection.empty() ? KVUi::NoRow : *m_impl.selection.indices().begin(); }
    std::uint64_t last() const override { return m_impl.selection.empty() ? KVUi::NoRow : *m_impl.selection.indices().rbegin(); }
    bool isSelected(std::uint64_t i) const override { return m_impl.selection.contains(std::size_t(i)); }
    bool isEmpty() const override { return m_impl.selection.empty(); }
    std::uint64_t count() const override { return m_impl.selection.size(); }
    void select(std::uint64_t i, Mode mode) override {
      auto& s = m_impl.selection;
      const std::size_t k = i == KVUi::NoRow ? Selection::none : std::size_t(i);
      bool changed = false;
      switch (mode) {
      case Replace: changed = s.select(k, true); break;
      case Add: changed = s.select(k, false); break;
      case Toggle: changed = s.contains(k) ? s.deselect(k) : s.select(k, false); break;
      case Extend: {
        if (k == Selection::none) break;
        const std::size_t from = s.lead() == Selection::none ? k : s.lead();
        s.clear();
        for (std::size_t j = std::min(from, k); j <= std::max(from, k); ++j) s.select(j, false);
        s.select(k, false);
        changed = true;
        break;
      }
      case Remove: changed = s.deselect(k); break;
      default: return;
      }
      if (m_updating) return;
      if (changed) s.notify();
      checkNotify();
    }
    void announce() { checkNotify(); }

  private:
    Impl& m_impl;
  };

  class Model : public KVUi::TableModel {
  public:
    explicit Model(Impl& impl) : m_impl(impl) {}
    std::string value(int column, std::int64_t row) override { return valueAt({std::uint64_t(column), std::uint64_t(row)}).toString(); }
    KVUi::Value valueAt(KVUi::TableCell cell) override {
      if (cell.y >= m_impl.entries.size() || cell.x > 2) throw std::out_of_range("invalid vector subscript");
      const FileBrowser::Entry& e = m_impl.entries[cell.y];
      if (cell.x == 0) return KVUi::Value(static_cast<const FileBrowser::Entry*>(&e));
      if (cell.x == 1) return KVUi::Value(e.name);
      if (std::uint8_t(e.kind) > 2 || e.size != 0) return KVUi::Value(SizeCell{e.size});
      return {};
    }
    std::int64_t rowCount() override { return std::int64_t(m_impl.entries.size()); }
    int columnCount() const override { return 3; }
    std::string columnName(int column) const override {
      static const char* names[] = {"", "Filename", "Size"};
      if (column < 0 || column > 2) throw std::out_of_range("invalid vector subscript");
      return names[column];
    }
    void structureChanged() { fireStructureChanged(); }

  private:
    Impl& m_impl;
  };

  class IconRender : public Component {
  public:
    explicit IconRender(Impl& impl) : m_impl(impl) {}
    KVUi::Size computeMinimalSize() override {
      auto it = m_impl.kindIcons.find(Type::folder);
      if (it != m_impl.kindIcons.end() && it->second) return it->second->size();
      return {16, 16};
    }
    void paintComponent(KVUi::Graphics& g) override {
      if (!entry) return;
      if (!entry->icon) {
        entry->icon = m_impl.iconFor(entry->item);
        if (!entry->icon) entry->icon = KVLib::Ref<KVUi::Background>(KVUi::SolidColor::transparent().get());
      }
      // Painting is in the parent's coordinates: the cell is this component's bounds.
      const KVUi::Size s = entry->icon->size();
      KVUi::Rect r(KVUi::Point(0, 0), s);
      r.centerIn(bounds());
      entry->icon->paintRect(g, r, 0, 0);
    }
    const FileBrowser::Entry* entry = nullptr;

  private:
    Impl& m_impl;
  };

  class HistoryAction : public KVUi::Undo::Action {
  public:
    HistoryAction(Impl* impl, ItemRef from, ItemRef to) : impl(impl), from(std::move(from)), to(std::move(to)) {}
    void redo() override { impl->list(to, false, false); }
    void undo() override {
      if (!impl->restoringHistory) impl->list(from, false, false);
    }
    std::string name() const override { return "File history"; }

    Impl* impl;
    ItemRef from, to;
  };

  Impl(FileBrowser& owner, std::shared_ptr<KVUi::ListModel> places, std::vector<std::reference_wrapper<const KVUi::FilterGroup>> types,
       Matcher matcher, bool history)
      : owner(&owner), places(std::move(places)), selection(&entries), fileTypes(std::move(types)),
        matcher(matcher ? std::move(matcher) : Matcher([this](const ItemRef& i, const KVUi::FilterGroup& g) { return matches(i, g); })) {
    if (history) this->history = std::make_unique<KVUi::Undo::Queue>(20);
    icons = KVLib::Ref<IconRender>(new IconRender(*this));
    model = std::make_shared<Model>(*this);
    rows = std::make_shared<RowSelection>(*this);
    selectionRegistration = KVLib::NotificationBinder::Handle(selection.listeners().bind([this](Selection& s) {
      if (!s.empty()) this->owner->send(FileTags::select, entries[s.lead()].item, current);
    }));
  }
  ~Impl() override = default;

  // The table edits nothing; the icon column draws through the renderer.
  bool isEditable(KVUi::Table&, KVUi::TableCell) override { return false; }
  bool shouldEdit(KVUi::Table&, KVUi::TableCell, KVUi::ButtonState) override { return false; }
  KVLib::Ref<Component> cellComponent(KVUi::Table&, const KVUi::Value& value, KVUi::TableCell key, bool) override {
    if (key.x != 0) return {};
    icons->entry = entryOf(value);
    return KVLib::Ref<Component>(icons.get());
  }

  bool matches(const ItemRef& item, const KVUi::FilterGroup& g) const { return g.matches(item->path()); }

  KVLib::Ref<KVUi::Background> iconFor(const ItemRef& item) const {
    if (iconProvider) {
      Icon icon = iconProvider(item);
      if (icon.valueless_by_exception()) throw std::bad_variant_access();
      KVLib::Ref<KVUi::Background> found;
      if (auto* s = std::get_if<std::string>(&icon)) {
        auto it = extensionIcons.find(*s);
        if (it != extensionIcons.end()) found = it->second;
      } else if (auto* k = std::get_if<Type>(&icon)) {
        auto it = kindIcons.find(*k);
        if (it != kindIcons.end()) found = it->second;
      } else if (auto* b = std::get_if<KVLib::Ref<KVUi::Background>>(&icon)) {
        found = *b;
      }
      if (found) return found;
    }
    if (!extensionIcons.empty()) {
      auto it = extensionIcons.find(lowerExtension(item->path()));
      if (it != extensionIcons.end()) return it->second;
    }
    auto it = kindIcons.find(item->type());
    return it != kindIcons.end() ? it->second : KVLib::Ref<KVUi::Background>();
  }

  void list(const ItemRef& item, bool refresh, bool addHistory) {
    if (!refresh && current && sameItem(current, item)) return;
    const ItemRef before = current;
    try {
      owner->send(FileTags::list, item, before);
    } catch (const std::invalid_argument&) {
      owner->send(FileTags::listed, before, before);
      return;
    }
    struct Cursor {
      KVUi::Frame* frame;
      explicit Cursor(KVUi::Frame* f) : frame(f) {
        if (frame) frame->setCursor(1);
      }
      ~Cursor() {
        if (frame) frame->setCursor(0);
      }
    } cursor(owner->isAttached() ? owner->frame() : nullptr);

    std::vector<ItemRef> children = item->children();
    std::erase_if(children, [this](const ItemRef& c) {
      if (c->isHidden()) return true;
      if (!filterOn) return false;
      const Type t = c->type();
      return (t == Type::file || t == Type::link) && !matcher(c, *filter);
    });

    std::vector<ItemRef> wasSelected;
    for (std::size_t i : selection.indices()) wasSelected.push_back(entries[i].item);
    selection.clear();
    selection.notify();

    scratch.clear();
    for (auto& c : children) scratch.push_back(Entry{c, c->name(), c->size(), c->type(), {}});
    std::stable_sort(scratch.begin(), scratch.end(), [](const Entry& a, const Entry& b) { return a.item->less(*b.item); });
    entries.swap(scratch);
    scratch.clear();
    selection.rebind(&entries);
    folderRegistration = {};
    current = item;

    std::size_t found = Selection::none;
    for (std::size_t i = 0; before && i < entries.size() && found == Selection::none; ++i)
      if (sameItem(entries[i].item, before)) found = i;
    if (before && found == Selection::none) {
      ItemRef parent = before->parent();
      if (parent && sameItem(parent, current))
        if (ItemRef target = before->linkTarget())
          for (std::size_t i = 0; i < entries.size() && found == Selection::none; ++i)
            if (sameItem(entries[i].item, target)) found = i;
    }
    if (KVLib::NotificationBinder* n = current->notifications()) {
      folderRegistration = KVLib::NotificationBinder::Handle(n->bind([this] {
        if (current) list(current, true, false);
      }));
    }
    if (found != Selection::none) {
      selection.select(found, true);
      selection.notify();
    } else if (sameItem(current, before)) {
      bool first = true;
      for (const ItemRef& was : wasSelected)
        for (std::size_t i = 0; i < entries.size(); ++i)
          if (sameItem(entries[i].item, was)) {
            selection.select(i, first);
            first = false;
            break;
          }
      selection.notify();
    }
    rows->announce();
    if (before && current && addHistory && history)
      history->add(std::make_unique<HistoryAction>(this, before, current));
    owner->send(FileTags::listed, current, before);
  }

  void open(ItemRef item, bool addHistory) {
    std::set<const KVLib::VFS::Item*> seen;
    while (item) {
      switch (item->type()) {
      case Type::volume:
      case Type::library:
      case Type::folder: list(item, false, addHistory); return;
      case Type::file: owner->send(FileTags::open, item, current); return;
      case Type::link:
        // A chain of links that comes back to itself ends quietly.
        if (!seen.insert(item.get()).second) return;
        item = item->linkTarget();
        break;
      default: return;
      }
    }
  }

  void relist() {
    if (current) list(current, true, false);
  }

  // Filter i in force without listing; out of range or "All Files" switches filtering off.
  bool setFilter(std::size_t i) {
    filterOn = i < fileTypes.size() && !isAllFiles(fileTypes[i].get());
    if (filterOn) filter = &fileTypes[i].get();
    return filterOn;
  }

  // The places drop-down shows the place of x selected, or x itself when it is no place.
  void showPlace(const ItemRef& x) {
    const bool was = std::exchange(syncingPlaces, true);
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{syncingPlaces, was};
    if (x && places)
      for (std::uint64_t i = 0; i < places->size(); ++i)
        if (places->valueAt(i).as<ItemRef>()->url() == x->url()) {
          placesDropdown->select(i);
          placesDropdown->setValue(KVUi::Value());
          return;
        }
    placesDropdown->selectionModel()->clear();
    placesDropdown->setValue(x ? KVUi::Value(x) : KVUi::Value());
  }

  FileBrowser* owner;
  std::unordered_map<Type, KVLib::Ref<KVUi::Background>> kindIcons;
  std::unordered_map<std::string, KVLib::Ref<KVUi::Background>> extensionIcons;
  IconProvider iconProvider;
  std::shared_ptr<KVUi::ListModel> places;
  KVUi::Event::Registration placesRegistration;
  ItemRef current;
  Entries entries, scratch;
  Selection selection;
  std::vector<std::reference_wrapper<const KVUi::FilterGroup>> fileTypes;
  Matcher matcher;
  KVLib::Ref<IconRender> icons;
  std::unique_ptr<KVUi::Undo::Queue> history;
  bool restoringHistory = false;
  KVLib::NotificationBinder::Handle folderRegistration;
  const KVUi::FilterGroup* filter = nullptr;
  bool filterOn = false;

  std::shared_ptr<Model> model;
  std::shared_ptr<RowSelection> rows;
  KVLib::NotificationBinder::Handle selectionRegistration;
  KVLib::Ref<KVUi::Dropdown> placesDropdown;
  KVLib::Ref<KVUi::Table> table;
  std::vector<KVUi::Event::Registration> registrations;
  bool sideButtonsBound = false;
  bool syncingPlaces = false;  // the browser moves the places' selection itself
};

namespace {

// The table's drag and copy: its own text, local files as a file list, other items as URLs.
class FileTransferHandler : public KVUi::TransferHandler {
public:
  explicit FileTransferHandler(FileBrowser& browser) : m_browser(&browser) {}
  std::unique_ptr<KVUi::Transferable> create(Component&) override { return m_browser->createTransferable(); }
  void prepareExport(KVUi::TransferSupport& support) override {
    support.sourceActions &= KVUi::transferBit(KVUi::Transfer::Copy);
    if (auto image = m_browser->dragImage()) {
      support.dragImageOffset = KVUi::Point(image->size().w / 2, image->size().h / 2);
      support.dragImage = std::move(image);
    }
  }

private:
  FileBrowser* m_browser;
};

ItemRef placeAt(const KVUi::ListModel& places, std::uint64_t i) { return places.valueAt(i).as<ItemRef>(); }

} // namespace

void FileBrowser::send(std::uint64_t tag, ItemRef item, ItemRef folder) const {
  FileBrowserEvent e;
  e.source = const_cast<FileBrowser*>(this);
  e.tag = tag;
  e.item = std::move(item);
  e.folder = std::move(folder);
  const_cast<FileBrowser*>(this)->fire(e);
}

FileBrowser::FileBrowser(std::shared_ptr<KVUi::ListModel> places, std::vector<std::reference_wrapper<const KVUi::FilterGroup>> fileTypes,
                         Predicate isFavourite, Predicate canBeFavourite, Matcher matcher, bool history, bool showForward)
    : KVUi::Panel(KVLib::Ref<KVUi::Layout>(new KVUi::StackLayout(9, 5.0, {5.0, 5.0})), 3) {
  // The built-in look styles the toolbar's icons and the rows' icons by this class.
  addStyleClass("ui-file-browser");
  m_impl = std::make_shared<Impl>(*this, places, std::move(fileTypes), std::move(matcher), history);
  Impl& impl = *m_impl;
  if (places && places->size() > 0) impl.current = placeAt(*places, 0);

  // With history the back and forward buttons share its row: at 20 characters the browser and a
  // slot beside it fit a screen 1280 pixels wide (a longer path keeps its end in sight).
  impl.placesDropdown = KVLib::Ref<KVUi::Dropdown>(
      new KVUi::Dropdown(places, nullptr, nullptr, history ? 20 : 30, KVUi::StyleFlags{0x4400000}));
  impl.placesDropdown->setStyleId("places");
  impl.registrations.push_back(impl.placesDropdown->selectionModel()->addListener([this](const KVUi::ListSelectionEvent& e) {
    const std::uint64_t lead = e.source->lead();
    if (m_impl->syncingPlaces) return;
    if (lead == KVUi::NoRow || !m_impl->places || lead >= m_impl->places->size()) return;
    m_impl->open(placeAt(*m_impl->places, lead), true);
  }));

  // The buttons show only what the skin gives their icons: no text, so they keep to their icon's
  // width and the places drop-down takes the toolbar's spare width.
  auto face = [] { return KVLib::Ref<Component>(new KVUi::Label(KVUi::StyleFlags::NoText)); };
  auto plain = [face](const char* id) {
    auto b = KVLib::Ref<KVUi::Button>(new KVUi::Button(face(), 0x100000));
    b->setStyleId(id);
    return b;
  };
  auto upButton = plain("up");
  impl.registrations.push_back(upButton->addActionListener([this] { up(); }));
  auto reloadButton = plain("reload");
  impl.registrations.push_back(reloadButton->addActionListener([this] { reload(); }));

  auto toolbar = KVLib::Ref<KVUi::Panel>(new KVUi::Panel(nullptr, 1));
  if (history) {
    auto backButton = plain("back");
    auto forwardButton = plain("forward");
    impl.registrations.push_back(backButton->addActionListener([this] { back(); }));
    impl.registrations.push_back(forwardButton->addActionListener([this] { forward(); }));
    KVUi::Undo::Queue* q = impl.history.get();
    Component* b = backButton.get();
    Component* f = forwardButton.get();
    b->setEnabled(q->canUndo());
    f->setEnabled(q->canRedo());
    impl.registrations.push_back(q->addListener([q, b, f, showForward](const KVUi::Undo::QueueEvent&) {
      if (b->isEnabled() != q->canUndo()) b->setEnabled(q->canUndo());
      if (showForward && f->isEnabled() != q->canRedo()) f->setEnabled(q->canRedo());
    }));
    toolbar->add(std::move(backButton));
    if (showForward) toolbar->add(std::move(forwardButton));
  }
  toolbar->add(std::move(upButton));
  toolbar->add(std::move(reloadButton));
  toolbar->add(KVLib::Ref<Component>(impl.placesDropdown.get()));

  // The favourite toggle reads the owner's answer after every browser event.
  auto getter = [this, isFavourite] { return std::int64_t(isFavourite(m_impl->current)); };
  auto setter = [this, isFavourite](std::int64_t) {
    const bool a = isFavourite(m_impl->current);
    send(FileTags::bookmark, m_impl->current, m_impl->current);
    const bool b = isFavourite(m_impl->current);
    if (a != b && m_impl->places) m_impl->places->fireStructureChanged();
  };
  using FavModel = KVPlug::PollingValueModel<KVUi::NumberModelImpl<KVUi::get_set_wrapper<decltype(getter), decltype(setter)>>>;
  auto favourite = std::make_shared<FavModel>(nullptr, KVUi::get_set_wrapper<decltype(getter), decltype(setter)>{getter, setter}, 0, 1);
  auto favButton = KVLib::Ref<KVUi::Button>(new KVUi::Button(favourite, face(), 0x400));
  favButton->setStyleId("favourite");
  Component* fav = favButton.get();
  auto canFav = std::make_shared<bool>(false);
  auto updateFav = [this, canBeFavourite, fav, canFav, favourite](bool force) {
    favourite->poll();
    const bool can = canBeFavourite(m_impl->current);
    if (force || can != *canFav) fav->setEnabled(can);
    *canFav = can;
  };
  updateFav(true);
  impl.registrations.push_back(addListener([updateFav](const FileBrowserEvent&) { updateFav(false); }));
  impl.registrations.push_back(addListener(FileTags::listed, [this](const FileBrowserEvent& e) {
    Impl& im = *m_impl;
    // The rows first: a structure change of the places drops the drop-down's shown value.
    im.model->structureChanged();
    if (im.places) im.places->fireStructureChanged();
    im.showPlace(e.item);
  }));
  if (places) {
    impl.placesRegistration = places->addListener([this](const KVUi::ListModelEvent& e) {
      Impl& im = *m_impl;
      if (e.tag == KVUi::ListChangedTag) {
        const std::string& text = e.value ? e.value->as<std::string>() : throw std::bad_cast();
        im.open(KVLib::VFS::ItemImpl::open(text), true);
      } else if (e.tag == KVUi::ListStructureTag && !im.current && im.places->size() > 0) {
        im.open(placeAt(*im.places, 0), true);
      }
    });
    // The places changed (a favourite added, say): the toggle and the display follow.
    impl.registrations.push_back(places->addListener([this, favourite](const KVUi::ListModelEvent&) {
      favourite->poll();
      m_impl->showPlace(m_impl->current);
    }));
  }
  toolbar->add(std::move(favButton));
  Component::add(std::move(toolbar));

  // The table.
  std::vector<KVUi::AbstractRowSorter::Comparator> comparators(3);
  comparators[0] = [](const KVUi::Value& a, const KVUi::Value& b) { return entryOf(a)->kind < entryOf(b)->kind; };
  comparators[2] = [](const KVUi::Value& a, const KVUi::Value& b) {
    if (b.empty()) return !a.empty();
    if (a.empty()) return false;
    return a.as<SizeCell>().bytes < b.as<SizeCell>().bytes;
  };
  auto sorter = std::make_shared<KVUi::DefaultRowSorter>(impl.model, comparators);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*impl.model);
  columns->column(0).minWidth = columns->column(0).maxWidth = 16;
  columns->column(0).inset = 0;
  columns->column(1).weight = 1.0;
  auto viewSelection = std::make_shared<KVUi::SortedSelectionWrapper>(impl.rows, sorter);
  std::shared_ptr<KVUi::Table::Editor> editor(m_impl, m_impl.get());
  impl.table = KVLib::Ref<KVUi::Table>(new KVUi::Table(impl.model, columns, viewSelection, editor, nullptr, 0x14023));
  impl.registrations.push_back(impl.table->mouseEvents().addListener([this](const KVUi::MouseEvent& e) {
    Impl& im = *m_impl;
    if (e.tag == KVUi::MouseEvent::Pressed && e.button == 3 && !im.selection.empty()) {
      FileBrowserEvent r;
      r.source = this;
      r.tag = FileTags::rightClick;
      r.item = im.entries[im.selection.lead()].item;
      r.folder = im.current;
      fire(r);
      if (r.handled) e.handled = true;
    } else if (e.tag == KVUi::MouseEvent::Clicked && e.button == 1 && (e.state.bits & 0x1)) {
      activate();
    }
  }));
  impl.table->setTransferHandler(KVLib::Ref<KVUi::TransferHandler>(new FileTransferHandler(*this)));
  impl.table->setDragEnabled(true);
  auto search = std::make_shared<KVUi::ListModelSearch>(
      *viewSelection, [this, sorter](std::uint64_t row) { return m_impl->entries.at(std::size_t(sorter->toModel(row))).name; },
      [this] { return std::uint64_t(m_impl->entries.size()); },
      [this](std::function<void()> reset) {
        return KVUi::Event::Registration(m_impl->model->addListener([reset = std::move(reset)](const KVUi::TableModelEvent& e) {
          if (e.tag == KVUi::TableStructureTag) reset();
        }));
      });
  impl.registrations.push_back(impl.table->keyEvents().addListener([search](const KVUi::KeyEvent& e) {
    search->handleKey(e.tag, char32_t(e.key.character), e.key.modifiers.bits);
  }));
  impl.table->keepAlive(search);
  impl.table->sorter(sorter);

  auto pane = KVLib::Ref<KVUi::ScrollPane>(new KVUi::ScrollPane(KVLib::Ref<Component>(impl.table.get()), 0x2002));
  pane->setWeightAdjust(100);
  pane->setComponentId(tableId);
  Component::add(std::move(pane));

  std::vector<KVUi::Value> names;
  for (const auto& g : impl.fileTypes) names.emplace_back(g.get().name);
  auto types = KVLib::Ref<KVUi::Dropdown>(new KVUi::Dropdown(names, 0, KVUi::StyleFlags{0x10000}));
  types->setStyleId("filetypes");
  types->setComponentId(fileTypesId);
  // The first filter is in force from the start, and shown: the listing below applies it.
  if (!impl.fileTypes.empty()) {
    types->select(0);
    impl.setFilter(0);
  }
  impl.registrations.push_back(types->selectionModel()->addListener([this](const KVUi::ListSelectionEvent& e) {
    const std::uint64_t lead = e.source->lead();
    chooseFileType(lead == KVUi::NoRow ? std::size_t(-1) : std::size_t(lead));
  }));
  auto typesRow = KVLib::Ref<KVUi::Panel>(new KVUi::Panel(nullptr, 1));
  typesRow->add(std::move(types));
  Component::add(std::move(typesRow));

  const KVUi::KeyCode backspace{0, 1, {}}, enter{0, 4, {}}, keypadEnter{0, 19, {}};
  addKeyedListener(backspace, [this](Component*) { up(); }, 1);
  addKeyedListener(enter, [this](Component*) { activate(); }, 1);
  addKeyedListener(keypadEnter, [this](Component*) { activate(); }, 1);

  if (impl.current) impl.list(impl.current, true, false);
  updateFav(true);
}

FileBrowser::~FileBrowser() {
  m_impl->registrations.clear();
  m_impl->placesRegistration = {};
  m_impl->folderRegistration = {};
  removeAll();
  // The table holds the Impl as its cell editor: let go of it so that both go.
  m_impl->table = KVLib::Ref<KVUi::Table>();
  m_impl->placesDropdown = KVLib::Ref<KVUi::Dropdown>();
}

FileBrowser::ItemRef FileBrowser::current() const { return m_impl->current; }
void FileBrowser::open(const ItemRef& item, bool addHistory) { m_impl->open(item, addHistory); }
void FileBrowser::reload() { m_impl->relist(); }

void FileBrowser::up() {
  if (!m_impl->current) return;
  if (ItemRef parent = m_impl->current->parent()) m_impl->list(parent, false, true);
}

void FileBrowser::reveal(const ItemRef& item) {
  if (ItemRef parent = item->parent()) m_impl->open(parent, true);
  for (std::size_t i = 0; i < m_impl->entries.size(); ++i)
    if (sameItem(m_impl->entries[i].item, item)) {
      selectRows({i});
      return;
    }
}

std::vector<FileBrowser::ItemRef> FileBrowser::selectedItems() const {
  std::vector<ItemRef> out;
  for (std::size_t i : m_impl->selection.indices()) out.push_back(m_impl->entries[i].item);
  return out;
}

FileBrowser::ItemRef FileBrowser::selectedItem() const {
  const std::size_t lead = m_impl->selection.lead();
  return lead == Impl::Selection::none ? ItemRef() : m_impl->entries[lead].item;
}

void FileBrowser::setIcon(Type kind, KVLib::Ref<KVUi::Background> icon) { m_impl->kindIcons[kind] = std::move(icon); }
void FileBrowser::setIcon(const std::string& extension, KVLib::Ref<KVUi::Background> icon) {
  m_impl->extensionIcons[extension] = std::move(icon);
}
void FileBrowser::setIconProvider(IconProvider provider) { m_impl->iconProvider = std::move(provider); }
KVLib::Ref<KVUi::Background> FileBrowser::iconFor(const ItemRef& item) const { return m_impl->iconFor(item); }

KVUi::Undo::Queue* FileBrowser::history() const { return m_impl->history.get(); }
void FileBrowser::back() {
  if (m_impl->history) m_impl->history->undo();
}
void FileBrowser::forward() {
  if (m_impl->history) m_impl->history->redo();
}

void FileBrowser::chooseFileType(std::size_t i) {
  Impl& im = *m_impl;
  if (!im.setFilter(i)) {
    im.relist();
    return;
  }
  try {
    im.relist();
  } catch (...) {
    // A faulty pattern shows the folder unfiltered.
    im.filterOn = false;
    im.relist();
  }
}

const std::vector<FileBrowser::Entry>& FileBrowser::entries() const { return m_impl->entries; }

std::vector<std::size_t> FileBrowser::selectedRows() const {
  return {m_impl->selection.indices().begin(), m_impl->selection.indices().end()};
}

void FileBrowser::selectRows(const std::vector<std::size_t>& rows) {
  auto& s = m_impl->selection;
  s.clear();
  for (std::size_t r : rows)
    if (r < m_impl->entries.size()) s.select(r, false);
  s.notify();
  m_impl->rows->announce();
}

void FileBrowser::activate() {
  if (m_impl->selection.size() != 1) return;
  m_impl->open(m_impl->entries[m_impl->selection.lead()].item, true);
}

std::unique_ptr<KVUi::Transferable> FileBrowser::createTransferable() {
  Impl& im = *m_impl;
  if (im.selection.empty()) return nullptr;
  std::vector<std::unique_ptr<KVUi::Transferable>> parts;
  if (auto own = KVUi::Table::TableTransferHandler::shared()->create(*im.table)) parts.push_back(std::move(own));
  std::vector<std::string> paths;
  std::vector<KVLib::URL> urls;
  for (std::size_t i : im.selection.indices()) {
    const ItemRef& item = im.entries[i].item;
    const std::string full = item->path();
    const KVLib::URL url = item->url();
    if (url.scheme() == "file" && KVLib::FS::exists(full)) paths.push_back(full);
    else urls.push_back(url);
  }
  if (!paths.empty())
    parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<std::string>>>(
        KVUi::PlatformTransferable::FileFlavour::instance(), std::move(paths)));
  if (!urls.empty())
    parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::URL>>>(itemURLFlavour(), std::move(urls)));
  return std::make_unique<KVUi::ProxyTransferable>(std::move(parts));
}

KVLib::Ref<KVUi::Bitmap> FileBrowser::dragImage() const {
  const Impl& im = *m_impl;
  if (im.selection.empty()) return {};
  const Entry& e = im.entries[*im.selection.indices().begin()];
  KVLib::Ref<KVUi::Background> icon = e.icon ? e.icon : im.iconFor(e.item);
  if (!icon) return {};
  const KVUi::Size size = icon->size();
  if (size.w == 0 || size.h == 0) return {};
  KVUi::Graphics g(size, 0);
  {
    KVUi::Graphics::DrawScope d(g);
    icon->paintRect(g, KVUi::Rect(KVUi::Point(0, 0), size), 0, 0);
  }
  return g.toBitmap();
}

KVUi::Transfer FileBrowser::dragOut(const KVUi::Point& at) {
  auto data = createTransferable();
  if (!data) return KVUi::Transfer::None;
  return m_impl->table->startDrag(at, *m_impl->table->transferHandler(), std::move(data));
}

std::optional<std::vector<std::uint8_t>> FileBrowser::saveState() {
  Impl& im = *m_impl;
  StateBytes out;
  if (im.current) writeChunk(out, "URL\0", im.current->url().text());
  if (im.history && im.history->size() > 0) {
    auto done = im.history->undoActions();
    auto undone = im.history->redoActions();
    auto* oldest = static_cast<const Impl::HistoryAction*>(done.empty() ? undone.front().get() : done.front().get());
    writeChunk(out, "STRT", oldest->from->url().text());
    for (const auto& a : done) writeChunk(out, "UNDO", static_cast<const Impl::HistoryAction&>(*a).to->url().text());
    for (const auto& a : undone) writeChunk(out, "REDO", static_cast<const Impl::HistoryAction&>(*a).to->url().text());
  }
  for (int id : {fileTypesId, tableId})
    if (Component* c = findDescendant(id)) {
      auto s = c->saveState();
      writeChunk(out, id == fileTypesId ? "FITY" : "TABL", s ? *s : StateBytes());
    }
  return out;
}

void FileBrowser::restoreState(const std::vector<std::uint8_t>& state) {
  Impl& im = *m_impl;
  ChunkReader r(state);
  KVLib::URL start;
  std::size_t redo = 0;
  try {
    while (r.next()) {
      if (r.is("URL\0")) {
        try {
          im.open(KVLib::VFS::Item::forURL(KVLib::URL(std::string(r.text()))), false);
        } catch (...) {
          // A moved folder or a missing provider: the rest is still read.
        }
      } else if (r.is("STRT")) {
        start = KVLib::URL(std::string(r.text()));
      } else if (r.is("UNDO") || r.is("REDO")) {
        const KVLib::URL to(std::string(r.text()));
        if (im.history) {
          try {
            im.history->add(std::make_unique<Impl::HistoryAction>(&im, KVLib::VFS::Item::forURL(start), KVLib::VFS::Item::forURL(to)));
            if (r.is("REDO")) ++redo;
          } catch (...) {
          }
        }
        start = to;
      } else if (Component* c = findDescendant(int(r.id()))) {
        c->restoreState(r.data());
      }
    }
  } catch (...) {
    return;  // a child that fails ends the reading, as a damaged chunk does
  }
  if (r.damaged() || !im.history) return;
  const bool was = std::exchange(im.restoringHistory, true);
  for (std::size_t i = 0; i < redo; ++i) im.history->undo();
  im.restoringHistory = was;
}

void FileBrowser::onAttached(Component* parent) {
  KVUi::Panel::onAttached(parent);
  if (!m_impl->history || m_impl->sideButtonsBound) return;
  // Registered once: attaching the browser again adds no second listener.
  m_impl->sideButtonsBound = true;
  std::function<void(Component&)> bind = [&](Component& c) {
    m_impl->registrations.push_back(c.mouseEvents().addListener(KVUi::MouseEvent::Clicked, [this](const KVUi::MouseEvent& e) {
      if (e.button == 4) back();
      else if (e.button == 5) forward();
    }));
    for (const auto& k : c.children()) bind(*k);
  };
  bind(*this);
}

void FileBrowser::applyStyle(const KVUi::Style& style) {
  KVUi::Panel::applyStyle(style);
  Impl& im = *m_impl;
  im.kindIcons.clear();
  im.extensionIcons.clear();
  struct Element {
    const char* name;
    std::vector<Type> kinds;
  };
  for (const Element& el : {Element{"folder", {Type::folder, Type::library, Type::volume}}, Element{"volume", {Type::volume}},
                            Element{"file", {Type::file, Type::link, Type::other}}, Element{"library", {Type::library}},
                            Element{"link", {Type::link}}, Element{"other", {Type::other}}}) {
    style.element(
        [&](const KVUi::Style& s) {
          KVLib::Ref<KVUi::Background> bg;
          s.background(bg, {});
          if (bg)
            for (Type t : el.kinds) im.kindIcons[t] = bg;
        },
        "", "", el.name);
  }
  double widest = 0;
  for (auto& [k, b] : im.kindIcons)
    if (b) widest = std::max(widest, b->size().w);
  for (auto& [k, b] : im.extensionIcons)
    if (b) widest = std::max(widest, b->size().w);
  auto& column = im.table->columnModel()->column(0);
  column.minWidth = column.maxWidth = widest;
  if (style.changed()) im.model->structureChanged();
}

} // namespace KVPlug::Uix
