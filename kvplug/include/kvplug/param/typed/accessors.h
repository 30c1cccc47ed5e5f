// Where a typed parameter finds its value at each set and get: a field reached through a
// target asked anew at every call (the editor's current sound, a program slot), or a field of
// the pattern the arpeggiator plays now. Accessors own nothing and count no references.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace KVPlug {

namespace detail {

template <typename M>
struct callable_target;
template <typename C, typename R, typename A>
struct callable_target<R (C::*)(A) const> {
  using type = std::remove_cvref_t<A>;
};
template <typename C, typename R, typename A>
struct callable_target<R (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};

// The type F takes by reference: its one argument.
template <typename F>
using callable_target_t = typename callable_target<decltype(&F::operator())>::type;

} // namespace detail

// P's field in whatever F makes of the target now: F takes the target by reference and yields a
// reference to a P (or to P's storage). F is usually a stateless lambda.
template <typename P, typename F>
struct call_wrapper_p {
  using target_type = detail::callable_target_t<F>;

  explicit call_wrapper_p(target_type* target, F f = F{}) noexcept : target(target), fn(std::move(f)) {}

  decltype(auto) resolve() const { return fn(*target); }

  target_type* target;
  [[no_unique_address]] F fn;
};

// An R (a whole VParam, an arpeggiator block) that F finds in the target at each call.
template <typename R, typename F>
struct call_wrapper {
  using target_type = detail::callable_target_t<F>;

  explicit call_wrapper(target_type* target, F f = F{}) noexcept : target(target), fn(std::move(f)) {}

  R& resolve() const { return fn(*target); }

  target_type* target;
  [[no_unique_address]] F fn;
};

// An arpeggiator block reached directly.
template <typename Block>
struct arp_wrapper {
  explicit arp_wrapper(Block* block) noexcept : block(block) {}

  Block& resolve() const { return *block; }

  Block* block;
};

// What arp_indirect needs of an arpeggiator block, specialised by the arpeggiator:
//   static Pattern& currentPattern(Block&);            the pattern the block plays now
//   template <typename P> static auto& field(Pattern&, std::int32_t field);
//                                                      P's field of it, by number
template <typename Block>
struct arp_block_traits;

// Field number `field` of the pattern that the block X yields plays at the moment of the call:
// changing the current pattern retargets every such parameter at once.
template <typename P, typename X>
struct arp_indirect {
  arp_indirect(X source, std::int32_t field) noexcept : source(std::move(source)), field(field) {}

  decltype(auto) resolve() const {
    auto& block = source.resolve();
    using Traits = arp_block_traits<std::remove_cvref_t<decltype(block)>>;
    return Traits::template field<P>(Traits::currentPattern(block), field);
  }

  X source;
  std::int32_t field;
};

} // namespace KVPlug
