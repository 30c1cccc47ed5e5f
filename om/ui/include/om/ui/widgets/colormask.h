// The program slot's colour in the editor's widgets: value models over a slot's colour or name
// (re-read when the editor polls, announced only on change), a background wrapper that paints a
// skin brush's alpha in a model's colour, the label that wraps its skin background in one (the
// action menu's face), and the list model of the group colour palette. UI thread only.
#pragma once

#include <kvplug/uix/polling.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/models/event.h>
#include <kvui/models/listmodel.h>
#include <kvui/types/color.h>
#include <kvui/widgets/label.h>

#include <memory>
#include <string>

namespace OM::Ui {

class SlotEditor;

// A value model over a field it refers to (not a copy). Colours take a Color or a colour's text
// (Color::parse: std::invalid_argument otherwise); texts take any value's text.
template <class T> class FieldModel : public KVUi::ValueModel {
public:
  explicit FieldModel(T& field) : m_field(field) {}
  KVUi::Value value() const override { return KVUi::Value(m_field); }
  KVUi::Value defaultValue() const override {
    if constexpr (std::is_same_v<T, KVUi::Color>) return KVUi::Value(KVUi::Color(255, 255, 255, 255));
    else return KVUi::Value(T());
  }
  void store(const KVUi::Value& v) override {
    if (const T* t = v.get<T>()) m_field = *t;
    else if constexpr (std::is_same_v<T, KVUi::Color>) m_field = KVUi::Color::parse(v.toString());
    else m_field = v.toString();
  }

private:
  T& m_field;
};

using SlotColorModel = KVPlug::PollingValueModel<FieldModel<KVUi::Color>, KVPlug::BasicPollSource>;
using SlotTextModel = KVPlug::PollingValueModel<FieldModel<std::string>, KVPlug::BasicPollSource>;

// Polled with the slot editor's models; neither may outlive the editor or the field's slot.
std::shared_ptr<SlotColorModel> makeSlotValueModel(SlotEditor& slot, KVUi::Color& field);
std::shared_ptr<SlotTextModel> makeSlotValueModel(SlotEditor& slot, std::string& field);

struct ColorMaskEvent : KVUi::Event::Object<class ColorMask> {};

// Paints the area in its colour through the wrapped brush's alpha (the brush's own colours are
// not drawn); a wrapped background that is no brush is painted as it is.
class ColorMask : public KVUi::BackgroundWrapper, public KVUi::Event::Source<ColorMaskEvent> {
public:
  static constexpr std::uint64_t changedTag = KVUi::Event::tag("MASKCHNG");

  ColorMask(KVUi::BackgroundRef wrapped, KVUi::Color color);
  // The colour follows the model, whose value must hold a Color (std::bad_cast otherwise, here
  // and for a later value).
  ColorMask(KVLib::Ref<KVUi::Brush> brush, std::shared_ptr<KVUi::ValueModel> model);
  ~ColorMask() override;

  using KVUi::BackgroundWrapper::paintRect;
  void paintShape(KVUi::Graphics& g, const KVUi::Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  void paintRect(KVUi::Graphics& g, const KVUi::Rect& r, std::uint32_t value, std::uint8_t state) const override;
  KVUi::Color color() const override { return m_color; }
  // Tells the listeners only when the colour really changed.
  void setColor(KVUi::Color c);

  template <class F> [[nodiscard]] KVUi::Event::Registration addChangeListener(F&& f) {
    if constexpr (std::is_invocable_v<F&>) return addListener([g = std::forward<F>(f)](const ColorMaskEvent&) mutable { g(); });
    else return addListener(std::forward<F>(f));
  }

private:
  KVUi::Color m_color;
  std::shared_ptr<KVUi::ValueModel> m_model;
  KVUi::Event::Registration m_registration;
};

// A label whose skin background, when it is a brush, shows in the slot's colour; each style
// application makes a fresh mask.
class ColorMaskLabel : public KVUi::Label {
public:
  ColorMaskLabel(SlotEditor& slot, const std::string& text, std::uint64_t textWidth, std::uint32_t flags);
  void applyStyle(const KVUi::Style& style) override;
  const KVLib::Ref<ColorMask>& mask() const noexcept { return m_mask; }

private:
  SlotEditor& m_slot;
  KVLib::Ref<ColorMask> m_mask;
  KVUi::Event::Registration m_repaint;
};

// The group palette of the settings, copied now: its colours when "useAlternateGroupPalette" is
// on, else no rows. Rows are not editable.
std::shared_ptr<KVUi::ListModel> make_palette_model(SlotEditor& slot);

} // namespace OM::Ui
