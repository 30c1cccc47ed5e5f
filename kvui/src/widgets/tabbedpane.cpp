/*
 * Shows one page at a time from a list of pages and draws a strip of toggle buttons along one side
 * of them. The selection model's lead decides what is shown: a press on a tab, an insertion or a
 * removal writes to the model, whose listener runs selectionChanged to check the button and flip
 * page visibility. Layout puts the strip and the pages next to each other and leaves the page
 * border in m_frame, which painting and repainting then share. The tab buttons draw no shape of
 * their own; the pane joins each tab and the border into one outline and paints the selected tab
 * last.
 */
#include <kvui/widgets/tabbedpane.h>

#include <kvui/components/transferhandler.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>
#include <kvui/graphics/shapes.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>

#include <algorithm>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace KVUi {

namespace {

// A toggle button that leaves its shape to the pane.
class TabButton : public Button {
public:
  TabButton(KVLib::Ref<Component> content, std::uint8_t stretch)
      : Button(std::move(content), StyleFlags::Toggle), m_stretch(stretch) {}
  std::uint8_t stretch() override { return m_stretch; }
  void paintComponent(Graphics&) override {}

private:
  // Set by addTab: 1 when the bar runs down the left or right side, 0 when it runs along the top
  // or bottom.
  std::uint8_t m_stretch;
};

// Shared by removeTab and selectTab for a page that is not in m_tabs, and by a tab's press
// listener when its page is no longer listed.
[[noreturn]] void notATab() { throw std::invalid_argument("Not a tab component"); }

// Takes a rectangle in from's own coordinates to those of `to` by one rectToParent per level,
// stopping before `to` itself. With from equal to `to` the rectangle comes back unchanged; if `to`
// is not an ancestor, the climb ends at the root.
Rect upTo(const Component* from, const Component* to, Rect r) {
  for (const Component* c = from; c && c != to; c = c->parent()) r = c->rectToParent(r);
  return r;
}

} // namespace

// Throws when no side is set, so the constructor builds its own header only for a nonzero
// placement. Scrolling also asks for this layout and therefore needs a side.
KVLib::Ref<Layout> TabbedPane::barLayout() const {
  switch (placement()) {
  case Left:
  case Right: return KVLib::makeRef<StackLayout>(9, 5.0, Size(5, 5));
  case Top:
  case Bottom: return KVLib::makeRef<FlowLayout>(9, 5.0, Size(5, 5));
  default: throw std::invalid_argument("invalid style");
  }
}

