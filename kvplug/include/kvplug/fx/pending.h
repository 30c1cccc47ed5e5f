// The base of effects whose processing is not built yet: their settings exist, createProcessor
// refuses with std::logic_error naming the effect.
#pragma once

#include <kvplug/fx/effect.h>

namespace KVPlug::FX {

namespace detail {
// The effect E's processing comes later.
[[noreturn]] void notBuilt(const char* effect);

template <typename Derived>
class Pending : public Effect {
public:
  ProcessorPtr createProcessor(double) override { notBuilt(Derived::className); }
};

template <typename Derived>
class PendingSimple : public SimpleEffect<1> {
public:
  ProcessorPtr createProcessor(double) override { notBuilt(Derived::className); }
};
} // namespace detail

} // namespace KVPlug::FX
