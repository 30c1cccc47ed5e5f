// Drags out of our components over XDND: a connection of its own that grabs the pointer and the
// keyboard while the button is held and serves XdndSelection from the dragged data. The drag image,
// when there is one, is an override-redirect window that keeps its hot spot under the pointer; the
// search for the target looks past it.
#pragma once

#include <kvui/transfer/transfer.h>

#include <chrono>
#include <cstdint>

namespace KVUi {
class Transferable;
}

namespace KVUi::X11 {

// The drag this process runs, while it runs: its source window and its data. Our own drop
// targets take the data as it is, process-local flavours too, instead of through the selection.
struct LocalDrag {
  std::uint32_t window = 0;
  const Transferable* data = nullptr;
};
const LocalDrag& localDrag() noexcept;

// Makes the XDND source the module's drag support; idempotent. The display calls it when it
// first connects.
void installDragSource();

// How long a target may take to finish a drop before the drag ends with none.
inline constexpr std::chrono::seconds kDropFinishWait{5};

// The action proposed to a target: Copy with Control, Move with Shift, Link with both (when
// allowed), else the first allowed of Move, Copy, Link.
Transfer proposedAction(TransferSet allowed, bool control, bool shift) noexcept;

} // namespace KVUi::X11