// Builds the bar from the inside out: the spacer in the header, and with Scrolling the header in a
// view port between two scroll buttons. Without Scrolling the header itself is the bar. With
// neither a header nor a side, m_tabBar stays null and addTab relies on buttons the caller owns.
TabbedPane::TabbedPane(KVLib::Ref<Panel> header, std::shared_ptr<ListSelectionModel> tabs, std::uint32_t flags)
    : Component(0), UseStyleFlags(flags), m_model(tabs ? std::move(tabs) : makeListSelection()),
      m_group(KVLib::makeRef<ButtonGroup>()) {
  m_modelReg = m_model->addListener([this](const ListSelectionEvent&) { selectionChanged(); });
  setStyleType("tabbedpane");
  addStyleClass("ui-tabs");
  const std::uint8_t stretchBits = horizontalBar() ? 1 : 2;
  if (!header && placement() != 0) header = KVLib::makeRef<Panel>(barLayout(), stretchBits);
  if (header) {
    header->addStyleClass("ui-tabs-header");
    header->setStyleFlags(horizontalBar() ? 0x20 : 0x40);
    // Marks the end of the tabs: addTab inserts in front of the tab that follows, or in front of
    // this spacer when appending.
    m_spacer = header->add(KVLib::makeRef<Spacer>(stretchBits, 256));
    m_header = header;
  }
  if (m_header && (flags & Scrolling)) {
    auto port = KVLib::makeRef<ViewPort>(KVLib::Ref<Component>(m_header), stretchBits);
    m_viewPort = port.get();
    auto scroller = KVLib::makeRef<Panel>(barLayout(), stretchBits);
    // The pane paints the outlines, so scrolling the buttons alone would leave old outlines on
    // screen. The area is grown by the spacing to cover the seam between bar and page border.
    m_barRegs.push_back(port->addListener([this](const Event::Object<Component>& e) {
      if (e.tag == Tags::viewportOffset && m_tabBar) repaintRect(rectToParent(m_tabBar->bounds().grown(m_spacing)));
    }));
    // The wheel moves by one tab and is marked handled even when there is no further tab to
    // reveal.
    m_barRegs.push_back(port->mouseWheelEvents().addListener([this](const MouseWheelEvent& e) {
      scrollTabs(e.delta > 0);
      e.handled = true;
    }));
    const std::uint32_t buttonFlags = horizontalBar() ? 0x201002 : 0x201001;
    auto left = KVLib::makeRef<Button>(KVLib::Ref<Component>(), buttonFlags);
    left->addStyleClass("button-left");
    m_barRegs.push_back(left->addActionListener([this] { scrollTabs(false); }));
    auto right = KVLib::makeRef<Button>(KVLib::Ref<Component>(), buttonFlags);
    right->addStyleClass("button-right");
    m_barRegs.push_back(right->addActionListener([this] { scrollTabs(true); }));
    scroller->add(std::move(left));
    // Has to come before the move below, which leaves port empty. The order of the three add calls
    // is the order of the parts in the bar.
    port->setWeightAdjust(100);
    scroller->add(std::move(port));
    scroller->add(std::move(right));
    scroller->addStyleClass("ui-tabs-scroller");
    m_tabBar = std::move(scroller);
  } else {
    m_tabBar = m_header;
  }
  // The bar goes in before any page and so is the first child, which is where doPack and
  // paintComponent look for it.
  if (m_tabBar) Component::add(KVLib::Ref<Component>(m_tabBar));
}

// The listeners capture this, so they are unhooked before the tabs they work on are destroyed.
TabbedPane::~TabbedPane() {
  m_modelReg = {};
  m_barRegs.clear();
  m_tabs.clear();
}

Component* TabbedPane::addTab(KVLib::Ref<Component> page, const std::string& title, KVLib::Ref<Background> icon,
                              std::uint64_t index) {
  return addTab(std::move(page), KVLib::makeRef<Label>(title, std::move(icon), 0, 0x1), index);
}

