// Labeled<W>: a value widget (a text slider or a menu) that shows a fixed caption in its own
// area, and its value only while the user is on it, has it focused, or shortly after the value
// changed. It spares a knob row the separate caption label. Idle ticks (about 33 ms) count the
// value's time: 25 after the mouse or the focus leaves, 10 after a change made elsewhere.
// UI thread only.
#pragma once

#include <kvui/components/component.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/models/valuemodel.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace KVPlug::Uix {

namespace detail {

// The widget as Labeled<W> stands on it; a menu's face also hides its choice (a virtual
// function may carry no constraint, so the override lives in this specialisation).
template <class W, class Self>
class LabeledFace : public W {
public:
  using W::W;
};

template <class Self>
class LabeledFace<KVUi::Menu, Self> : public KVUi::Menu {
public:
  using KVUi::Menu::Menu;

  // The menu's face shows its choice only while the value is shown by hover or a gesture.
  void updateLabel(const KVUi::LabelValueEvent& e) override {
    if (static_cast<const Self&>(*this).hovered() || this->editing()) {
      KVUi::Menu::updateLabel(e);
      return;
    }
    KVUi::LabelValueEvent blank = e;
    KVUi::Value none;
    blank.value = &none;
    blank.icon = nullptr;
    KVUi::Menu::updateLabel(blank);
  }
};

} // namespace detail

template <class W>
  requires(std::is_same_v<W, KVUi::TextSlider> || std::is_same_v<W, KVUi::Menu>)
class Labeled : public detail::LabeledFace<W, Labeled<W>> {
  using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;
  using Face = detail::LabeledFace<W, Labeled<W>>;

public:
  static constexpr int afterLeaving = 25;
  static constexpr int afterChange = 10;
  // The slot strip's sliders leave the flags at this.
  static constexpr std::uint32_t defaultFlags = 0x4000;

  Labeled(std::string caption, std::shared_ptr<KVUi::NumberModel> model, std::uint64_t size,
          std::uint32_t flags = defaultFlags)
      : Face(model, size, flagsFor(flags)), m_caption(std::move(caption)) {
    m_modelRegistration = model->addChangeListener([this](const KVUi::ValueModelEvent&) {
      if (!this->Component::hasFocus()) showValueFor(afterChange);
    });
    m_editRegistration = static_cast<WidgetEvents&>(*this).addListener(KVUi::Tags::editBegin, [this](const auto&) {
      this->setWantsIdle(false);
      this->repaint();
    });
    m_mouseRegistration = this->mouseEvents().addListener([this](const KVUi::MouseEvent& e) {
      if (e.tag == KVUi::MouseEvent::Entered) {
        if (m_hovered) return;
        m_hovered = true;
        this->setWantsIdle(false);
        static_cast<KVUi::Component&>(*this).notify(KVUi::Event::Object<KVUi::Component>{this, KVUi::Tags::stateChanged});
      } else if (e.tag == KVUi::MouseEvent::Exited) {
        if (!m_hovered) return;
        m_hovered = false;
        if (!this->Component::hasFocus()) showValueFor(afterLeaving);
      }
    });
  }

  const std::string& caption() const noexcept { return m_caption; }
  bool hovered() const noexcept { return m_hovered; }
  int showValueTicks() const noexcept { return m_showValueTicks; }
  // Whether the value, not the caption, is painted now.
  bool showsValue() const {
    return m_hovered || this->editing() || textEditing() || m_showValueTicks > 0 || this->Component::hasFocus();
  }
  const KVUi::TextAttributes& captionAttributes() const noexcept { return m_captionAttributes; }

  KVUi::Size computeMinimalSize() override {
    KVUi::Size own = W::computeMinimalSize();
    KVUi::Size cap = m_captionAttributes.measure(m_caption, std::size_t(this->textWidth()), this->styleFlagSet());
    return {std::max(own.w, cap.w), std::max(own.h, cap.h)};
  }

  void paintComponent(KVUi::Graphics& g) override {
    if (showsValue()) {
      W::paintComponent(g);
      return;
    }
    this->paintBackgroundAt(g, 0, this->paintState());
    m_captionAttributes.paintText(g, m_caption, this->bounds(), this->styleFlagSet() | KVUi::StyleFlags::ShrinkToFit);
  }

  void applyStyle(const KVUi::Style& style) override {
    W::applyStyle(style);
    style.element([this](const KVUi::Style& s) { m_captionAttributes.applyStyle(s); }, "", "", "label-overlay");
    this->invalidate(true);
  }

  void focusLost() override {
    W::focusLost();
    showValueFor(afterLeaving);
  }
  void focusGained() override {
    W::focusGained();
    this->repaint();
  }

  void idle() override {
    if (m_showValueTicks == 0) return;
    if (--m_showValueTicks == 0) {
      this->setWantsIdle(false);
      static_cast<KVUi::Component&>(*this).notify(KVUi::Event::Object<KVUi::Component>{this, KVUi::Tags::stateChanged});
    }
  }

  // A face label asked to show a value while the caption is up is told to show none instead.
  // (A menu's face follows updateLabel instead.)
  void notify(const KVUi::Event::Object<KVUi::Component>& event) override {
    if (!std::is_same_v<W, KVUi::TextSlider> || event.tag != KVUi::Tags::labelValue || m_hovered || textEditing()) {
      widgetNotify(event);
      return;
    }
    KVUi::LabelValueEvent blank;
    blank.source = this;
    blank.tag = KVUi::Tags::labelValue;
    widgetNotify(blank);
  }


private:
  // The widget's own handling (the event sources' notify share the name).
  void widgetNotify(const KVUi::Event::Object<KVUi::Component>& event) {
    if constexpr (std::is_same_v<W, KVUi::TextSlider>) this->KVUi::AbstractTextEdit::notify(event);
    else this->KVUi::Menu::notify(event);
  }
  bool textEditing() const {
    if constexpr (std::is_same_v<W, KVUi::TextSlider>) return W::textEditing();
    else return false;
  }
  static auto flagsFor(std::uint32_t f) {
    if constexpr (std::is_same_v<W, KVUi::TextSlider>) return KVUi::StyleFlags{f};
    else return f;
  }
  void showValueFor(int ticks) {
    m_showValueTicks = ticks;
    this->setWantsIdle(true);
    this->repaint();
  }

  std::string m_caption;
  KVUi::TextAttributes m_captionAttributes;
  bool m_hovered = false;
  int m_showValueTicks = 0;
  KVUi::Event::Registration m_modelRegistration, m_editRegistration, m_mouseRegistration;
};

} // namespace KVPlug::Uix
