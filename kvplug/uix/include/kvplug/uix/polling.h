// A value model that re-reads its data on each tick of a poll source and fires 'VALUCHNG' only
// when what it reads differs from what it saw last: editor models over data that automation,
// presets or the engine change behind the editor's back. Number models compare their numbers
// (their Values may never compare equal), other models, and number models that declare
// pollsValues, their Values. UI thread only.
#pragma once

#include <kvplug/uix/automated.h>
#include <kvui/models/valuemodel.h>

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace KVPlug {

// M is the model polled (a KVUi::ValueModel); it is built from the arguments after the source.
// The source is not owned and must outlive the model; null polls nothing.
template <class M, class Source = BasicPollSource>
  requires std::derived_from<M, KVUi::ValueModel>
class PollingValueModel : public M, public PolledModel {
public:
  template <class... A>
  explicit PollingValueModel(Source* source, A&&... a) : M(std::forward<A>(a)...), m_source(source) {
    m_last = read();
    if (m_source) m_source->add(this);
  }
  ~PollingValueModel() override {
    if (m_source) m_source->remove(this);
  }
  PollingValueModel(const PollingValueModel&) = delete;
  PollingValueModel& operator=(const PollingValueModel&) = delete;

  void poll() override {
    auto now = read();
    if (same(now, m_last)) return;
    auto before = std::exchange(m_last, std::move(now));
    M::valueChanged(asValue(before), M::value());
  }

  // The setter, then one announcement when the data moved (a silent setter of M included).
  void setValue(const KVUi::Value& v) override {
    M::store(v);
    poll();
  }
  void valueChanged(const KVUi::Value& previous, const KVUi::Value& current) override {
    m_last = read();
    M::valueChanged(previous, current);
  }

private:
  static constexpr bool numeric = std::is_base_of_v<KVUi::NumberModel, M> && !requires { M::pollsValues; };
  using Seen = std::conditional_t<numeric, std::int64_t, KVUi::Value>;

  Seen read() const {
    if constexpr (numeric) return M::number();
    else return M::value();
  }
  static bool same(const Seen& a, const Seen& b) { return a == b; }
  KVUi::Value asValue(const Seen& s) const {
    if constexpr (numeric) return M::valueOf(s);
    else return s;
  }

  Source* m_source;
  Seen m_last;
};

} // namespace KVPlug
