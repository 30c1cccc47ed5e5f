// The filter effects: one of the modulated filters in an effect slot or insert. FilterT carries
// the filter's settings record directly after the effect base; its processor owns the filter's
// run-time state and hands every block to it, after giving it the settings of the moment.
// Wet and Dry play no part here: the filter sees only its record.
#pragma once

#include <kvplug/filters/bassline.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/fx/effect.h>

#include <type_traits>

namespace KVPlug::FX {

namespace detail {
template <typename P>
struct FilterModulator;
template <>
struct FilterModulator<Filters::ParamsBase> {
  using type = Filters::Bassline::Modulator;
};
template <>
struct FilterModulator<Filters::Biquad::Params> {
  using type = Filters::Biquad::Modulator;
};
template <>
struct FilterModulator<Filters::SvfLTP::Params> {
  using type = Filters::SvfLTP::Modulator;
};
} // namespace detail

template <typename E>
class FilterProc;

// P: Filters::ParamsBase (the bass-line filter), Filters::Biquad::Params or
// Filters::SvfLTP::Params.
template <typename P>
class FilterT : public Effect, public P {
public:
  using Params = P;
  using Modulator = typename detail::FilterModulator<P>::type;

  FilterT() noexcept = default;
  FilterT(const FilterT&) noexcept = default;
  FilterT(FilterT&&) noexcept = default;
  FilterT& operator=(const FilterT&) noexcept = default;
  FilterT& operator=(FilterT&&) noexcept = default;

  ProcessorPtr createProcessor(double sampleRate) override;
};

template <typename E>
class FilterProc : public ProcessorImpl<E> {
public:
  FilterProc(E& effect, double sampleRate) noexcept : ProcessorImpl<E>(effect), m_sampleRate(sampleRate) {
    const auto& p = static_cast<const typename E::Params&>(effect);
    if constexpr (std::is_same_v<typename E::Modulator, Filters::Bassline::Modulator>) {
      modulator.kc = 0.99f;
      modulator.kr = 0.99f;
      modulator.set(p);
      modulator.reset();
    } else {
      modulator.set(p);
      modulator.reset(0.0f, 0.0f, 0.0f);
    }
  }

  // Settings changed since the last block reach the filter now.
  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    modulator.set(static_cast<const typename E::Params&>(this->effect()));
    modulator.process(m_sampleRate, src, dst, offset, frames, step, channels, modA, modB);
  }

  typename E::Modulator modulator;

private:
  double m_sampleRate;
};

template <typename P>
ProcessorPtr FilterT<P>::createProcessor(double sampleRate) {
  return ProcessorPtr(new FilterProc<FilterT<P>>(*this, sampleRate));
}

using BasslineFilter = FilterT<Filters::ParamsBase>;
using BiquadFilter = FilterT<Filters::Biquad::Params>;
using SvfFilter = FilterT<Filters::SvfLTP::Params>;

} // namespace KVPlug::FX