// An index past the end appends. The button is wired first, then the entry goes into m_tabs and
// the page becomes a child, and the selection is touched last, so that selectionChanged finds the
// complete list.
Component* TabbedPane::addTab(KVLib::Ref<Component> page, KVLib::Ref<Component> tab, std::uint64_t index) {
  // A drag over a tab selects it and is refused there, so that the drop can land on its page.
  class TabTransferHandler : public TransferHandler {
  public:
    Transfer canImport(TransferSupport& support) override {
      if (auto* b = dynamic_cast<Button*>(support.component)) b->setSelected(true);
      return Transfer::None;
    }
  };
  // The handler keeps no state, so one instance serves the tabs of all panes.
  static const KVLib::Ref<TransferHandler> tabHandler = KVLib::makeRef<TabTransferHandler>();
  index = std::min<std::uint64_t>(index, m_tabs.size());
  Tab entry;
  entry.page = page;
  // With a header, the given component becomes the content of a new TabButton. Without one it must
  // be a Button itself; otherwise the entry has no button and its page can be reached only through
  // the selection.
  if (m_header) {
    auto b = KVLib::makeRef<TabButton>(std::move(tab), (m_styleFlagSet & (Left | Right)) ? 1 : 0);
    b->addStyleClass("ui-tab-button");
    Component* before = index < m_tabs.size() && m_tabs[index].button ? m_tabs[index].button.get() : m_spacer.get();
    m_header->addBefore(KVLib::Ref<Component>(b), before, true);
    entry.button = std::move(b);
  } else if (auto* b = dynamic_cast<Button*>(tab.get())) {
    entry.button = KVLib::Ref<Button>(b);
  }
  if (Button* b = entry.button.get()) {
    // Pressing a tab leaves the keyboard focus where it is.
    b->setFocusable(false);
    // A handler the button already carries is kept and placed ahead of the tab handler in the
    // chain.
    if (KVLib::Ref<TransferHandler> own{b->transferHandler()})
      b->setTransferHandler(KVLib::makeRef<ChainedTransferHandler>(std::vector<KVLib::Ref<TransferHandler>>{own, tabHandler}));
    else
      b->setTransferHandler(tabHandler);
    Component* p = page.get();
    // Remembers the page and not its index, because later insertions and removals shift the index.
    // indexOf also matches buttons and their contents, hence the second comparison with the page.
    entry.registrations.push_back(b->addActionListener([this, p] {
      const std::uint64_t i = indexOf(p);
      if (i == NoRow || m_tabs[i].page.get() != p) notATab();
      m_model->select(i, ListSelectionModel::Replace);
    }));
    entry.registrations.push_back(b->mouseEvents().addListener([this, b](const MouseEvent& e) {
      if (e.tag == MouseEvent::Entered || e.tag == MouseEvent::Exited) repaintTab(*b);
    }));
    entry.registrations.push_back(b->model()->addChangeListener([this, b](const ValueModelEvent&) { repaintTab(*b); }));
    b->setGroup(m_group);
  }
  // Inserting before the selected tab moves the selection with its page.
  const std::uint64_t lead = m_model->lead();
  m_tabs.insert(m_tabs.begin() + std::ptrdiff_t(index), std::move(entry));
  // With lead 2, inserting at 1 or at 2 pushes the selected page to 3, so lead + 1 is selected
  // below. Inserting at 3 leaves it where it is. The first tab is no shift, whatever the model
  // held before.
  const bool shift = lead != NoRow && index <= lead && m_tabs.size() > 1;
  // True only for the first tab on a model whose lead is already 0, where the select(0) below may
  // change nothing and so show nothing.
  page->setVisible(!shift && index == lead);
  Component* added = Component::add(std::move(page));
  if (m_tabs.size() == 1) m_model->select(0, ListSelectionModel::Replace);
  else if (shift) m_model->select(lead + 1, ListSelectionModel::Replace);
  return added;
}

// The model holds an index, so it must be corrected after the list shrinks. With lead 2, removing
// tab 0 selects 1, the same page as before; removing tab 2 of three selects 1, the new last one.
void TabbedPane::removeTab(Component* p) {
  std::uint64_t r = NoRow;
  for (std::uint64_t i = 0; i < m_tabs.size(); ++i)
    if (m_tabs[i].page.get() == p) {
      r = i;
      break;
    }
  if (r == NoRow) notATab();
  // Moved out of the list so that the page and button stay alive until they have been detached
  // from their parents.
  Tab gone = std::move(m_tabs[r]);
  m_tabs.erase(m_tabs.begin() + std::ptrdiff_t(r));
  gone.registrations.clear();
  if (m_header && gone.button && m_header->isChild(gone.button.get())) m_header->remove(gone.button.get(), true);
  std::uint64_t s = m_model->lead();
  Component::remove(gone.page.get(), true);
  if (r < s) --s;
  const std::uint64_t n = m_tabs.size();
  const std::uint64_t next = s < n ? s : n - 1;  // -1 when no tab is left
  m_model->select(next, ListSelectionModel::Replace);
  // The index may be the same while the page behind it is not: removing tab 1 of three while it is
  // selected gives next = 1 again. The model need not report that, so the pages are switched by
  // hand.
  if (next == r) selectionChanged();
}

void TabbedPane::removeTabAt(std::uint64_t index) {
  if (index < m_tabs.size()) removeTab(m_tabs[index].page.get());
}

// The list is emptied before the model is cleared, so the listener finds no tabs to touch.
// removeAll takes the bar out as well, and it is put back as the first child for the next addTab.
void TabbedPane::removeAllTabs() {
  for (auto& t : m_tabs) {
    t.registrations.clear();
    if (m_header && t.button && m_header->isChild(t.button.get())) m_header->remove(t.button.get(), true);
  }
  Component::removeAll();
  m_tabs.clear();
  m_model->clear();
  if (m_tabBar) Component::add(KVLib::Ref<Component>(m_tabBar));
}

