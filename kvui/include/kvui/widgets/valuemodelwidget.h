// ValueModelWidget: a widget bound to a shared model. It listens to the model from the moment the
// model is set, repaints on every model event, reports a change that happens during a gesture as
// 'EDITCHNG', and saves its model's value as its view state: the value's text for value models,
// the number as 8 little-endian bytes for number models (buttons save one byte of their own).
#pragma once

#include <kvui/components/widget.h>
#include <kvui/models/styleflags.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVUi {

// A widget that reserves a fixed text width (in characters; 0 follows the text).
class HasTextWidth {
public:
  virtual ~HasTextWidth() = default;
  virtual std::uint64_t textWidth() const = 0;
};

template <class Model> class HasValueModel {
public:
  virtual ~HasValueModel() = default;
  const std::shared_ptr<Model>& model() const noexcept { return m_model; }

protected:
  std::shared_ptr<Model> m_model;
};

template <class Base, class Model, class E = Event::Object<Component>>
class ValueModelWidget : public Widget<Base, E>, public HasValueModel<Model> {
public:
  explicit ValueModelWidget(std::shared_ptr<Model> model = {}) { setModel(std::move(model)); }
  // Passes further arguments to the base component's constructor.
  template <class A0, class... A>
  ValueModelWidget(std::shared_ptr<Model> model, A0&& a0, A&&... args)
      : Widget<Base, E>(std::forward<A0>(a0), std::forward<A>(args)...) {
    setModel(std::move(model));
  }
  ~ValueModelWidget() override {
    m_registration = {};
    this->m_model.reset();
  }

  void setModel(std::shared_ptr<Model> model) {
    m_registration = {};
    this->m_model = std::move(model);
    if (this->m_model)
      m_registration = this->m_model->addListener([this](const ValueModelEvent& e) { modelChanged(e); });
  }

  virtual void modelChanged(const ValueModelEvent& e) {
    this->repaint();
    if ((e.tag == ValueChangedTag || e.tag == listChanged) && this->editing()) {
      typename Widget<Base, E>::EditScope scope(*this);
      this->fireChange();
    }
  }

  std::optional<std::vector<std::uint8_t>> saveState() override {
    if (!this->m_model) return std::nullopt;
    if constexpr (std::is_base_of_v<NumberModel, Model>) {
      std::uint64_t n = std::uint64_t(this->m_model->number());
      std::vector<std::uint8_t> out(8);
      for (int i = 0; i < 8; ++i) out[i] = std::uint8_t(n >> (8 * i));
      return out;
    } else {
      const std::string text = this->m_model->value().toString();
      return std::vector<std::uint8_t>(text.begin(), text.end());
    }
  }

  void restoreState(const std::vector<std::uint8_t>& state) override {
    if (!this->m_model) return;
    try {
      if constexpr (std::is_base_of_v<NumberModel, Model>) {
        if (state.size() < 8) return;
        std::uint64_t n = 0;
        for (int i = 0; i < 8; ++i) n |= std::uint64_t(state[i]) << (8 * i);
        this->m_model->setNumber(std::int64_t(n));
      } else {
        this->m_model->setValue(Value(std::string(state.begin(), state.end())));
      }
    } catch (...) {
      // A saved state the model no longer takes leaves the model as it is.
    }
  }

protected:
  static constexpr std::uint64_t listChanged = Event::tag("LISTCHNG");

private:
  Event::Registration m_registration;
};

} // namespace KVUi
