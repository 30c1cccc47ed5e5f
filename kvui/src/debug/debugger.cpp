/*
 * Shows the component tree of an inspected frame in a window of its own, with a style report for
 * the selected component and guide lines drawn over the inspected frame. The tree selection links
 * the parts: a press in find mode sets it, and a change of it rebuilds the report and, while show
 * is on, moves the guides. The report is one string plus byte ranges with attribute numbers, which
 * the report view turns into formats. Components are passed on as raw const pointers, so they must
 * stay alive for as long as the tree, its paths or the painter refer to them.
 */
#include <kvui/debug/debugger.h>

#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/splitpane.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <typeinfo>

namespace KVUi {

namespace {

// Tree values must hold exactly a const Component*; a value of another type ends in bad_cast
// instead of a null pointer.
const Component* componentOf(const Value& v) {
  if (const auto* c = v.get<const Component*>()) return *c;
  throw std::bad_cast();
}

// The font by its face, or the system font's face when this system has no such face.
KVLib::Ref<Font> fontFor(const std::string& face, std::uint32_t flags) {
  try {
    return KVLib::makeRef<Font>(face, 12, flags);
  } catch (const std::exception&) {
    // The fallback keeps the size and the flags, so a bold or struck entry stays so in the system
    // face. A failure here passes on to the caller.
    return KVLib::makeRef<Font>(Font::systemFont()->face(), 12, flags);
  }
}

// The report view: styled text by byte ranges, over the first attribute as the base.
class ReportView : public TextView {
public:
  using TextView::TextView;
  // Attribute numbers count from 1: a range with attribute 5 takes attributes[4]. The base format
  // goes over the whole text first, since the ranges are laid on top of it; numbers outside the
  // list are skipped.
  void show(const Debugger::Styled& styled, const std::vector<CaretFormat::Format>& attributes) {
    setText(styled.text);
    if (attributes.empty()) return;
    m_layout.applyFormatBytes(attributes[0], 0, styled.text.size());
    for (const auto& r : styled.ranges)
      if (r.attribute >= 1 && std::size_t(r.attribute) <= attributes.size())
        m_layout.applyFormatBytes(attributes[std::size_t(r.attribute - 1)], r.begin, r.end);
    repaint();
  }
};

} // namespace

Value Debugger::Model::child(const Value& parent, std::uint64_t index) {
  const auto& kids = componentOf(parent)->children();
  if (index >= kids.size()) throw std::out_of_range("invalid vector subscript");
  // The cast to a const pointer is needed: componentOf asks for that very type and would throw on
  // a plain Component*.
  return Value(static_cast<const Component*>(kids[std::size_t(index)].get()));
}

std::uint64_t Debugger::Model::childCount(const Value& parent) { return componentOf(parent)->children().size(); }

std::uint64_t Debugger::Model::indexOfChild(const Value& parent, const Value& child) {
  const std::ptrdiff_t i = componentOf(parent)->indexOf(componentOf(child));
  // A component that is no child of the parent gives the largest 64-bit value, as the return type
  // has no negative numbers.
  return i < 0 ? std::uint64_t(-1) : std::uint64_t(i);
}

void Debugger::Expanded::setExpanded(const TreePath& path, bool expanded) {
  if (!path) return;
  // The state is kept by component and not by path, so a path built anew for the same component
  // finds it again.
  m_expanded[componentOf(path->value())] = expanded;
}

bool Debugger::Expanded::isExpanded(const TreePath& path) {
  if (!path) return false;
  // Looks up with find, so that asking adds no entry; a component never set counts as collapsed.
  auto it = m_expanded.find(componentOf(path->value()));
  return it != m_expanded.end() && it->second;
}

Debugger::Painter::Painter(Frame* inspected)
    : m_frame(inspected), m_pen(KVLib::makeRef<SolidColor>(Color(255, 0, 255)), LineStyle{{1, 1}, 0}, 1.0) {}

Debugger::Painter::~Painter() {
  // The painter is installed on the frame just while a component is set, so clearing the component
  // also takes the frame's pointer to this painter away.
  if (m_component) setComponent(nullptr);
}

Rect Debugger::Painter::frameRectOf(const Component& c) const { return c.rectToRoot(c.bounds()); }

// Two bands cover the four guides: one over the frame's full width, one over its full height, each
// wider by the pen. With a frame of 800 by 600 and r from (100, 50) to (200, 90), they are (0, 49,
// 800, 91) and (99, 0, 201, 600).
void Debugger::Painter::invalidateGuides(const Rect& r) {
  const Rect f = m_frame->bounds();
  const double w = m_pen.width;
  m_frame->invalidate(Rect(f.x1, r.y1 - w, f.x2, r.y2 + w));
  m_frame->invalidate(Rect(r.x1 - w, f.y1, r.x2 + w, f.y2));
}

// Installs or removes the overlay only on the change between none and some component; going from
// one component to another just moves the guides.
void Debugger::Painter::setComponent(const Component* c) {
  const Component* old = std::exchange(m_component, c);
  if (!old && c) m_frame->setOverlayPainter(this);
  if (old && !c) m_frame->setOverlayPainter(nullptr);
  if (c == old) return;
  m_painted = false;
  // Uses the rectangle last painted and not the old component's present one, because the lines on
  // screen stand where they were drawn.
  if (old) invalidateGuides(m_last);
  if (c) invalidateGuides(frameRectOf(*c));
}

void Debugger::Painter::paintOverlay(Graphics& g, const Rect&, Frame& frame) {
  if (!m_component) return;
  // Worked out anew at each paint, so the guides follow a component that has moved. If it did
  // move, the bands around the old place are invalidated to clear the lines left there.
  const Rect r = frameRectOf(*m_component);
  if (m_painted && !(r == m_last)) invalidateGuides(m_last);
  const Rect f = frame.bounds();
  g.setPen(m_pen);
  // Two points make one line, so the eight points are four lines, and drawLines is given the
  // number of lines.
  const Point lines[8] = {{f.x1, r.y1}, {f.x2, r.y1}, {f.x1, r.y2}, {f.x2, r.y2},
                          {r.x1, f.y1}, {r.x1, f.y2}, {r.x2, f.y1}, {r.x2, f.y2}};
  g.drawLines(lines, 4);
  m_last = r;
  m_painted = true;
}

TreePath Debugger::pathOf(const Component* c) {
  if (!c) return {};
  std::vector<Value> chain;
  // Walks up to the topmost ancestor and inserts at the front, so the root comes first: a button
  // in a panel in a frame gives frame, panel, button.
  for (const Component* a = c; a; a = a->parent()) chain.insert(chain.begin(), Value(a));
  return TreePathElem::make(chain);
}

Debugger::Debugger(Frame* inspected)
    : Frame(KVLib::makeRef<StackLayout>(9, 5, Size(5, 5))), m_inspected(inspected),
      m_model(std::make_shared<Model>(inspected)), m_expanded(std::make_shared<Expanded>()),
      m_painter(std::make_unique<Painter>(inspected)) {
  auto toolbar = KVLib::makeRef<Panel>();
  auto find = KVLib::makeRef<Button>(KVLib::Ref<Component>(), 0x1400);
  find->setStyleId("ui-debugger-find");
  auto show = KVLib::makeRef<Button>(KVLib::Ref<Component>(), 0x1400);
  show->setStyleId("ui-debugger-show");
  // The raw pointers are taken before the moves below empty the references; from then on the
  // toolbar keeps the buttons.
  m_find = find.get();
  m_show = show.get();
  toolbar->add(std::move(find));
  toolbar->add(std::move(show));
  toolbar->add(KVLib::makeRef<HSpacer>(100));
  add(std::move(toolbar));

  auto tree = KVLib::makeRef<Tree>(m_model, nullptr, nullptr, m_expanded, 0x4000);
  m_tree = tree.get();
  auto report = KVLib::makeRef<ReportView>(std::string(), 0x10000);
  report->setFocusable(true);
  report->setMouseOverride(true);
  TransferHandler::installClipboardKeys(*report);
  m_report = report.get();
  add(KVLib::makeRef<SplitPane>(
      KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(tree), ScrollPane::VerticalBar | ScrollPane::BarsAsNeeded),
      KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(report),
                                 ScrollPane::VerticalBar | ScrollPane::HorizontalBar | ScrollPane::BarsAsNeeded),
      SplitPane::SideBySide, 0.5));

  const auto black = KVLib::makeRef<SolidColor>(Color(0, 0, 0));
  const auto grey = KVLib::makeRef<SolidColor>(Color(127, 127, 127));
  auto format = [](KVLib::Ref<Font> f, KVLib::Ref<Brush> b) { return KVLib::makeRef<CaretFormat::Impl>(std::move(f), std::move(b)); };
  const std::string mono = "Courier New", symbols = "Wingdings";
  // The order is a contract with reportFor: its attribute numbers are positions in this list plus
  // one, so a format put in the middle would shift the look of those after it.
  m_attributes = {
      format(fontFor(mono, 0), black),
      format(fontFor(mono, Font::Strikethrough), grey),
      format(fontFor(mono, Font::Underline), KVLib::makeRef<SolidColor>(Color::parse("#7B68EE"))),
      format(fontFor(mono, 0), KVLib::makeRef<SolidColor>(Color::parse("#6A5ACD"))),
      format(fontFor(mono, Font::Bold), black),
      format(fontFor(mono, Font::Bold), KVLib::makeRef<SolidColor>(Color::parse("#4682B4"))),
      format(fontFor(mono, 0), KVLib::makeRef<SolidColor>(Color::parse("#FA8072"))),
      format(fontFor(symbols, 0), black),
      format(fontFor(symbols, 0), grey),
  };

  if (m_inspected)
    m_registrations.push_back(m_inspected->addListener(Tags::skinAdded, [this](const FrameEvent&) {
      auto& sel = *m_tree->treeSelection();
      // The lead is read before the clear would lose it. Clearing and setting it again makes the
      // selection change, and its listener then rebuilds the report with the new skin.
      const TreePath lead = sel.leadSelectionPath();
      sel.clearSelection();
      sel.setSelectionPath(lead, ListSelectionModel::Replace);
    }));
  m_registrations.push_back(m_find->addActionListener([this] { findMode(m_find->isSelected()); }));
  m_registrations.push_back(m_show->addActionListener([this] { showMode(m_show->isSelected()); }));
  m_registrations.push_back(m_tree->treeSelection()->addListener([this](const TreeSelectionEvent&) { selectionChanged(); }));
}

