// Calling the product's iteration hooks from the audio thread.
#pragma once

namespace OMEngine::detail {

// A std::function holds a callable of one reference in place: the hooks' calls allocate nothing.
template <class F>
auto byRef(F& f) noexcept {
  return [&f](auto& x) { return f(x); };
}

} // namespace OMEngine::detail