KVLib::Ref<Component> TabbedPane::page(std::uint64_t index) const {
  if (index >= m_tabs.size()) throw std::out_of_range("invalid vector subscript");
  return m_tabs[index].page;
}

// The result is null for a tab that was added without a header and whose tab component was not a
// Button.
KVLib::Ref<Button> TabbedPane::tabButton(std::uint64_t index) const {
  if (index >= m_tabs.size()) throw std::out_of_range("invalid vector subscript");
  return m_tabs[index].button;
}

std::vector<KVLib::Ref<Component>> TabbedPane::pages() const {
  std::vector<KVLib::Ref<Component>> out;
  for (auto& t : m_tabs) out.push_back(t.page);
  return out;
}

// Matches a page, its button, or a component directly inside the button; anything nested deeper is
// not found. The test of b keeps a component without a parent from matching a tab without a
// button.
std::uint64_t TabbedPane::indexOf(const Component* c) const {
  if (!c) return NoRow;
  for (std::uint64_t i = 0; i < m_tabs.size(); ++i) {
    const Component* b = m_tabs[i].button.get();
    if (m_tabs[i].page.get() == c || (b && (b == c || b == c->parent()))) return i;
  }
  return NoRow;
}

void TabbedPane::selectTab(Component* p) {
  for (std::uint64_t i = 0; i < m_tabs.size(); ++i)
    if (m_tabs[i].page.get() == p) return setSelectedIndex(i);
  notATab();
}

// A lead outside the list, such as NoRow, checks no button and hides all pages.
void TabbedPane::selectionChanged() {
  const std::uint64_t i = m_model->lead();
  if (i < m_tabs.size()) {
    // Saved and put back, not cleared, so that a nested call started by setSelected leaves the
    // outer call's flag standing.
    const bool was = m_switching;
    m_switching = true;
    if (Button* b = m_tabs[i].button.get()) {
      b->setSelected(true);
      if (m_styleFlagSet & Scrolling) b->scrollIntoView();
    }
    m_switching = was;
  }
  for (std::uint64_t j = 0; j < m_tabs.size(); ++j) m_tabs[j].page->setVisible(j == i);
}

// Brings in the neighbour of the outermost tab that is wholly visible. If tabs 1 to 3 of five fit,
// forward reveals 4 and backward reveals 0. Nothing moves when no tab is wholly visible or there
// is no neighbour.
void TabbedPane::scrollTabs(bool forward) {
  if (!m_header) return;
  const Rect v = m_header->rectFromParent(m_header->visibleRect());
  auto visible = [&](std::uint64_t i) {
    const Button* b = m_tabs[i].button.get();
    if (!b) return false;
    const Rect& r = b->bounds();
    return r.x1 <= r.x2 && r.y1 <= r.y2 && r.x1 >= v.x1 && r.x2 <= v.x2 && r.y1 >= v.y1 && r.y2 <= v.y2;
  };
  const std::uint64_t n = m_tabs.size();
  if (n == 0) return;
  if (forward) {
    std::uint64_t last = NoRow;
    for (std::uint64_t i = n; i-- > 0;)
      if (visible(i)) {
        last = i;
        break;
      }
    if (last == NoRow || last + 1 >= n || !m_tabs[last + 1].button) return;
    Button& next = *m_tabs[last + 1].button;
    next.scrollRectToVisible(next.bounds());
  } else {
    std::uint64_t first = NoRow;
    for (std::uint64_t i = 0; i < n; ++i)
      if (visible(i)) {
        first = i;
        break;
      }
    if (first == NoRow || first == 0 || !m_tabs[first - 1].button) return;
    Button& prev = *m_tabs[first - 1].button;
    prev.scrollRectToVisible(prev.bounds());
  }
}