Debugger::~Debugger() {
  // The listeners capture this, so they go before the state they use. The painter goes last and
  // takes its overlay off the inspected frame.
  m_registrations.clear();
  m_findRegistration = {};
  m_closeRegistration = {};
  m_painter.reset();
}

void Debugger::open() {
  m_closeRegistration = {};
  // Ties this window to the inspected frame: when that one closes, this one closes too.
  if (m_inspected) m_closeRegistration = m_inspected->addListener(Tags::frameClosed, [this](const FrameEvent&) { close(); });
  setTitle("UI Debugger");
  Frame::open(Rect(0, 0, 800, 800), 0, 271, 2);
}

void Debugger::selectionChanged() {
  // The guides follow the selection only while show is on; the report is rebuilt either way.
  if (m_show->isSelected()) {
    const TreePath lead = m_tree->treeSelection()->leadSelectionPath();
    m_painter->setComponent(lead ? componentOf(lead->value()) : nullptr);
  }
  rebuildReport();
}

void Debugger::showMode(bool on) {
  if (!on) {
    m_painter->setComponent(nullptr);
    return;
  }
  // Selections made while show was off did not reach the painter, so the present one is fetched
  // here.
  const TreePath lead = m_tree->treeSelection()->leadSelectionPath();
  m_painter->setComponent(lead ? componentOf(lead->value()) : nullptr);
}

