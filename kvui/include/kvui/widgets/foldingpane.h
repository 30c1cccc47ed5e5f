// FoldingPane: a content beside or below a header strip whose toggle button folds the content
// away and back. Only armed changes of the toggle model (the button's, or a restored state) fold;
// the open state is saved as one byte.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/models/buttonmodel.h>
#include <kvui/widgets/button.h>

#include <memory>
#include <string>

namespace KVUi {

class FoldingPane : public Component, public UseStyleFlags {
public:
  enum : std::uint32_t { Left = 0x8, Right = 0x10, Top = 0x20, Bottom = 0x40 };

  FoldingPane(KVLib::Ref<Component> content, const std::string& title, std::uint32_t flags);
  ~FoldingPane() override;

  Panel* header() const noexcept;
  Component* content() const noexcept { return children().front().get(); }
  Button* toggle() const noexcept { return m_button; }
  const std::shared_ptr<ToggleModel>& model() const noexcept { return m_model; }
  bool isExpanded() const { return content()->isVisible(); }
  // Leaves the toggle model alone.
  void setExpanded(bool on);

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Only a state of exactly one byte is taken.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override { return sizeFor(false); }
  Size computePreferredSize() override { return sizeFor(true); }
  std::uint8_t stretch() override;
  void doPack() override;
  void applyStyle(const Style& style) override;

private:
  bool sideHeader() const noexcept { return m_styleFlagSet & (Left | Right); }
  Size sizeFor(bool preferred);

  Point m_inset;
  double m_spacing = 0;
  std::shared_ptr<ToggleModel> m_model;
  Button* m_button = nullptr;
  Event::Registration m_reg;
};

} // namespace KVUi