void TabbedPane::repaintTab(Button& b) {
  if (!isAncestorOf(this, &b)) return;
  Rect r = upTo(&b, this, b.bounds());
  r = rectFromParent(r);  // into the pane's coordinates
  // The side facing the page is moved past the border by the spacing, because tab and border are
  // one outline and the seam changes with the tab.
  switch (placement()) {
  case Left: r.x2 = m_frame.x1 + m_spacing; break;
  case Right: r.x1 = m_frame.x2 - m_spacing; break;
  case Top: r.y2 = m_frame.y1 + m_spacing; break;
  case Bottom: r.y1 = m_frame.y2 - m_spacing; break;
  default: break;
  }
  repaintRect(rectToParent(r));
}

// For a top bar 30 high in a 300 by 200 pane, with an inset of 4 and a spacing of 5, the bar spans
// y 4 to 34, m_frame starts at y 34, and the pages cover 8 to 292 across and 43 to 192 down.
void TabbedPane::doPack() {
  const Size s = bounds().size();
  const Rect content(m_inset.x, m_inset.y, s.w - m_inset.x, s.h - m_inset.y);
  m_frame = content;
  Rect bar = content, pages = content;
  Component* first = firstChild();
  const Size b = first && first == m_tabBar.get() ? first->minimalSize() : Size();
  switch (placement()) {
  case Left: bar.x2 = content.x1 + b.w, m_frame.x1 = bar.x2, pages.x1 = bar.x2 + m_spacing; break;
  case Right: bar.x1 = content.x2 - b.w, m_frame.x2 = bar.x1, pages.x2 = bar.x1 - m_spacing; break;
  case Top: bar.y2 = content.y1 + b.h, m_frame.y1 = bar.y2, pages.y1 = bar.y2 + m_spacing; break;
  case Bottom: bar.y1 = content.y2 - b.h, m_frame.y2 = bar.y1, pages.y2 = bar.y1 - m_spacing; break;
  default: break;
  }
  if (m_tabBar) m_tabBar->setBounds(bar);
  pages = Rect(pages.x1 + m_inset.x, pages.y1 + m_inset.y, pages.x2 - m_inset.x, pages.y2 - m_inset.y);
  // Hidden pages get their bounds too, so switching tabs needs no new layout.
  for (auto& t : m_tabs) t.page->setBounds(pages);
}

// Takes the largest width and height over all pages, hidden ones included, so the minimal size
// does not change with the selection.
Size TabbedPane::computeMinimalSize() {
  Size p;
  for (auto& t : m_tabs) {
    const Size m = t.page->minimalSize();
    p.w = std::max(p.w, m.w), p.h = std::max(p.h, m.h);
  }
  p.w += 2 * m_inset.x, p.h += 2 * m_inset.y;
  const Size b = m_tabBar ? m_tabBar->minimalSize() : Size();
  switch (placement()) {
  case Left:
  case Right: return {p.w + b.w + m_spacing, std::max(p.h, b.h)};
  case Top:
  case Bottom: return {std::max(p.w, b.w), p.h + b.h + m_spacing};
  default: return p;
  }
}

std::uint8_t TabbedPane::stretch() {
  std::uint8_t s = 0;
  for (auto& t : m_tabs) s |= t.page->stretch();
  return s;
}

