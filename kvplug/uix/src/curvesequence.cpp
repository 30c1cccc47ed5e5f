/*
 * Presents a modulation curve's value table as an editable sequence of steps, with optional spline
 * knots. Editing follows one path: fetch the current curve, change a copy, and hand the copy to
 * the setter, so a curve already handed out is not altered. Knots are the exception in timing: the
 * non-const knots() gives out a draft that takes effect only at recompute(). A step is a run of
 * stride() table points whose first point is its value; restep() fills in the others. UnipolarSeq
 * wraps another sequence and shows only its upper half.
 */
#include <kvplug/uix/curvesequence.h>

#include <istream>
#include <ostream>

namespace KVPlug::Uix {

using Modulation::Curve;

ReadOnlySequence::~ReadOnlySequence() = default;
ModCurveShape::~ModCurveShape() = default;

// Defaults for views without knots; a view that reports knots has to override all three.
ModCurveView::Knot ModCurveView::knot(std::size_t) const { throw std::out_of_range("should not reach"); }
ModCurveView::Segment ModCurveView::knot_with_neighbours(std::size_t) const {
  throw std::out_of_range("should not reach");
}
void ModCurveView::interpolate(std::size_t, const std::function<void(CurvePoint)>&) const {
  throw std::out_of_range("should not reach");
}

// Recomputes the points between step values, leaving the values themselves alone. With width 4 and
// steps 0 and 100, smooth gives 0, 25, 50, 75, and otherwise four zeros; fractions are cut towards
// zero. The width must divide N, and a last step beyond the table is clamped.
template <std::size_t N>
void restep(Modulation::Curve::StepTable<N>& table, std::size_t width, bool smooth, std::size_t first, std::size_t last) {
  if (width <= 1) return;
  const std::size_t steps = N / width;
  last = std::min(last, steps - 1);
  // The last step runs towards the table's last point as it was.
  const std::int8_t end = table[N - 1];
  for (std::size_t k = first; k <= last; ++k) {
    const std::size_t at = k * width;
    const double a = table[at];
    const double b = k + 1 < steps ? table[at + width] : end;
    for (std::size_t j = 1; j < width; ++j) {
      const double x = double(j) / double(width);
      table[at + j] = smooth ? std::int8_t(int((1 - x) * a + x * b)) : table[at];
    }
  }
}

template void restep<256>(Modulation::Curve::StepTable<256>&, std::size_t, bool, std::size_t, std::size_t);
template void restep<128>(Modulation::Curve::StepTable<128>&, std::size_t, bool, std::size_t, std::size_t);

template <class M> KVLib::Ref<M> MappingSequence<M>::current() const { return m_get(); }

// Starting point of the edits: the caller owns the result and may change it freely before passing
// it to m_set. Without a curve there is nothing to edit, and it throws.
template <class M> KVLib::Ref<M> MappingSequence<M>::copy() const {
  const KVLib::Ref<M> cur = current();
  if (!cur) throw std::logic_error("No curve");
  return KVLib::makeRef<M>(*cur);
}

template <class M> std::uint64_t MappingSequence<M>::size() const {
  const KVLib::Ref<M> cur = current();
  return cur ? cur->steps() : 0;
}

// Reads the first point of step i, scaled so that 127 becomes 1.
template <class M> double MappingSequence<M>::value(std::size_t i) const {
  const KVLib::Ref<M> cur = current();
  if (!cur || i >= cur->steps()) throw std::out_of_range("invalid array<T, N> subscript");
  return cur->values[i * cur->stride()] / 127.0;
}

template <class M> void MappingSequence<M>::set_value(std::size_t i, double v) {
  KVLib::Ref<M> m = copy();
  if (i >= m->steps()) throw std::out_of_range("invalid array<T, N> subscript");
  const std::size_t w = m->stride();
  m->values[i * w] = Modulation::curveStep(float(v), float(lo), float(hi));
  // The step itself and the one before it, which may run towards it.
  restep(m->values, w, m->smooth != 0, i > 0 ? i - 1 : 0, i);
  m->shape = Curve::Shape::User;
  m_set(std::move(m));
}

template <class M> CurveShape MappingSequence<M>::shape() const {
  const KVLib::Ref<M> cur = current();
  return cur ? cur->shape : inheritShape;
}

// Inherit sets no curve at all. User keeps the present table but drops the knots. A built-in shape
// chosen on a spline curve makes a new spline of that shape with the old stride and smoothing; in
// every other case the built-in curve replaces everything, stride and smoothing included.
template <class M> void MappingSequence<M>::shape(CurveShape s) {
  const int v = int(s);
  if (v < -1 || v > int(Curve::Shape::User)) throw std::out_of_range("Bad curve shape");
  if (v == -1) return m_set(nullptr);
  const KVLib::Ref<M> cur = current();
  if (s == Curve::Shape::User) {
    KVLib::Ref<M> m = cur ? KVLib::makeRef<M>(*cur) : KVLib::makeRef<M>(Curve::Shape::User);
    m->shape = Curve::Shape::User;
    m->spline.clear();
    return m_set(std::move(m));
  }
  if (cur && !cur->spline.knots.empty()) {
    KVLib::Ref<M> m = KVLib::makeRef<M>(s);
    m->setStride(cur->stride());
    m->smooth = cur->smooth;
    m->spline = Curve::Spline::fromShape(s, lo, hi);
    m->assign(m->spline);
    return m_set(std::move(m));
  }
  m_set(M::builtin(v));
}

template <class M> void MappingSequence<M>::size(std::uint64_t n) {
  KVLib::Ref<M> m = copy();
  // The step count must divide the table: with 256 points, 64 steps give a stride of 4, while 100
  // are refused.
  if (n == 0 || n > points || points % n) throw std::invalid_argument("Bad stride");
  m->setStride(std::uint32_t(points / n));
  // A spline is sampled anew from its knots. A plain table keeps only the points that start a step
  // at the new stride, so going to fewer steps loses the detail between them.
  if (!m->spline.knots.empty()) m->assign(m->spline);
  else restep(m->values, m->stride(), m->smooth != 0);
  m_set(std::move(m));
}

template <class M> void MappingSequence<M>::smooth(bool on) {
  KVLib::Ref<M> m = copy();
  const bool was = m->smooth != 0;
  m->smooth = on ? 1 : 0;
  if (was != on) restep(m->values, m->stride(), on);
  m_set(std::move(m));
}

template <class M> bool MappingSequence<M>::smooth() const {
  const KVLib::Ref<M> cur = current();
  return !cur || cur->smooth != 0;
}

template <class M> bool MappingSequence<M>::builtin() const {
  const KVLib::Ref<M> cur = current();
  return !cur || cur->shape != Curve::Shape::User;
}

template <class M> bool MappingSequence<M>::spline() const {
  const KVLib::Ref<M> cur = current();
  return cur && !cur->spline.knots.empty();
}

// Turning the spline on replaces the table with samples of a spline made from the curve's shape.
// Turning it off removes just the knots and leaves the sampled values as they are.
template <class M> void MappingSequence<M>::make_spline(bool on) {
  if (!current()) throw std::logic_error("No curve");
  if (on == spline()) return;
  KVLib::Ref<M> m = copy();
  if (on) {
    m->spline = Curve::Spline::fromShape(m->shape, lo, hi);
    m->assign(m->spline);
  } else {
    m->spline.clear();
  }
  m_set(std::move(m));
}

// Moves the table by one whole step, that is stride() points, and the step pushed out comes back
// at the other end.
template <class M> void MappingSequence<M>::rotate(bool left) {
  if (spline()) throw std::runtime_error("Cannot rotate in spline mode");
  KVLib::Ref<M> m = copy();
  const std::size_t w = m->stride();
  auto& t = m->values;
  if (left) std::rotate(t.begin(), t.begin() + std::ptrdiff_t(w), t.end());
  else std::rotate(t.begin(), t.end() - std::ptrdiff_t(w), t.end());
  m->shape = Curve::Shape::User;
  m_set(std::move(m));
}

template <class M> const Curve::Spline& MappingSequence<M>::knots() const {
  static const Curve::Spline none;
  // Holding the curve in m_seen keeps the returned reference valid until the next const knots()
  // call, even if the curve is replaced meanwhile.
  m_seen = current();
  return m_seen ? m_seen->spline : none;
}

// Each call starts a new draft from the current curve, so changes to an earlier draft that were
// not passed on by recompute() are lost.
template <class M> Curve::Spline& MappingSequence<M>::knots() {
  m_draft = copy();
  return m_draft->spline;
}

// Samples the draft's knots into its table and makes it the current curve. Without a draft it does
// nothing, so a second call in a row is harmless.
template <class M> void MappingSequence<M>::recompute() {
  if (!m_draft) return;
  KVLib::Ref<M> m = std::move(m_draft);
  m_draft = nullptr;
  m->assign(m->spline);
  m_set(std::move(m));
}

template class MappingSequence<Curve::Mapping<char, 256, -1, 1>>;
template class MappingSequence<Curve::Mapping<char, 128, 0, 1>>;

namespace {

// Steps are offset by half the inner size: with 64 inner steps, step 0 here is inner step 32.
// Knots are offset by one, which hides the inner sequence's first knot and makes the one after it
// knot 0.
class UnipolarSeq final : public ModCurveSequence {
public:
  explicit UnipolarSeq(std::unique_ptr<ModCurveSequence> inner) : m_inner(std::move(inner)) {}