void Debugger::findMode(bool on) {
  // Dropped in both directions, so turning find on twice leaves one listener.
  m_findRegistration = {};
  if (!on || !m_inspected) return;
  m_findRegistration = m_inspected->mouseFilter().addListener([this](const MouseEvent& e) {
    if (e.tag == MouseEvent::Exited) {
      m_painter->setComponent(nullptr);
      return;
    }
    if (e.tag != MouseEvent::Moved && e.tag != MouseEvent::Pressed) return;
    const Component* target = m_inspected->deepestAt(e.point);
    // The frame itself counts as no target: the guides go away and the path below stays empty.
    if (target == m_inspected) target = nullptr;
    m_painter->setComponent(target);
    const TreePath path = pathOf(target);
    if (path) {
      // The parent is opened so that the target has a row to scroll to and mark; a root has no
      // parent and is opened itself.
      m_tree->expandPath(path->parent() ? path->parent() : path);
      m_tree->scrollPathToVisible(path);
      m_tree->setMarkedRow(path);
    }
    if (e.tag != MouseEvent::Pressed) return;
    // With show off the guides were just a preview for find mode. With show on they stay, and the
    // selection below sets the same component.
    if (!m_show->isSelected()) m_painter->setComponent(nullptr);
    if (path) m_tree->selectPath(path, ListSelectionModel::Replace);
    e.handled = true;
    m_find->setSelected(false);
    // The press ends find mode; the registration goes once this delivery is over.
    KVLib::Ref<Debugger> keep(this);
    // Find may have been turned on again before this runs, and the new registration must then
    // stay. The kept reference holds the debugger alive until the call.
    invokeLater([this, keep] { if (!m_find->isSelected()) m_findRegistration = {}; });
  });
}

