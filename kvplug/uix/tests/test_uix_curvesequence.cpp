// The curve sequences over an owner's curve: steps and their table, smoothing, rotation, the
// spline's knots, the shapes (the shared preset curves never changed, every change one edit of
// the owner), the unipolar half and the shapes' text form.
#include <kvplug/uix/curvesequence.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace KVPlug::Uix;
using KVPlug::Modulation::Curve;

namespace {

using ModCurve = Curve::Mapping<char, 256, -1, 1>;
using VelocityCurve = Curve::Mapping<char, 128, 0, 1>;

// The owner: its curve reference and the edits that replaced it.
template <class M> struct Owner {
  KVLib::Ref<M> curve;
  int edits = 0;
  std::unique_ptr<MappingSequence<M>> sequence() {
    return std::make_unique<MappingSequence<M>>([this] { return curve; },
                                                [this](KVLib::Ref<M> c) { curve = std::move(c), ++edits; });
  }
};

// A User curve of `steps` steps whose point i is (i % 128) - 64, smoothing off.
KVLib::Ref<ModCurve> ramp(std::uint32_t steps) {
  auto c = KVLib::makeRef<ModCurve>(Curve::Shape::User);
  for (std::size_t i = 0; i < 256; ++i) c->values[i] = std::int8_t(int(i % 128) - 64);
  c->setStride(256 / steps);
  c->smooth = 0;
  return c;
}

template <class F> void expectThrow(F&& f, const std::string& what) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << what;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), what);
  }
}

TEST(CurveSequence, StepsReadTheTable) {
  Owner<ModCurve> o{ramp(16)};
  auto s = o.sequence();
  EXPECT_EQ(s->size(), 16u);
  EXPECT_EQ(s->resolution(), 256u);
  EXPECT_TRUE(s->signed_domain());
  EXPECT_EQ(s->domain(), ReadOnlySequence::Range(-1, 1));
  EXPECT_DOUBLE_EQ(s->value(3), o.curve->values[48] / 127.0);
  EXPECT_THROW(s->value(16), std::out_of_range);

  Owner<VelocityCurve> v{VelocityCurve::builtin(0)};
  auto vs = v.sequence();
  EXPECT_EQ(vs->resolution(), 128u);
  EXPECT_FALSE(vs->signed_domain());
  EXPECT_FALSE(vs->signed_values());
  EXPECT_EQ(vs->range(), ReadOnlySequence::Range(0, 1));

  Owner<ModCurve> none;
  EXPECT_EQ(none.sequence()->size(), 0u);
  EXPECT_TRUE(none.sequence()->builtin());
  EXPECT_TRUE(none.sequence()->smooth());
  EXPECT_EQ(none.sequence()->shape(), inheritShape);
}

TEST(CurveSequence, Smoothing) {
  // 8 steps of width 32: points between step starts run towards the next start, the last step
  // towards the table's last point.
  Owner<ModCurve> o{ramp(8)};
  const auto before = o.curve->values;
  auto s = o.sequence();
  s->smooth(true);
  EXPECT_TRUE(s->smooth());
  for (std::size_t k = 0; k < 8; ++k) {
    const double a = before[k * 32], b = k < 7 ? before[k * 32 + 32] : before[255];
    for (std::size_t j = 0; j < 32; ++j)
      ASSERT_EQ(o.curve->values[k * 32 + j], std::int8_t(int((1 - j / 32.0) * a + j / 32.0 * b))) << k << " " << j;
  }
  s->smooth(false);
  for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(o.curve->values[i], o.curve->values[i & ~std::size_t(31)]);

  // Width 1: smoothing changes no point.
  Owner<ModCurve> fine{ramp(256)};
  const auto table = fine.curve->values;
  fine.sequence()->smooth(true);
  EXPECT_EQ(fine.curve->values, table);
}

TEST(CurveSequence, SetValueWritesTheStepAndItsNeighbourRuns) {
  Owner<ModCurve> o{ramp(16)};
  auto s = o.sequence();
  s->set_value(2, 0.5);
  EXPECT_EQ(o.curve->values[32], 64);  // halves away from zero
  EXPECT_DOUBLE_EQ(s->value(2), 64 / 127.0);
  for (std::size_t j = 1; j < 16; ++j) EXPECT_EQ(o.curve->values[32 + j], 64);
  s->set_value(0, 9);  // clamped
  EXPECT_EQ(o.curve->values[0], 127);
  EXPECT_EQ(o.edits, 2);
}

