// The CLIPBOARD selection over X11: a connection and hidden window of its own, so that the waits
// for another owner's answers see only the clipboard's events and never reorder a window's.
#pragma once

#include <xcb/xcb.h>

namespace KVUi::X11 {

// Answers a selection request on the connection: the property the data went to, or none for a
// refusal. The clipboard and the drag source serve their selections through it.
void answerSelectionRequest(xcb_connection_t* c, const xcb_selection_request_event_t& req, xcb_atom_t property);

// Makes the X11 clipboard the module's clipboard platform; idempotent. The display calls it when
// it first connects.
void installClipboard();

} // namespace KVUi::X11
