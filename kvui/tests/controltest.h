// Helpers of the value-control tests: a number model with a chosen range, default and stepping,
// synthetic input records, and a log of widget and model events in the order they fire.
#pragma once

#include <kvui/components/component.h>
#include <kvui/components/widget.h>
#include <kvui/models/valuemodel.h>

#include "widgettest.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVUiTest {

struct TestNumberModel : KVUi::NumberModel {
  TestNumberModel(std::int64_t lo, std::int64_t hi, std::int64_t v, std::int64_t def, KVUi::Stepping s = {})
      : lo(lo), hi(hi), n(v), def(def), stepRule(s) {}
  std::int64_t minimum() const override { return lo; }
  std::int64_t maximum() const override { return hi; }
  std::int64_t defaultNumber() const override { return def; }
  std::int64_t number() const override { return n; }
  KVUi::Value valueOf(std::int64_t x) const override { return KVUi::Value(x); }
  void storeNumber(std::int64_t x) override { n = x; }
  KVUi::Stepping stepping() const override { return stepRule; }
  std::int64_t step(std::int32_t count) override {
    steps.push_back(count);
    if (coarse) {
      setNumber(n + count / coarse);
      return n;
    }
    return NumberModel::step(count);
  }
  std::int64_t lo, hi, n, def;
  KVUi::Stepping stepRule;
  // Moves only by whole multiples of coarse (0: a plain model).
  std::int32_t coarse = 0;
  std::vector<std::int32_t> steps;
};

inline std::shared_ptr<TestNumberModel> testModel(std::int64_t lo, std::int64_t hi, std::int64_t v,
                                                  std::int64_t def = 0, KVUi::Stepping s = {}) {
  return std::make_shared<TestNumberModel>(lo, hi, v, def, s);
}

// The widget's own event source (text widgets are also sources of text events).
template <class W> KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>& widgetEvents(W& w) {
  return static_cast<KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>&>(w);
}

// The widget's edit events and the model's changes (with the new number) in one list. The widget
// listens to its model first, so its 'EDITCHNG' comes before the logged 'VALUCHNG' of that change.
struct EventLog {
  template <class W> EventLog(W& widget, KVUi::NumberModel* model) {
    regs.push_back(widgetEvents(widget).addListener([this](const KVUi::Event::Object<KVUi::Component>& e) { log.push_back(tagName(e.tag)); }));
    if (model)
      regs.push_back(model->addListener([this, model](const KVUi::ValueModelEvent& e) {
        log.push_back(tagName(e.tag) + " " + std::to_string(model->number()));
      }));
  }
  template <class W> EventLog(W& widget, KVUi::ValueModel* model) {
    regs.push_back(widgetEvents(widget).addListener([this](const KVUi::Event::Object<KVUi::Component>& e) { log.push_back(tagName(e.tag)); }));
    if (model)
      regs.push_back(model->addListener([this, model](const KVUi::ValueModelEvent& e) {
        log.push_back(tagName(e.tag) + " " + model->value().toString());
      }));
  }
  std::vector<std::string> take() {
    auto out = std::move(log);
    log.clear();
    return out;
  }
  std::vector<std::string> log;
  std::vector<KVUi::Event::Registration> regs;
};

inline void mouse(KVUi::Component& c, std::uint64_t tag, KVUi::Point p, std::uint8_t button = 1, std::uint16_t state = 0) {
  KVUi::MouseEvent e;
  e.source = &c;
  e.tag = tag;
  e.point = p;
  e.button = button;
  e.state = state;
  c.processMouseEvent(e);
}

inline bool key(KVUi::Component& c, std::uint64_t tag, std::uint8_t special, std::uint16_t modifiers = 0,
                std::int32_t character = 0) {
  KVUi::KeyEvent e;
  e.source = &c;
  e.tag = tag;
  e.key.special = special;
  e.key.character = character;
  e.key.modifiers = modifiers;
  c.processKeyEvent(e);
  return e.handled;
}

inline bool wheel(KVUi::Component& c, double delta, std::uint16_t modifiers = 0,
                  std::uint64_t tag = KVUi::MouseWheelEvent::Vertical) {
  KVUi::MouseWheelEvent e;
  e.source = &c;
  e.tag = tag;
  e.delta = delta;
  e.modifiers = modifiers;
  c.processMouseWheelEvent(e);
  return e.handled;
}

using Strings = std::vector<std::string>;

} // namespace KVUiTest