  std::uint64_t size() const override { return half(); }
  double value(std::size_t i) const override { return m_inner->value(i + half()); }
  std::size_t resolution() const override { return m_inner->resolution() >> 1; }
  bool signed_domain() const override { return false; }
  bool signed_values() const override { return m_inner->signed_values(); }
  Range domain() const override { return {0, 1}; }
  Range range() const override { return m_inner->range(); }
  std::size_t knot_count() const override {
    const std::size_t n = m_inner->knot_count();
    return n > 0 ? n - 1 : 0;
  }
  Knot knot(std::size_t i) const override { return m_inner->knot(i + 1); }
  Segment knot_with_neighbours(std::size_t i) const override { return m_inner->knot_with_neighbours(i + 1); }
  void interpolate(std::size_t count, const std::function<void(CurvePoint)>& cb) const override {
    m_inner->interpolate(count, cb);
  }

  void set_value(std::size_t i, double v) override { m_inner->set_value(i + half(), v); }
  bool move_knot(std::size_t i, float x, float y, float c) override {
    // Knot 0 is held at x = 0 whatever the caller asks, so that the visible half keeps starting at
    // the centre.
    return m_inner->move_knot(i + 1, i == 0 ? 0.0f : x, y, c);
  }
  void insert_knot(std::size_t i, float x, float y, float c) override { m_inner->insert_knot(i + 1, x, y, c); }
  void remove_knot(std::size_t i) override { m_inner->remove_knot(i + 1); }