TEST(CurveSequence, Rotation) {
  Owner<ModCurve> o{ramp(16)};
  const auto table = o.curve->values;
  auto s = o.sequence();
  s->rotate_left();
  EXPECT_EQ(o.curve->values[0], table[16]);
  EXPECT_EQ(o.curve->values[240], table[0]);
  s->rotate_right();
  EXPECT_EQ(o.curve->values, table);

  s->make_spline(true);
  const auto spline = o.curve;
  const int edits = o.edits;
  expectThrow([&] { s->rotate_left(); }, "Cannot rotate in spline mode");
  expectThrow([&] { s->rotate_right(); }, "Cannot rotate in spline mode");
  EXPECT_EQ(o.curve.get(), spline.get());
  EXPECT_EQ(o.edits, edits);
}

TEST(CurveSequence, Knots) {
  Owner<ModCurve> o{ramp(16)};
  auto s = o.sequence();
  EXPECT_EQ(s->knot_count(), 0u);
  s->make_spline(true);
  EXPECT_TRUE(s->spline());
  EXPECT_EQ(o.curve->stride(), 16u);  // the step width stays
  ASSERT_EQ(s->knot_count(), 2u);     // User: a straight line from -1 to 1

  struct Bad { const char* name; std::function<void()> act; };
  const Bad bad[] = {
      {"insert at 0", [&] { s->insert_knot(0, 0, 0, 0); }},
      {"insert at the count", [&] { s->insert_knot(2, 0, 0, 0); }},
      {"remove 0", [&] { s->remove_knot(0); }},
      {"remove at the count", [&] { s->remove_knot(2); }},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    const auto before = o.curve;
    expectThrow(b.act, "Knot index out of range");
    EXPECT_EQ(o.curve.get(), before.get());
  }

  s->insert_knot(1, 0.25f, 0.5f, 0);
  ASSERT_EQ(s->knot_count(), 3u);
  EXPECT_EQ(s->knot(1).x, 0.25f);
  // The table follows the knots: the step at x = 0.25 (step 10 of 16) lies near the knot's 0.5.
  EXPECT_NEAR(s->value(10), 0.5, 0.1);

  struct Move { const char* name; std::size_t i; float x, y; bool changed; float xAfter; };
  const Move moves[] = {
      {"an inner knot past its right neighbour: clamped", 1, 3, 0.5f, true, 1},
      {"the same again: nothing changed", 1, 1, 0.5f, false, 1},
      {"the first knot keeps the domain's start", 0, 0.3f, -0.5f, true, -1},
      {"the last knot keeps its end", 2, -0.7f, 0.2f, true, 1},
      {"inner knot back left, clamped to the first", 1, -4, 0, true, -1},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(s->move_knot(m.i, m.x, m.y, 0), m.changed);
    EXPECT_EQ(s->knot(m.i).x, m.xAfter);
    EXPECT_EQ(s->knot(m.i).y, m.y);
  }
  EXPECT_THROW(s->move_knot(3, 0, 0, 0), std::out_of_range);

  // An insert keeps the knots in order.
  s->insert_knot(1, 5, 0, 0);
  EXPECT_LE(s->knot(1).x, s->knot(2).x);
  s->remove_knot(1);
  EXPECT_EQ(s->knot_count(), 3u);

  int drawn = 0;
  s->interpolate(50, [&](ReadOnlySequence::CurvePoint p) {
    EXPECT_GE(p.x, -1);
    EXPECT_LE(p.x, 1);
    ++drawn;
  });
  EXPECT_GT(drawn, 40);

  s->make_spline(false);
  EXPECT_FALSE(s->spline());
  EXPECT_EQ(s->knot_count(), 0u);
  Owner<ModCurve> none;
  expectThrow([&] { none.sequence()->make_spline(true); }, "No curve");
}

