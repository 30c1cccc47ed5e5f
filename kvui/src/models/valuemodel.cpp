/*
 * Keeps a model's value and tells listeners when it changes. A set compares first, stores through
 * the subclass, then fires an event with the value read back. Number models derive clamping,
 * fractions, steps and option lists from their range, with the stepping mode choosing between
 * percentages and plain amounts. Proxies share a target and fire its changes again with themselves
 * as the source.
 */
#include <kvui/models/valuemodel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KVUi {

void ValueModel::setValue(const Value& v) {
  Value old = value();
  if (v == old) return;
  store(v);
  valueChanged(old, value());
}

std::vector<Value> ValueModel::options(int) const { return {}; }

// The event points at a local, so a listener that keeps the value past the call needs its own
// copy. An empty current is replaced by what value() returns now.
void ValueModel::valueChanged(const Value& previous, const Value& current) {
  Value now = current.empty() ? value() : current;
  ValueModelEvent e;
  e.source = this;
  e.tag = ValueChangedTag;
  e.value = &now;
  e.previous = previous;
  fire(e);
}

namespace {

std::int64_t clampTo(std::int64_t n, std::int64_t lo, std::int64_t hi) {
  if (n > hi) return hi;
  if (n < lo) return lo;
  return n;
}

// cur's place in [lo, hi] in percent, 0 to 100.
double percentOf(std::int64_t cur, std::int64_t lo, std::int64_t hi) {
  if (lo == 0 && hi == 100) return std::clamp(double(cur), 0.0, 100.0);
  double span = double(hi) - double(lo);
  if (span <= 0) return 0;
  return std::clamp((double(cur) - double(lo)) / span * 100.0, 0.0, 100.0);
}

// Rounds the offset to the nearest whole number, halves up: lo 10, hi 20 and x 0.25 give 2.5 +
// 0.5, cut to 3, so 13.
std::int64_t atFraction(std::int64_t lo, std::int64_t hi, double x) {
  return lo + std::int64_t(std::trunc((double(hi) - double(lo)) * std::clamp(x, 0.0, 1.0) + 0.5));
}

} // namespace

void NumberModel::store(const Value& v) {
  if (const std::int64_t* n = v.get<std::int64_t>()) {
    storeNumber(*n);
    return;
  }
  std::string text = v.toString();
  if (text.empty()) {
    storeNumber(defaultNumber());
    return;
  }
  storeNumber(KVLib::lexical_cast<std::int64_t>(text));
}

void NumberModel::setNumber(std::int64_t n) {
  std::int64_t k = clampTo(n, minimum(), maximum());
  std::int64_t cur = number();
  if (k == cur) return;
  Value old = value();
  storeNumber(k);
  // storeNumber may leave the number as it was, so it is read again before an event goes out.
  if (number() != cur) valueChanged(old, value());
}

double NumberModel::fraction() const {
  std::int64_t lo = minimum(), hi = maximum(), n = number();
  if (lo == 0 && hi == 1) return std::clamp(double(n), 0.0, 1.0);
  if (hi <= lo) return 0;
  return std::clamp((double(n) - double(lo)) / (double(hi) - double(lo)), 0.0, 1.0);
}

void NumberModel::setFraction(double x) { setNumber(atFraction(minimum(), maximum(), x)); }

std::int64_t NumberModel::stepBy(Stepping s, std::int32_t count) {
  std::int64_t lo = minimum(), hi = maximum(), cur = number();
  // The product is 32-bit as in the stepping record; wrap rather than overflow.
  auto d = std::int32_t(std::uint32_t(count) * std::uint32_t(s.amount));
  // Here d is in percentage points: from 50 in 0 to 200, a d of 10 goes from 25 to 35 percent,
  // which is 70.
  if (s.mode == 1) {
    double p = percentOf(cur, lo, hi);
    setNumber(atFraction(lo, hi, (p + d) * 0.01));
  } else {
    std::int64_t moved;
    if (__builtin_add_overflow(cur, std::int64_t(d), &moved)) moved = d > 0 ? hi : lo;
    setNumber(clampTo(moved, lo, hi));
  }
  return number();
}

// Mode 2 ignores step. Otherwise 0 gives three entries, and any other step gives the spacing by
// its size and the order by its sign. hi is appended after the loop, so it appears once: with
// plain amounts, 0 to 10 by 4 gives 0, 4, 8, 10, and by -4 the reverse.
std::vector<Value> NumberModel::options(int step) const {
  Stepping s = stepping();
  std::int64_t lo = minimum(), hi = maximum();
  std::vector<Value> out;
  if (s.mode == 2) {
    for (std::int64_t i = lo; i <= hi; ++i) {
      out.push_back(valueOf(i));
      if (i == hi) break;  // hi may be the largest number
    }
    return out;
  }
  std::int64_t e = std::llabs(std::int64_t(step));
  if (e == 0) {
    std::int64_t m = defaultNumber();
    if (!(lo < m && m < hi)) m = lo + (hi - lo) / 2;
    out = {valueOf(lo), valueOf(m), valueOf(hi)};
  } else {
    for (std::int64_t f = lo; f < hi;) {
      out.push_back(valueOf(f));
      std::int64_t next;
      if (s.mode == 1) next = atFraction(lo, hi, (double(e) + percentOf(f, lo, hi)) * 0.01);
      else next = f > hi - e ? hi : f + e;
      // A percentage step too small to move still has to end the list.
      f = next > f ? next : f + 1;
    }
    out.push_back(valueOf(hi));
  }
  if (step < 0) std::reverse(out.begin(), out.end());
  return out;
}

ProxyModel::ProxyModel(std::shared_ptr<ValueModel> target) : m_target(std::move(target)) { listen(); }

// The listener captures this, so the new proxy must register its own; taking over the old
// registration would keep calling into the other object.
ProxyModel::ProxyModel(ProxyModel&& other) : m_target(other.m_target) {
  listen();
  other.m_registration.reset();
}

void ProxyModel::listen() {
  m_registration = m_target->addChangeListener([this](const ValueModelEvent&) {
    Value now = value();
    ValueModelEvent e;
    e.source = this;
    e.tag = ValueChangedTag;
    e.value = &now;
    e.previous = now;
    fire(e);
  });
}

ProxyNumberModel::ProxyNumberModel(std::shared_ptr<NumberModel> target) : m_target(std::move(target)) { listen(); }

ProxyNumberModel::ProxyNumberModel(ProxyNumberModel&& other) : m_target(other.m_target) {
  listen();
  other.m_registration.reset();
}

void ProxyNumberModel::listen() {
  m_registration = m_target->addChangeListener([this](const ValueModelEvent&) {
    Value now(number());
    ValueModelEvent e;
    e.source = this;
    e.tag = ValueChangedTag;
    e.value = &now;
    // The earlier number is not at hand here, so previous repeats the present one.
    e.previous = now;
    fire(e);
  });
}

std::shared_ptr<ProxyNumberModel> ProxyNumberModel::createProxy(std::shared_ptr<NumberModel> target) const {
  return std::make_shared<ProxyNumberModel>(std::move(target));
}

} // namespace KVUi