// Traces the border clockwise from its top left corner and detours around the tab on the bar's
// side, so no line separates the two. State 2, passed for the selected tab, insets the outer edge
// by 1 instead of 2, which makes that tab stand out, and skips the test against the strip.
void TabbedPane::paintTab(Graphics& g, std::uint64_t tab, std::uint8_t state, bool selected, const Rect& strip,
                          Point offset) {
  Button* b = m_tabs[tab].button.get();
  if (!b || !m_tabBackground) return;
  const Rect t = b->bounds().translated(offset);
  double m = 1;
  if (state != 2) {
    if (t.x1 > strip.x2 || t.x2 < strip.x1 || t.y1 > strip.y2 || t.y2 < strip.y1) return;
    m = 2;
  }
  const Rect& f = m_frame;
  Path path;
  path.moveTo(f.topLeft());
  const std::uint32_t fl = m_styleFlagSet;
  if (fl & Top) path.lineTo({t.x1, f.y1}).lineTo({t.x1, t.y1 + m}).lineTo({t.x2, t.y1 + m}).lineTo({t.x2, f.y1});
  path.lineTo(f.topRight());
  if (fl & Right) path.lineTo({f.x2, t.y1}).lineTo({t.x2 - m, t.y1}).lineTo({t.x2 - m, t.y2}).lineTo({f.x2, t.y2});
  path.lineTo(f.bottomRight());
  if (fl & Bottom) path.lineTo({t.x2, f.y2}).lineTo({t.x2, t.y2 - m}).lineTo({t.x1, t.y2 - m}).lineTo({t.x1, f.y2});
  path.lineTo(f.bottomLeft());
  if (fl & Left) path.lineTo({f.x1, t.y2}).lineTo({t.x1 + m, t.y2}).lineTo({t.x1 + m, t.y1}).lineTo({f.x1, t.y1});
  path.closeFigure();
  if (state != 2) state = b->paintState();
  // Painted once clipped to the strip and once clipped to the border, so a selected tab that is
  // partly scrolled away is cut off at the strip while the page border stays whole.
  if ((fl & Scrolling) && selected) {
    {
      Graphics::ClipScope clip(g, strip);
      m_tabBackground->paintPath(g, path, 0, state);
    }
    Graphics::ClipScope clip(g, f);
    m_tabBackground->paintPath(g, path, 0, state);
  } else {
    m_tabBackground->paintPath(g, path, 0, state);
  }
}

void TabbedPane::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  if (m_tabs.empty() || !m_header) return;
  Graphics::TransformScope local(g, Matrix::translation(bounds().x1, bounds().y1));
  Rect strip = firstChild() ? firstChild()->bounds() : Rect();
  if (m_viewPort) strip = upTo(m_viewPort, this, m_viewPort->bounds());
  // Laid out outermost first, so that the buttons' bounds are current.
  std::vector<Component*> chain;
  for (Component* c = m_header.get(); c && c != this; c = c->parent()) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->pack();
  const Rect h = upTo(m_header->parent(), this, m_header->bounds());
  const Point offset = h.topLeft();
  const std::uint64_t s = m_model->lead();
  {
    // Each of these paths contains the whole page border; the clip keeps them from painting it.
    // Going from the last tab to the first lets earlier tabs overlap later ones.
    Graphics::ClipScope clip(g, strip);
    for (std::uint64_t i = m_tabs.size(); i-- > 0;)
      if (i != s) paintTab(g, i, m_tabs[i].button ? m_tabs[i].button->paintState() : 0, false, strip, offset);
  }
  if (s < m_tabs.size()) paintTab(g, s, 2, true, strip, offset);
}

void TabbedPane::notify(const Event::Object<Component>& e) {
  if (m_switching && e.tag == Tags::recompute && e.source && e.source->parent() == this)
    repaintRect(rectToParent(m_frame));
  Component::notify(e);
}

void TabbedPane::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.inset(m_inset, m_inset);
  style.spacing(m_spacing, m_spacing);
  // Starts as the present background, which therefore stays if the style has no ui-tab element and
  // the callback does not run.
  KVLib::Ref<Background> bg = m_tabBackground;
  style.element([&](const Style& s) { s.background(bg, m_tabBackground); }, "", "", "ui-tab");
  m_tabBackground = bg;
}

// Stores the lead as eight bytes, lowest first: lead 2 becomes 2 followed by seven zeros.
std::optional<std::vector<std::uint8_t>> TabbedPane::saveState() {
  const std::uint64_t lead = m_model->lead();
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(lead >> (8 * i)));
  return out;
}

// Bytes after the eighth are ignored and a shorter state throws. The tabs should be there already,
// since adding the first tab to an empty pane selects index 0 over whatever was restored.
void TabbedPane::restoreState(const std::vector<std::uint8_t>& state) {
  if (state.size() < 8) throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(state[std::size_t(i)]) << (8 * i);
  m_model->select(v, ListSelectionModel::Replace);
}

} // namespace KVUi
