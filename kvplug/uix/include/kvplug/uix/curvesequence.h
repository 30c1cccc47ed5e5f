// How the curve views see a curve: steps and spline knots through small interfaces, never the
// sound model's curve itself. The owner implements them per curve kind and routes every change
// through its own undoable edit; the views draw and edit through them alone.
//
// A curve is a table of resolution() signed 8-bit points cut into size() equal steps (width =
// resolution / steps); step i is the point at i × width over 127. In spline mode the table is
// computed from the knots. Shapes are Curve::Shape 0..14 (14, User, alone is editable) and -1,
// the owner having no curve of its own and taking its parent's.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/modulation/curve.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace KVPlug::Uix {

using CurveShape = Modulation::Curve::Shape;
inline constexpr CurveShape inheritShape = CurveShape(-1);

class ReadOnlySequence {
public:
  using Knot = Modulation::Curve::Knot;
  using Segment = Modulation::Curve::Segment;
  using CurvePoint = Modulation::Curve::Point;
  using Range = std::pair<float, float>;

  virtual ~ReadOnlySequence();
  // 0 when there is no curve.
  virtual std::uint64_t size() const = 0;
  virtual double value(std::size_t i) const = 0;
  virtual std::size_t resolution() const = 0;
  virtual bool signed_domain() const = 0;
  virtual bool signed_values() const = 0;
  // {-1, 1} when signed, else {0, 1}.
  virtual Range domain() const = 0;
  virtual Range range() const = 0;
  // 0 in step mode.
  virtual std::size_t knot_count() const = 0;
  virtual Knot knot(std::size_t i) const = 0;
  virtual Segment knot_with_neighbours(std::size_t i) const = 0;
  // The spline sampled at count points across the domain, for drawing.
  virtual void interpolate(std::size_t count, const std::function<void(CurvePoint)>& cb) const = 0;
};

class Sequence : public ReadOnlySequence {
public:
  virtual void set_value(std::size_t i, double v) = 0;
  // Moves knot i to value y and curvature c; an inner knot's x is clamped between its
  // neighbours', the first knot's x is the domain's start and the last one's its end. False
  // when nothing changed; else the table is computed again.
  virtual bool move_knot(std::size_t i, float x, float y, float c) = 0;
  // Before knot i, 1 <= i < knot_count(), x clamped between the knots around it; other indices
  // throw std::invalid_argument "Knot index out of range" and change nothing.
  virtual void insert_knot(std::size_t i, float x, float y, float c) = 0;
  // Knot i, 1 <= i < knot_count() (the ends stay); other indices throw as insert_knot does.
  virtual void remove_knot(std::size_t i) = 0;
};

class ModCurveShape {
public:
  virtual ~ModCurveShape();
  // inheritShape when the owner has no curve.
  virtual CurveShape shape() const = 0;
};

// The operations of the curve editor's buttons. Every change is one undoable edit of the owner.
class ModCurveSequence : public Sequence, public ModCurveShape {
public:
  using ModCurveShape::shape;
  using ReadOnlySequence::size;

  // inheritShape removes the owner's curve; 0..13 make that preset (a spline of it when the
  // curve was in spline mode); User a fresh editable copy of the current steps and smooth flag
  // (no knots). Outside -1..14: std::out_of_range "Bad curve shape".
  virtual void shape(CurveShape s) = 0;
  // n steps (n must divide the resolution: std::invalid_argument "Bad stride"); in spline mode
  // the table is computed from the knots again.
  virtual void size(std::uint64_t n) = 0;
  virtual void smooth(bool on) = 0;
  // True without a curve.
  virtual bool smooth() const = 0;
  // The steps cannot be edited: no curve, or a shape other than User.
  virtual bool builtin() const = 0;
  virtual bool spline() const = 0;
  // Into spline mode: a spline of the current shape with the same step width; out of it: the
  // knots removed. Nothing when already in that mode; std::logic_error "No curve" without one.
  virtual void make_spline(bool on) = 0;
  // By one step width; std::runtime_error "Cannot rotate in spline mode".
  virtual void rotate_left() = 0;
  virtual void rotate_right() = 0;
};

// A read-only view for labels: steps only.
class ModCurveView : public ReadOnlySequence, public ModCurveShape {
public:
  Range domain() const override { return {0, 0}; }
  Range range() const override { return {0, 0}; }
  std::size_t knot_count() const override { return 0; }
  // std::out_of_range "should not reach".
  Knot knot(std::size_t) const override;
  Segment knot_with_neighbours(std::size_t) const override;
  void interpolate(std::size_t, const std::function<void(CurvePoint)>&) const override;
};

