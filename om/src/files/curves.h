// The readers of curve elements ("shape", "smooth", "steps" and a spline of knots) and of
// splines alone, registered under the parent paths a document kind gives them. Each keeps the
// last curve or spline read until an end handler takes it.
#pragma once

#include "wavelist.h"

#include <kvlib/xml/handlerimpl.h>
#include <kvplug/modulation/curve.h>
#include <omengine/curveref.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace OM::Parser {

// Numbers separated by runs of blanks and commas, each kept as its low eight bits;
// KVLib::bad_lexical_cast for anything else.
inline std::vector<std::int8_t> readStepList(const std::string& text) {
  std::vector<std::int8_t> out;
  std::size_t i = 0;
  const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(text.substr(i), &used, 10);
    } catch (const std::exception&) {
      throw KVLib::bad_lexical_cast(text);
    }
    out.push_back(std::int8_t(std::uint8_t(std::uint64_t(v) & 0xFF)));
    i += used;
    if (i < text.size() && !separator(text[i])) throw KVLib::bad_lexical_cast(text);
  }
  return out;
}

// The smallest power of two not below n; 0 for 0.
constexpr std::size_t ceilPow2(std::size_t n) noexcept {
  if (n == 0) return 0;
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

class SplineEntry {
public:
  void init(KVLib::XML::HandlerImpl& h, std::initializer_list<std::string> prefixes) {
    for (const std::string& p : prefixes) {
      h.onAttribute(p + "/om:spline/om:knot/@om:x", [this](const std::string& t) { m_knot.x = KVLib::lexical_cast<float>(t); });
      h.onAttribute(p + "/om:spline/om:knot/@om:y", [this](const std::string& t) { m_knot.y = KVLib::lexical_cast<float>(t); });
      h.onAttribute(p + "/om:spline/om:knot/@om:c",
                    [this](const std::string& t) { m_knot.continuity = KVLib::lexical_cast<float>(t); });
      h.onElementStart(p + "/om:spline", [this](const KVLib::XML::Attributes&) { m_knots.clear(); });
      // The knot is not reset: an attribute a knot leaves out repeats the previous knot's.
      h.onElementEnd(p + "/om:spline/om:knot", [this] { m_knots.push_back(m_knot); });
    }
  }
  std::vector<KVPlug::Modulation::Curve::Knot> take() { return std::exchange(m_knots, {}); }
  void clear() noexcept { m_knots.clear(); }

private:
  KVPlug::Modulation::Curve::Knot m_knot;
  std::vector<KVPlug::Modulation::Curve::Knot> m_knots;
};

// M is a 256-point bipolar or a 128-point unipolar curve.
template <class M>
class CurveEntry {
public:
  using Shape = KVPlug::Modulation::Curve::Shape;
  static constexpr std::size_t N = M::size;

  CurveEntry() { clear(); }

  void init(KVLib::XML::HandlerImpl& h, std::initializer_list<std::string> prefixes) {
    for (const std::string& p : prefixes) {
      m_spline.init(h, {p});
      h.onAttribute(p + "/@om:shape", [this](const std::string& t) { setShape(t); });
      h.onAttribute(p + "/@om:smooth", [this](const std::string& t) { setSmooth(KVLib::lexical_cast<bool>(t)); });
      h.onAttribute(p + "/@om:steps", [this](const std::string& t) { setSteps(t); });
    }
  }

  // "Exp1" to "Log3" of older documents, else a shape name.
  void setShape(const std::string& text) {
    static constexpr std::array<std::string_view, 6> legacy = {"Exp1", "Exp2", "Exp3", "Log1", "Log2", "Log3"};
    Shape shape = Shape::Linear;
    if (auto at = std::find(legacy.begin(), legacy.end(), text); at != legacy.end())
      shape = Shape(1 + (at - legacy.begin()));
    else
      shape = readName<Shape>(text);
    m_curve->shape = shape;
    m_given = true;
  }

  void setSmooth(bool smooth) {
    if (smooth == (m_curve->smooth != 0)) return;
    m_curve->smooth = smooth ? 1 : 0;
    requantise(*m_curve);
  }

  // Values at the step starts of as many steps as the list's length rounded up to a power of
  // two; more values than points keep the first N.
  void setSteps(const std::string& text) {
    std::vector<std::int8_t> values = readStepList(text);
    // No steps would leave no step width.
    if (values.empty()) throw KVLib::bad_lexical_cast(text);
    if (values.size() > N) values.resize(N);
    const std::size_t spacing = N / ceilPow2(values.size());
    m_curve->spline.clear();
    m_curve->shape = Shape::User;
    m_curve->setStride(std::uint32_t(spacing));
    for (std::size_t i = 0; i < values.size(); ++i) m_curve->values[i * spacing] = values[i];
    requantise(*m_curve);
    m_given = true;
  }

  // The finished curve; with noneIfUnset, nothing when the element gave no shape, steps or
  // knots. The entry starts over either way.
  KVLib::Ref<M> take(bool noneIfUnset) {
    auto knots = m_spline.take();
    KVLib::Ref<M> out;
    if (!knots.empty()) {
      out = M::builtin(int(Shape::User));
      out->smooth = m_curve->smooth;
      out->setStride(m_curve->stride());
      out->spline.knots = std::move(knots);
      out->assign(out->spline);
      requantise(*out);
    } else if (!m_given && noneIfUnset) {
    } else if (m_curve->shape != Shape::User) {
      // A preset shape is the shared built-in curve, unless its flag differs.
      out = M::builtin(int(m_curve->shape));
      if (out->smooth != m_curve->smooth) OMEngine::editableCurve(out).smooth = m_curve->smooth;
    } else {
      out = KVLib::makeRef<M>(*m_curve);
    }
    clear();
    return out;
  }

  // The points between step starts: the step repeated, or (smooth) the line to the next step.
  static void requantise(M& c) {
    const std::size_t s = c.stride();
    if (s <= 1) return;
    for (std::size_t k = 0; k * s < N; ++k) {
      const int a = c.values[k * s];
      const int b = (k + 1) * s < N ? c.values[(k + 1) * s] : c.values[N - 1];
      for (std::size_t j = 1; j < s; ++j) {
        const double t = double(j) / double(s);
        c.values[k * s + j] = c.smooth ? std::int8_t((1 - t) * a + t * b) : std::int8_t(a);
      }
    }
  }

private:
  void clear() {
    m_curve = M::builtin(int(Shape::User));
    m_given = false;
    m_spline.clear();
  }

  SplineEntry m_spline;
  KVLib::Ref<M> m_curve;
  bool m_given = false;
};

} // namespace OM::Parser
