// TabbedPane: one page at a time under a bar of tab buttons (an exclusive group) on one side; the
// selected tab is the tab model's lead index, so code selects tabs through the model and hears of
// every change. The pane lays out bar and pages and paints each tab as one outline around the page
// frame that bulges over the tab's button, the selected one last. With scrolling tabs the header
// sits in a view port between two repeating arrow buttons. UI thread only.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/models/listmodel.h>
#include <kvui/models/styleflags.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/viewport.h>

#include <memory>
#include <utility>
#include <vector>

namespace KVUi {

class TabbedPane : public Component, public Event::Source<Event::Object<Component>>, public UseStyleFlags {
public:
  enum : std::uint32_t { Left = 0x8, Right = 0x10, Top = 0x20, Bottom = 0x40, Placement = 0x78, Scrolling = 0x200000 };

  // "invalid style" (std::invalid_argument) for a bar on no side or on several.
  TabbedPane(KVLib::Ref<Panel> header, std::shared_ptr<ListSelectionModel> tabs, std::uint32_t flags);
  TabbedPane(KVLib::Ref<Panel> header, std::uint32_t flags) : TabbedPane(std::move(header), nullptr, flags) {}
  ~TabbedPane() override;

  // index is clamped to the tab count; a tab inserted before the selected one keeps that page
  // selected.
  Component* addTab(KVLib::Ref<Component> page, KVLib::Ref<Component> tab, std::uint64_t index);
  Component* addTab(KVLib::Ref<Component> page, const std::string& title, KVLib::Ref<Background> icon, std::uint64_t index);
  // "Not a tab component" when no tab has the page.
  void removeTab(Component* page);
  void removeTabAt(std::uint64_t index);
  void removeAllTabs();
  std::uint64_t tabCount() const noexcept { return m_tabs.size(); }
  // "invalid vector subscript" past the tabs.
  KVLib::Ref<Component> page(std::uint64_t index) const;
  KVLib::Ref<Button> tabButton(std::uint64_t index) const;
  std::vector<KVLib::Ref<Component>> pages() const;
  // The tab of a page, of a button or of a button's child; -1 when none.
  std::uint64_t indexOf(const Component* c) const;
  const KVLib::Ref<Component>& tabBar() const noexcept { return m_tabBar; }
  const KVLib::Ref<Panel>& header() const noexcept { return m_header; }
  ViewPort* viewPort() const noexcept { return m_viewPort; }

  std::uint64_t selectedIndex() const { return m_model->lead(); }
  void setSelectedIndex(std::uint64_t index) { m_model->select(index, ListSelectionModel::Replace); }
  void selectTab(Component* page);
  const std::shared_ptr<ListSelectionModel>& selectionModel() const noexcept { return m_model; }
  void scrollTabs(bool forward);
  const Rect& frameRect() const noexcept { return m_frame; }

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Fewer than 8 bytes throw std::ios_base::failure "eof".
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void paintComponent(Graphics& g) override;
  void doPack() override;
  void notify(const Event::Object<Component>& e) override;
  void applyStyle(const Style& style) override;

protected:
  virtual void selectionChanged();
  void repaintTab(Button& b);
  void paintTab(Graphics& g, std::uint64_t tab, std::uint8_t state, bool selected, const Rect& strip, Point offset);

private:
  struct Tab {
    KVLib::Ref<Component> page;
    KVLib::Ref<Button> button;
    std::vector<Event::Registration> registrations;
  };
  std::uint32_t placement() const noexcept { return m_styleFlagSet & Placement; }
  bool horizontalBar() const noexcept { return (m_styleFlagSet & (Top | Bottom)) != 0; }
  KVLib::Ref<Layout> barLayout() const;

  std::shared_ptr<ListSelectionModel> m_model;
  Event::Registration m_modelReg;
  KVLib::Ref<Panel> m_header;
  KVLib::Ref<Component> m_tabBar;
  KVLib::Ref<Component> m_spacer;
  KVLib::Ref<ButtonGroup> m_group;
  std::vector<Tab> m_tabs;
  KVLib::Ref<Background> m_tabBackground;
  Rect m_frame;
  Point m_inset;
  double m_spacing = 0;
  bool m_switching = false;
  ViewPort* m_viewPort = nullptr;
  std::vector<Event::Registration> m_barRegs;
};

} // namespace KVUi