namespace detail {

template <class M> struct MappingKind;
template <class T, std::size_t N, int Lo, int Hi> struct MappingKind<Modulation::Curve::Mapping<T, N, Lo, Hi>> {
  static constexpr int lo = Lo, hi = Hi;
};

// The spline side of a sequence over a knot vector: knots() gives the vector (for a change,
// the one the change goes into) and recompute() makes the table from it.
template <class Base>
class SplineSequenceT : public Base {
public:
  virtual const Modulation::Curve::Spline& knots() const = 0;
  virtual Modulation::Curve::Spline& knots() = 0;
  virtual void recompute() = 0;

  typename Base::Range domain() const override {
    return this->signed_domain() ? typename Base::Range{-1, 1} : typename Base::Range{0, 1};
  }
  typename Base::Range range() const override {
    return this->signed_values() ? typename Base::Range{-1, 1} : typename Base::Range{0, 1};
  }
  std::size_t knot_count() const override { return knots().size(); }
  typename Base::Knot knot(std::size_t i) const override { return knots().at(i); }
  typename Base::Segment knot_with_neighbours(std::size_t i) const override { return knots().pointWithNeighbours(i); }
  void interpolate(std::size_t count, const std::function<void(typename Base::CurvePoint)>& cb) const override {
    const auto d = domain();
    knots().interpolate(0, d.first, d.second, count, [&](std::size_t, typename Base::CurvePoint p) { cb(p); });
  }

  bool move_knot(std::size_t i, float x, float y, float c) override {
    const std::size_t n = knot_count();
    if (i >= n) throw std::out_of_range("invalid vector subscript");
    const auto d = domain();
    const Modulation::Curve::Spline& now = std::as_const(*this).knots();
    if (i == 0) x = d.first;
    else if (i + 1 == n) x = d.second;
    else x = std::clamp(x, now.knots[i - 1].x, now.knots[i + 1].x);
    const typename Base::Knot& k = now.knots[i];
    if (k.x == x && k.y == y && k.continuity == c) return false;
    Modulation::Curve::Spline& s = knots();
    s.knots[i].x = x, s.knots[i].y = y, s.knots[i].continuity = c;
    recompute();
    return true;
  }
  void insert_knot(std::size_t i, float x, float y, float c) override {
    checkInner(i);
    const Modulation::Curve::Spline& now = std::as_const(*this).knots();
    x = std::clamp(x, now.knots[i - 1].x, now.knots[i].x);
    Modulation::Curve::Spline& s = knots();
    typename Base::Knot k;
    k.x = x, k.y = y, k.continuity = c;
    s.insert(i, k);
    recompute();
  }
  void remove_knot(std::size_t i) override {
    checkInner(i);
    knots().erase(i);
    recompute();
  }

private:
  void checkInner(std::size_t i) const {
    if (i == 0 || i >= knot_count()) throw std::invalid_argument("Knot index out of range");
  }
};

} // namespace detail

// The upper half of a signed-domain curve as a curve of its own (0..1): half the steps, knots
// from the inner curve's second on.
std::unique_ptr<ModCurveSequence> make_unipolar(std::unique_ptr<ModCurveSequence> inner);

// Text form: "Inherit" for -1, else the shape's name. Writing a shape outside -1..14 throws
// std::out_of_range; reading takes one line and throws std::invalid_argument with the line
// when it is neither "Inherit" nor a name (exactly).
std::string shapeText(CurveShape s);
CurveShape parseShape(std::string_view line);
std::ostream& writeShape(std::ostream& out, CurveShape s);
CurveShape readShape(std::istream& in);

// A ModCurveSequence over an owner's curve reference of mapping type M (256 points -1..1 or
// 128 points 0..1). It never changes a mapping in place: every change builds a new one from the
// current and hands it to `set`, the owner's undoable edit (null removes the owner's curve), so
// the shared preset curves stay as they are. A change of the table's values (a step, a
// rotation) makes the new curve a User curve.
template <class M>
class MappingSequence : public detail::SplineSequenceT<ModCurveSequence> {
public:
  using Get = std::function<KVLib::Ref<M>()>;
  using Set = std::function<void(KVLib::Ref<M>)>;
  static constexpr std::size_t points = M::size;
  static constexpr int lo = detail::MappingKind<M>::lo, hi = detail::MappingKind<M>::hi;
  static constexpr bool isSigned = lo < 0;

  MappingSequence(Get get, Set set) : m_get(std::move(get)), m_set(std::move(set)) {}

  std::uint64_t size() const override;
  double value(std::size_t i) const override;
  std::size_t resolution() const override { return points; }
  bool signed_domain() const override { return isSigned; }
  bool signed_values() const override { return isSigned; }
  void set_value(std::size_t i, double v) override;

  CurveShape shape() const override;
  void shape(CurveShape s) override;
  void size(std::uint64_t n) override;
  void smooth(bool on) override;
  bool smooth() const override;
  bool builtin() const override;
  bool spline() const override;
  void make_spline(bool on) override;
  void rotate_left() override { rotate(true); }
  void rotate_right() override { rotate(false); }