  CurveShape shape() const override { return m_inner->shape(); }
  void shape(CurveShape s) override { m_inner->shape(s); }
  void size(std::uint64_t n) override { m_inner->size(2 * n); }
  void smooth(bool on) override { m_inner->smooth(on); }
  bool smooth() const override { return m_inner->smooth(); }
  bool builtin() const override { return m_inner->builtin(); }
  bool spline() const override { return m_inner->spline(); }
  void make_spline(bool on) override {
    // Returning early matters: a repeated call would otherwise insert a second centre knot.
    if (on == spline()) return;
    m_inner->make_spline(on);
    // The centre of the domain, where the visible half starts.
    if (on) m_inner->insert_knot(1, 0, 0, 0);
  }
  // The inner rotation would carry steps across the centre, so the visible ones are moved one at a
  // time: a b c d becomes b c d a. Each is read before it is overwritten, which is why
  // rotate_right() runs downwards.
  void rotate_left() override {
    const std::size_t n = half();
    if (n == 0) return;
    const double first = value(0);
    for (std::size_t k = 0; k + 1 < n; ++k) set_value(k, value(k + 1));
    set_value(n - 1, first);
  }
  void rotate_right() override {
    const std::size_t n = half();
    if (n == 0) return;
    const double last = value(n - 1);
    for (std::size_t k = n - 1; k > 0; --k) set_value(k, value(k - 1));
    set_value(0, last);
  }

private:
  std::size_t half() const { return std::size_t(m_inner->size() >> 1); }

  std::unique_ptr<ModCurveSequence> m_inner;
};

} // namespace

std::unique_ptr<ModCurveSequence> make_unipolar(std::unique_ptr<ModCurveSequence> inner) {
  return std::make_unique<UnipolarSeq>(std::move(inner));
}

std::string shapeText(CurveShape s) {
  if (s == inheritShape) return "Inherit";
  return std::string(Curve::shapeName(s));
}

// Takes exactly the text shapeText() gives. The position in the name list is used as the shape's
// number, so the names must stay in enum order; an unknown name is thrown back as the message.
CurveShape parseShape(std::string_view line) {
  if (line == "Inherit") return inheritShape;
  const auto& names = enum_names<CurveShape>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == line) return CurveShape(std::int32_t(i));
  throw std::invalid_argument(std::string(line));
}

std::ostream& writeShape(std::ostream& out, CurveShape s) { return out << shapeText(s); }

// Consumes a whole line, whereas writeShape() writes no line end, so a writer must add one before
// any further data.
CurveShape readShape(std::istream& in) {
  std::string line;
  std::getline(in, line);
  return parseShape(line);
}

} // namespace KVPlug::Uix