TEST(CurveSequence, ShapesAndTheSharedCurves) {
  const auto linear = ModCurve::builtin(0);
  const auto linearTable = linear->values;
  Owner<ModCurve> o{ModCurve::builtin(0)};
  auto s = o.sequence();
  EXPECT_TRUE(s->builtin());

  // Edits of a shared preset curve go into a copy of the owner's own.
  s->size(16);
  s->set_value(1, -1);
  s->smooth(false);
  EXPECT_NE(o.curve.get(), linear.get());
  EXPECT_EQ(linear->values, linearTable);
  EXPECT_EQ(linear->stride(), 1u);
  EXPECT_EQ(o.curve->shape, Curve::Shape::User);  // its table is no preset any more
  EXPECT_FALSE(s->builtin());

  struct Case { int shape; bool spline; bool shared; };
  const Case cases[] = {
      {3, false, true}, {13, false, true}, {0, true, false}, {5, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shape);
    o.curve = ramp(16);
    if (k.spline) s->make_spline(true);
    s->shape(CurveShape(k.shape));
    EXPECT_EQ(o.curve.get() == ModCurve::builtin(k.shape).get(), k.shared);
    EXPECT_EQ(s->shape(), CurveShape(k.shape));
    EXPECT_EQ(s->spline(), k.spline);
    if (k.spline) {
      EXPECT_EQ(o.curve->stride(), 16u);
    }
  }

  // User: a fresh copy of the steps and smooth flag, without the knots.
  o.curve = ramp(8);
  s->make_spline(true);
  const auto source = o.curve;
  s->shape(Curve::Shape::User);
  EXPECT_NE(o.curve.get(), source.get());
  EXPECT_EQ(o.curve->values, source->values);
  EXPECT_EQ(o.curve->stride(), 32u);
  EXPECT_EQ(o.curve->smooth, source->smooth);
  EXPECT_FALSE(s->spline());

  s->shape(inheritShape);
  EXPECT_FALSE(o.curve);
  const int edits = o.edits;
  EXPECT_THROW(s->shape(CurveShape(15)), std::out_of_range);
  EXPECT_THROW(s->shape(CurveShape(-2)), std::out_of_range);
  EXPECT_EQ(o.edits, edits);

  o.curve = ramp(16);
  EXPECT_THROW(s->size(3), std::invalid_argument);
  EXPECT_THROW(s->size(0), std::invalid_argument);
  EXPECT_THROW(s->size(512), std::invalid_argument);
  EXPECT_EQ(o.curve->stride(), 16u);
}

TEST(CurveSequence, UnipolarShowsTheUpperHalf) {
  Owner<ModCurve> o{ramp(16)};
  auto u = make_unipolar(o.sequence());
  EXPECT_EQ(u->size(), 8u);
  EXPECT_EQ(u->resolution(), 128u);
  EXPECT_FALSE(u->signed_domain());
  EXPECT_EQ(u->domain(), ReadOnlySequence::Range(0, 1));
  EXPECT_DOUBLE_EQ(u->value(0), o.curve->values[8 * 16] / 127.0);
  u->set_value(1, 1);
  EXPECT_EQ(o.curve->values[9 * 16], 127);
  u->size(4);
  EXPECT_EQ(o.curve->stride(), 32u);  // 8 inner steps
  EXPECT_EQ(u->size(), 4u);

  // Rotation moves the visible steps only.
  Owner<ModCurve> r{ramp(16)};
  auto ru = make_unipolar(r.sequence());
  auto inner = r.sequence();
  std::vector<double> lower, upper;
  for (std::size_t i = 0; i < 8; ++i) lower.push_back(inner->value(i)), upper.push_back(ru->value(i));
  ru->rotate_left();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(ru->value(i), upper[(i + 1) % 8]);
  ru->rotate_right();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(ru->value(i), upper[i]);
    EXPECT_DOUBLE_EQ(inner->value(i), lower[i]);
  }

  // Into spline mode: a knot at the centre, the first the unipolar curve shows.
  ru->make_spline(true);
  EXPECT_EQ(inner->knot_count(), 3u);
  EXPECT_EQ(ru->knot_count(), 2u);
  EXPECT_EQ(ru->knot(0).x, 0);
  EXPECT_TRUE(ru->move_knot(0, 0.5f, 0.25f, 0));
  EXPECT_EQ(inner->knot(1).x, 0);  // forced to the centre
  EXPECT_EQ(inner->knot(1).y, 0.25f);
}

TEST(CurveSequence, ShapeText) {
  struct Case { const char* text; int shape; };
  const Case cases[] = {{"Inherit", -1}, {"Linear", 0}, {"Inverse Logarithmic 3", 13}, {"User", 14}};
  for (const auto& k : cases) {
    EXPECT_EQ(parseShape(k.text), CurveShape(k.shape));
    std::ostringstream out;
    writeShape(out, CurveShape(k.shape));
    EXPECT_EQ(out.str(), k.text);
  }
  for (const char* bad : {"user", "Linear ", "", "inherit"}) expectThrow([&] { parseShape(bad); }, bad);
  std::istringstream in("Exponential 2\nUser\n");
  EXPECT_EQ(readShape(in), CurveShape(2));
  EXPECT_EQ(readShape(in), CurveShape(14));
  EXPECT_THROW(shapeText(CurveShape(15)), std::out_of_range);
}

