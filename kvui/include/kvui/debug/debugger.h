// Debugger ("UI Debugger"): a developer's window onto another frame's component tree. A tree
// view of the components, guide lines across the inspected window along one component's edges
// (show mode: the selected one), picking a component by pointing at it (find mode: the press
// selects it and does not reach the inspected window), and the style report of the selected
// component: which rules of the skin styled each element it reads, and which values were its own
// defaults. It closes with the inspected frame.
#pragma once

#include <kvui/components/frame.h>
#include <kvui/skin/inspect.h>
#include <kvui/widgets/textview.h>
#include <kvui/widgets/tree.h>
#include <kvui/widgets/treemodel.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVUi {

class Button;

class Debugger : public Frame {
public:
  // The inspected tree: node values hold a const Component*.
  class Model : public TreeModel {
  public:
    explicit Model(Frame* inspected) : m_frame(inspected) {}
    Value root() override { return Value(static_cast<const Component*>(m_frame)); }
    Value child(const Value& parent, std::uint64_t index) override;
    std::uint64_t childCount(const Value& parent) override;
    bool isLeaf(const Value& v) override { return childCount(v) == 0; }
    std::uint64_t indexOfChild(const Value& parent, const Value& child) override;
    void setValue(const TreePath&, const Value&) override {}
    bool isEditable(const TreePath&) override { return false; }

  private:
    Frame* m_frame;
  };

  // Remembers expansion per component.
  class Expanded : public TreeStateModel {
  public:
    void setExpanded(const TreePath& path, bool expanded) override;
    bool isExpanded(const TreePath& path) override;

  private:
    std::unordered_map<const Component*, bool> m_expanded;
  };

  // Guide lines across the inspected frame along the highlighted component's edges.
  class Painter : public Frame::OverlayPainter {
  public:
    explicit Painter(Frame* inspected);
    ~Painter() override;
    // Null: none.
    void setComponent(const Component* c);
    const Component* component() const noexcept { return m_component; }
    void paintOverlay(Graphics& g, const Rect& dirty, Frame& frame) override;
    const Pen& pen() const noexcept { return m_pen; }

  private:
    void invalidateGuides(const Rect& r);
    Rect frameRectOf(const Component& c) const;

    Frame* m_frame;
    Pen m_pen;
    const Component* m_component = nullptr;
    Rect m_last;
    bool m_painted = false;
  };

  explicit Debugger(Frame* inspected);
  ~Debugger() override;

  void open();
  static TreePath pathOf(const Component* c);

  Tree& tree() noexcept { return *m_tree; }
  TextView& report() noexcept { return *m_report; }
  Button& findButton() noexcept { return *m_find; }
  Button& showButton() noexcept { return *m_show; }
  Painter& painter() noexcept { return *m_painter; }
  // The report for the tree's selection (empty text without one).
  void rebuildReport();

  // The text and its attribute ranges (byte offsets into the UTF-8 text, attribute 1 to 9).
  struct Styled {
    std::string text;
    struct Range {
      std::size_t begin, end;
      int attribute;
    };
    std::vector<Range> ranges;
  };
  static Styled reportFor(const Component& c, const std::vector<Skin::Details>& records);

private:
  void findMode(bool on);
  void showMode(bool on);
  void selectionChanged();

  Frame* m_inspected;
  std::shared_ptr<Model> m_model;
  std::shared_ptr<Expanded> m_expanded;
  std::unique_ptr<Painter> m_painter;
  Tree* m_tree = nullptr;
  TextView* m_report = nullptr;
  Button* m_find = nullptr;
  Button* m_show = nullptr;
  Event::Registration m_closeRegistration;
  Event::Registration m_findRegistration;
  std::vector<Event::Registration> m_registrations;
  std::vector<CaretFormat::Format> m_attributes;
};

} // namespace KVUi
