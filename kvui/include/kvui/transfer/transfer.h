// Transfer: the action of a drag or a clipboard transfer, and the set of actions a source allows
// (bit 0 Copy, bit 1 Move, bit 2 Link).
#pragma once

#include <cstdint>

namespace KVUi {

enum class Transfer : std::uint8_t { None = 0, Copy = 1, Move = 2, Link = 3 };

using TransferSet = std::uint8_t;

// The bit of an action in an allowed set; None has none.
constexpr TransferSet transferBit(Transfer t) noexcept {
  return t == Transfer::None ? TransferSet(0) : TransferSet(1u << (unsigned(t) - 1));
}
constexpr bool allows(TransferSet allowed, Transfer t) noexcept { return (allowed & transferBit(t)) != 0; }

} // namespace KVUi