  const Modulation::Curve::Spline& knots() const override;
  // A draft copy of the current curve, which recompute() hands to the owner.
  Modulation::Curve::Spline& knots() override;
  void recompute() override;

protected:
  KVLib::Ref<M> current() const;
  // A copy of the current curve; std::logic_error "No curve" without one.
  KVLib::Ref<M> copy() const;
  void commit(KVLib::Ref<M> m) { m_set(std::move(m)); }

private:
  void rotate(bool left);

  Get m_get;
  Set m_set;
  KVLib::Ref<M> m_draft;
  mutable KVLib::Ref<M> m_seen;  // keeps the curve whose knots were handed out
};

// The table's points between the starts of steps first..last: repeated (stepped) or running
// towards the next step's first point (smooth; the last step towards the table's last point).
template <std::size_t N>
void restep(Modulation::Curve::StepTable<N>& table, std::size_t width, bool smooth, std::size_t first = 0,
            std::size_t last = N);

namespace detail {

// The product's curve sequence over an owner: `get` reaches the owner's curve reference as it is
// now, `modify` runs an edit of that reference as the owner's undoable change (and under the
// lock the audio side reads the curve with). Every edit hands the owner a new curve, so what a
// voice reads is never written in place, and the curve replaced dies after `modify` returns.
// Beyond MappingSequence: a step value is the value times 127 truncated toward zero (clamped to
// the range), and spline mode, turned on or kept through a shape change, makes a User curve,
// so the knots stay editable.
template <class M>
class ModCurveSequenceT : public MappingSequence<M> {
public:
  using CurveRef = KVLib::Ref<M>;
  using Getter = std::function<CurveRef&()>;
  using EditFunction = std::function<void(CurveRef&)>;
  using Modifier = std::function<void(const EditFunction&)>;
  using Base = MappingSequence<M>;
  using Base::shape;

  ModCurveSequenceT(Getter get, Modifier modify)
      : Base([get] { return get(); },
             [modify](CurveRef next) {
               // The owner's old curve leaves in `next` and goes only after the edit is over.
               modify([&next](CurveRef& r) { std::swap(r, next); });
             }) {}

  void set_value(std::size_t i, double v) override {
    CurveRef m = this->copy();
    if (i >= m->steps()) throw std::out_of_range("invalid array<T, N> subscript");
    const std::size_t w = m->stride();
    m->values[i * w] = std::int8_t(int(std::clamp(v, double(Base::lo), double(Base::hi)) * 127));
    restep(m->values, w, m->smooth != 0, i > 0 ? i - 1 : 0, i);
    m->shape = Modulation::Curve::Shape::User;
    this->commit(std::move(m));
  }

  void shape(CurveShape s) override {
    const int v = int(s);
    const CurveRef cur = this->current();
    if (v >= 0 && s != Modulation::Curve::Shape::User && v <= int(Modulation::Curve::Shape::User) && cur &&
        !cur->spline.knots.empty())
      return this->commit(splineOfShape(s, 1));
    Base::shape(s);
  }

  void make_spline(bool on) override {
    const CurveRef cur = this->current();
    if (!cur) throw std::logic_error("No curve");
    if (!on || on == this->spline()) return Base::make_spline(on);
    this->commit(splineOfShape(cur->shape, cur->stride()));
  }

  // A fresh User curve whose knots follow shape s, rendered at the step width.
  static CurveRef splineOfShape(CurveShape s, std::uint32_t stride) {
    CurveRef m = M::builtin(int(Modulation::Curve::Shape::User));
    m->spline = Modulation::Curve::Spline::fromShape(s, Base::lo, Base::hi);
    m->setStride(stride);
    m->assign(m->spline);
    return m;
  }
};

// What a curve button's picture reads: the owner's steps, no knots.
template <class M>
class ModCurveViewT : public ModCurveView {
public:
  using Getter = std::function<KVLib::Ref<M>&()>;
  explicit ModCurveViewT(Getter get) : m_get(std::move(get)) {}

  std::uint64_t size() const override {
    const KVLib::Ref<M>& m = m_get();
    return m ? m->steps() : 0;
  }
  double value(std::size_t i) const override {
    const KVLib::Ref<M>& m = m_get();
    if (!m) return 0;
    return m->values[(i * m->stride()) % M::size] / 127.0;
  }
  std::size_t resolution() const override { return M::size; }
  bool signed_domain() const override { return MappingKind<M>::lo < 0; }
  bool signed_values() const override { return MappingKind<M>::lo < 0; }
  CurveShape shape() const override {
    const KVLib::Ref<M>& m = m_get();
    return m ? m->shape : inheritShape;
  }

private:
  Getter m_get;
};

} // namespace detail

extern template class MappingSequence<Modulation::Curve::Mapping<char, 256, -1, 1>>;
extern template class MappingSequence<Modulation::Curve::Mapping<char, 128, 0, 1>>;

} // namespace KVPlug::Uix