TEST(CurveSequence, ViewsShowStepsOnly) {
  struct View : ModCurveView {
    std::uint64_t size() const override { return 4; }
    double value(std::size_t) const override { return 0; }
    std::size_t resolution() const override { return 128; }
    bool signed_domain() const override { return false; }
    bool signed_values() const override { return false; }
    CurveShape shape() const override { return CurveShape(2); }
  } v;
  EXPECT_EQ(v.knot_count(), 0u);
  EXPECT_EQ(v.domain(), ReadOnlySequence::Range(0, 0));
  expectThrow([&] { v.knot(0); }, "should not reach");
  expectThrow([&] { v.knot_with_neighbours(0); }, "should not reach");
  expectThrow([&] { v.interpolate(4, [](ReadOnlySequence::CurvePoint) {}); }, "should not reach");
}

// The product's sequence over an owner's reference and modifier, as a curve button builds it.
template <class M> struct ModifiedOwner {
  KVLib::Ref<M> curve;
  int edits = 0;
  int oldCountInside = -1;  // the replaced curve's count while the modifier still runs
  std::unique_ptr<detail::ModCurveSequenceT<M>> sequence() {
    return std::make_unique<detail::ModCurveSequenceT<M>>(
        [this]() -> KVLib::Ref<M>& { return curve; },
        [this](const std::function<void(KVLib::Ref<M>&)>& edit) {
          // Read through the raw pointer: a curve already freed here is a use after free.
          M* old = curve.get();
          edit(curve);
          ++edits;
          if (old && curve.get() != old) oldCountInside = old->refCount();
        });
  }
};

TEST(CurveSequence, ProductSequenceShapesAndSteps) {
  struct Table { const char* name; int shape; bool wide; std::size_t at; int entry; };
  const Table tables[] = {
      {"Linear 256 first", 0, true, 0, -127},  {"Linear 256 last", 0, true, 255, 127},
      {"Linear 256 below the middle", 0, true, 127, 0}, {"Linear 256 above it", 0, true, 128, 0},
      {"Linear 128 first", 0, false, 0, 0},   {"Linear 128 last", 0, false, 127, 127},
      {"Inverse Exponential 2 first", 9, false, 0, 127},
      {"Inverse Exponential 2 last", 9, false, 127, 0},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    if (t.wide) {
      ModifiedOwner<ModCurve> o{KVLib::makeRef<ModCurve>(Curve::Shape::User)};
      o.sequence()->shape(CurveShape(t.shape));
      EXPECT_EQ(o.curve.get(), ModCurve::builtin(t.shape).get());
      EXPECT_EQ(o.curve->values[t.at], t.entry);
    } else {
      ModifiedOwner<VelocityCurve> o{KVLib::makeRef<VelocityCurve>(Curve::Shape::User)};
      o.sequence()->shape(CurveShape(t.shape));
      EXPECT_EQ(o.curve->values[t.at], t.entry);
    }
  }

  struct Step { double v; int entry; };
  const Step steps[] = {{1.0, 127}, {-1.0, -127}, {0.999, 126}, {0.5, 63}, {-0.5, -63}, {4.0, 127}, {-9.0, -127}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.v);
    ModifiedOwner<ModCurve> o{ramp(256)};
    o.sequence()->set_value(0, st.v);
    EXPECT_EQ(o.curve->values[0], st.entry);
    EXPECT_EQ(o.edits, 1);
  }
  ModifiedOwner<VelocityCurve> v{KVLib::makeRef<VelocityCurve>(Curve::Shape::User)};
  v.sequence()->set_value(3, -0.5);  // below the velocity curve's range
  EXPECT_EQ(v.curve->values[3], 0);

  // User over Exponential 1: the exact table, width and smooth flag, now private and editable;
  // the shared curve is left as it was.
  const auto exp1 = ModCurve::builtin(1);
  const auto exp1Table = exp1->values;
  ModifiedOwner<ModCurve> o{exp1};
  auto s = o.sequence();
  EXPECT_TRUE(s->builtin());
  s->shape(Curve::Shape::User);
  EXPECT_NE(o.curve.get(), exp1.get());
  EXPECT_EQ(o.curve->values, exp1Table);
  EXPECT_EQ(o.curve->stride(), exp1->stride());
  EXPECT_EQ(o.curve->smooth, exp1->smooth);
  EXPECT_FALSE(s->builtin());
  s->size(16);
  EXPECT_EQ(o.curve->stride(), 16u);
  EXPECT_EQ(s->size(), 16u);
  s->set_value(2, -1);
  EXPECT_EQ(exp1->values, exp1Table);
  EXPECT_EQ(exp1->stride(), 1u);
}

