// SimpleModel: a value model that owns one value of a type. Values of another type are taken
// through their text form, so a text field's model stores whatever it is given as a string.
#pragma once

#include <kvui/models/valuemodel.h>
#include <kvui/types/color.h>

#include <string>

namespace KVUi {

template <class T> class SimpleModel;

template <> class SimpleModel<std::string> : public ValueModel {
public:
  explicit SimpleModel(std::string text = {}) : m_text(std::move(text)) {}
  Value value() const override { return Value(m_text); }
  Value defaultValue() const override { return Value(std::string()); }
  void store(const Value& v) override {
    if (const std::string* s = v.get<std::string>()) m_text = *s;
    else m_text = v.toString();
  }
  const std::string& text() const noexcept { return m_text; }

private:
  std::string m_text;
};

// Any value, stored as given.
template <> class SimpleModel<Value> : public ValueModel {
public:
  explicit SimpleModel(Value v = {}) : m_value(std::move(v)) {}
  Value value() const override { return m_value; }
  Value defaultValue() const override { return Value(); }
  void store(const Value& v) override { m_value = v; }

private:
  Value m_value;
};

// A boolean, false by default; a stored value is converted through Value::cast (a text that is no
// boolean throws KVLib::bad_lexical_cast, a std::bad_cast).
template <> class SimpleModel<bool> : public ValueModel {
public:
  explicit SimpleModel(bool v = false) : m_value(v) {}
  Value value() const override { return Value(m_value); }
  Value defaultValue() const override { return Value(false); }
  void store(const Value& v) override { m_value = v.cast<bool>(); }

private:
  bool m_value;
};

// A colour, opaque white by default; a stored value that holds no colour is read from its text
// (Color::parse: std::invalid_argument for text that is no colour, the colour unchanged).
template <> class SimpleModel<Color> : public ValueModel {
public:
  explicit SimpleModel(Color c) : m_color(c) {}
  Value value() const override { return Value(m_color); }
  Value defaultValue() const override { return Value(Color(255, 255, 255, 255)); }
  void store(const Value& v) override {
    if (const Color* c = v.get<Color>()) m_color = *c;
    else m_color = Color::parse(v.toString());
  }

private:
  Color m_color;
};

} // namespace KVUi
