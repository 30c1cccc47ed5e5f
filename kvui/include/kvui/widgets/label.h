// Label: a text and an optional icon, stand-alone, as the content of a button and as the face of
// a menu. Bound to a value model it shows the model's value; bound to a number model it also
// picks the frame of a multi-frame icon from the number's place in its range. A label lets mouse
// input through to what lies below it, and inside a widget (a button) it paints in that widget's
// hover and pressed states.
#pragma once

#include <kvui/graphics/caretformat.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <memory>
#include <optional>
#include <string>

namespace KVUi {

namespace Tags {
inline constexpr std::uint64_t labelValue = Event::tag("LABLVALU");
} // namespace Tags

// 'LABLVALU': what a label should show (a menu's choice); icon may be null.
struct LabelValueEvent : Event::Object<Component> {
  const Value* value = nullptr;
  KVLib::Ref<Background> icon;
};

class Label : public ValueModelWidget<Component, ValueModel>, public UseStyleFlags, public HasTextWidth {
public:
  Label(const std::string& text, std::shared_ptr<ValueModel> model, KVLib::Ref<Background> icon,
        std::uint64_t textWidth, std::uint32_t flags);
  Label(const std::string& text, KVLib::Ref<Background> icon, std::uint64_t textWidth, std::uint32_t flags)
      : Label(text, nullptr, std::move(icon), textWidth, flags) {}
  Label(const std::string& text, std::uint64_t textWidth, std::uint32_t flags)
      : Label(text, nullptr, nullptr, textWidth, flags) {}
  // The text is the model value's, empty without a model or with NoText.
  Label(std::shared_ptr<ValueModel> model, KVLib::Ref<Background> icon, std::uint64_t textWidth, std::uint32_t flags);
  Label(std::shared_ptr<ValueModel> model, std::uint64_t textWidth, std::uint32_t flags)
      : Label(std::move(model), nullptr, textWidth, flags) {}
  explicit Label(std::uint32_t flags = 0) : Label(std::string(), nullptr, nullptr, 0, flags) {}

  void setText(const std::string& text, bool relayout = true);
  void setLayout(std::unique_ptr<CaretFormat> layout, bool relayout);
  std::string text() const;
  const CaretFormat& layout() const noexcept { return *m_layout; }
  // Null gives the skin's icon back.
  void setIcon(KVLib::Ref<Background> icon);
  // The icon in use.
  Background* icon() const noexcept { return m_explicitIcon ? m_explicitIcon->get() : m_styleIcon.get(); }
  void setStyleIcon(KVLib::Ref<Background> icon) { m_styleIcon = std::move(icon); }
  std::uint64_t textWidth() const override { return m_textWidth; }

  TextAttributes& attributes() noexcept { return m_attributes; }
  const TextAttributes& attributes() const noexcept { return m_attributes; }
  // The rectangles of the text and the icon inside the bounds (bounds space).
  void contentRects(Rect& text, Rect& icon) const;
  // The icon frame the number model's place in its range picks; 0 otherwise.
  std::uint32_t iconFrame() const;
  // Its own state, or that of the nearest widget above when higher.
  std::uint8_t visualState();

  void notify(const Event::Object<Component>& event) override;
  void modelChanged(const ValueModelEvent& e) override;
  // The component's style, the text attributes, then the "icon" element's background.
  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void paintComponent(Graphics& g) override;
  // The whole text while the last paint drew it cut.
  std::string cutText(const Point& p, Rect& anchor) override;
  bool isCut() const noexcept { return m_cut; }

private:
  // 0 left, 1 right, 2 top, 3 bottom.
  int placement() const noexcept;
  void replaceLayout(std::unique_ptr<CaretFormat> layout, bool relayout);

  TextAttributes m_attributes;
  std::unique_ptr<CaretFormat> m_layout;
  KVLib::Ref<Background> m_styleIcon;
  std::optional<KVLib::Ref<Background>> m_explicitIcon;
  std::uint64_t m_textWidth = 0;
  bool m_cut = false;
};

} // namespace KVUi