TEST(CurveSequence, ProductSequenceSplineMode) {
  ModifiedOwner<ModCurve> o{ramp(16)};
  auto s = o.sequence();
  s->make_spline(false);  // already in step mode
  EXPECT_EQ(o.edits, 0);
  s->make_spline(true);
  s->make_spline(true);
  EXPECT_EQ(o.edits, 1);
  // Spline mode starts from the User shape's straight line, keeps the step count and is editable.
  EXPECT_EQ(o.curve->shape, Curve::Shape::User);
  EXPECT_EQ(o.curve->stride(), 16u);
  EXPECT_EQ(o.curve->smooth, 1);
  EXPECT_EQ(o.curve->spline, Curve::Spline::fromShape(Curve::Shape::User, -1, 1));
  EXPECT_FALSE(s->builtin());

  // A preset shape chosen in spline mode stays a spline, over that shape's knots, still editable.
  for (int shape : {0, 5, 9}) {
    SCOPED_TRACE(shape);
    s->shape(CurveShape(shape));
    EXPECT_TRUE(s->spline());
    EXPECT_EQ(o.curve->spline, Curve::Spline::fromShape(CurveShape(shape), -1, 1));
    EXPECT_FALSE(s->builtin());
    EXPECT_NE(o.curve.get(), ModCurve::builtin(shape).get());
  }
  EXPECT_TRUE(s->move_knot(0, -1, 0.25f, 0));
  EXPECT_EQ(o.curve->values[0], KVPlug::Modulation::curveStep(0.25f, -1, 1));

  const auto before = o.curve;
  const int edits = o.edits;
  expectThrow([&] { s->rotate_right(); }, "Cannot rotate in spline mode");
  EXPECT_EQ(o.curve.get(), before.get());
  EXPECT_EQ(o.edits, edits);

  // Empty, as the editor may offer it, wins over spline mode.
  s->shape(inheritShape);
  EXPECT_FALSE(o.curve);
  EXPECT_TRUE(s->smooth());
  EXPECT_EQ(s->size(), 0u);
  EXPECT_EQ(s->shape(), inheritShape);
  EXPECT_TRUE(s->builtin());
  expectThrow([&] { s->make_spline(true); }, "No curve");
}

// The curve an edit replaces lives on until the owner's modifier (and the lock it holds) is done.
TEST(CurveSequence, ProductSequenceReleasesTheOldCurveAfterTheEdit) {
  const std::function<void(detail::ModCurveSequenceT<ModCurve>&)> edits[] = {
      [](auto& s) { s.set_value(1, 0.5); }, [](auto& s) { s.smooth(true); },   [](auto& s) { s.size(8); },
      [](auto& s) { s.rotate_left(); },     [](auto& s) { s.make_spline(true); },
      [](auto& s) { s.shape(Curve::Shape::User); }, [](auto& s) { s.shape(CurveShape(3)); },
  };
  for (std::size_t k = 0; k < std::size(edits); ++k) {
    SCOPED_TRACE(k);
    ModifiedOwner<ModCurve> o{ramp(16)};
    edits[k](*o.sequence());
    EXPECT_GE(o.oldCountInside, 1);
  }

  // Knot edits too: the drawn knots go to the owner as a new curve.
  ModifiedOwner<ModCurve> o{ramp(16)};
  auto s = o.sequence();
  s->make_spline(true);
  o.oldCountInside = -1;
  s->insert_knot(1, 0, 0.5f, 0);
  EXPECT_GE(o.oldCountInside, 1);
}

TEST(CurveSequence, ProductViewReadsTheOwnersSteps) {
  KVLib::Ref<VelocityCurve> curve = VelocityCurve::builtin(0);
  detail::ModCurveViewT<VelocityCurve> v([&]() -> KVLib::Ref<VelocityCurve>& { return curve; });
  EXPECT_EQ(v.size(), 128u);
  EXPECT_EQ(v.resolution(), 128u);
  EXPECT_FALSE(v.signed_values());
  EXPECT_DOUBLE_EQ(v.value(127), 1.0);
  EXPECT_EQ(v.shape(), CurveShape(0));
  expectThrow([&] { v.knot(0); }, "should not reach");
  curve = nullptr;
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.shape(), inheritShape);
}

} // namespace