// Appends text and notes ranges as it goes, in bytes and not characters, to suit applyFormatBytes.
// Only the first record gets the lines with the component's states.
Debugger::Styled Debugger::reportFor(const Component& c, const std::vector<Skin::Details>& records) {
  Styled out;
  std::string& s = out.text;
  // Attribute 0 adds no range and leaves the base format. With 10 bytes in the text, a two-byte
  // sign put with attribute 8 gives the range 10 to 12.
  auto put = [&](const std::string& text, int attribute = 0) {
    const std::size_t at = s.size();
    s += text;
    if (attribute) out.ranges.push_back({at, s.size(), attribute});
  };
  static const boost::regex property(R"((\w+):)");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Skin::Details& r = records[i];
    if (i > 0) {
      put("\n\n");
      put("\xC3\x98", 8);  // Ø
    }
    put(r.selector, 5);
    put("\n");
    if (i == 0) {
      put("\n");
      const std::pair<const char*, bool> states[] = {
          {"enabled", c.isEnabled()}, {"mouseEnabled", c.acceptsMouse()}, {"visible", c.isVisible()}};
      for (const auto& [name, on] : states) {
        if (on) {
          put("\xC3\xBE", 8);  // þ
          put(std::string(" ") + name);
        } else {
          put("\xC3\xBD", 9);  // ý
          put(" ");
          put(name, 2);
        }
        put("\n");
      }
    }
    for (const Skin::RuleDetails& m : r.rules) {
      put("\n\n");
      put(m.source + ":" + std::to_string(m.line), 3);
      put("\n\n");
      // Where the rule's text begins in the report; positions found within the rule are shifted by
      // it.
      const std::size_t base = s.size();
      put(m.text + "\n");
      if (!m.selector.empty()) {
        const auto at = m.text.find(m.selector);
        if (at != std::string::npos) out.ranges.push_back({base + at, base + at + m.selector.size(), 6});
      }
      // A copy, since names are crossed off as they are met. With "color" in the set, "a {color:
      // red; color: blue}" gives the first name attribute 7 and the second 4.
      std::unordered_set<std::string> used = m.properties;
      // Scanning starts behind the brace, or the "button:" of a selector such as "button:over"
      // would pass for a property.
      const auto brace = m.text.find('{');
      const std::size_t from = brace == std::string::npos ? 0 : brace + 1;
      for (boost::sregex_iterator it(m.text.begin() + std::ptrdiff_t(from), m.text.end(), property), end; it != end; ++it) {
        const auto& g = (*it)[1];
        // For base 40 and "a {color: red}" the brace is at 2 and from is 3, so the name covers 43
        // to 48.
        const std::size_t b = base + from + std::size_t(g.first - (m.text.begin() + std::ptrdiff_t(from)));
        const std::string name = g.str();
        const bool took = used.erase(name) > 0;
        out.ranges.push_back({b, b + name.size(), took ? 7 : 4});
      }
    }
    if (!r.defaults.empty()) {
      put("\n");
      put("<component defaults>", 3);
      put("\n");
      std::vector<std::uint8_t> states;
      for (const auto& [state, values] : r.defaults) states.push_back(state);
      // Sorted for a steady order, which puts state 0, the plain "*", first.
      std::sort(states.begin(), states.end());
      for (std::uint8_t state : states) {
        const auto& values = r.defaults.at(state);
        put("\n");
        put("*", 6);
        if (state) {
          static const char* const names[] = {"over", "active", "first-child", "last-child", "bidirectional", "horizontal", "vertical"};
          std::string t;
          // The state is a set of bits, one for each name: 5 is bits 0 and 2 and gives
          // ":over:first-child".
          for (int b = 0; b < 7; ++b)
            if (state & (1 << b)) t += std::string(":") + names[b];
          put(t, 6);
        }
        put(" {\n");
        std::vector<std::string> order;
        // A name may hold several values, so it is listed once here and its values are gathered
        // below: "a" with 1 and 2 prints as "a: 1 2;".
        for (const auto& [name, value] : values)
          if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        // The defaults come unordered: by name, so the report reads the same each time.
        std::sort(order.begin(), order.end());
        for (const auto& name : order) {
          put("   " + name, 7);
          put(":", 4);
          auto [b, e] = values.equal_range(name);
          std::vector<std::string> vs;
          for (auto it = b; it != e; ++it) vs.push_back(it->second);
          for (const auto& v : vs) put(" " + v, 4);
          put(";\n");
        }
        put("}\n");
      }
    }
  }
  return out;
}

void Debugger::rebuildReport() {
  auto& sel = *m_tree->treeSelection();
  if (sel.isSelectionEmpty()) {
    m_report->setText("");
    return;
  }
  const TreePath lead = sel.leadSelectionPath();
  const Component* c = componentOf(lead->value());
  Frame* f = c->frame();
  KVLib::Ref<Skin> skin = f ? f->skin() : KVLib::Ref<Skin>();
  // A frame without a skin of its own is styled by the built-in look.
  if (!skin && f) skin = LookAndFeel::skin();
  if (!skin) return;
  const Styled styled = reportFor(*c, skin->details(const_cast<Component&>(*c)));
  // The cast holds because the constructor makes m_report as a ReportView.
  static_cast<ReportView&>(*m_report).show(styled, m_attributes);
  m_report->forceRecomputeTree(false);
}

} // namespace KVUi
