#!/usr/bin/env python3
# The plug-in's state inside a saved Ardour session: Ardour keeps it in the plug-in's processor
# as base64 text, the VST 2.4 chunk as it is, and the VST3 state in the layout of a VST3 preset
# file ("VST3", version, class id, offset of the chunk list; the component's state "Comp", the
# controller's "Cont", and the list naming each chunk's offset and size).
#   state.py put <session.ardour> <vst3|lxvst> <state file>   gives the plug-in that state
#   state.py get <session.ardour> <vst3|lxvst> <state file>   writes the state the session holds
# Our VST3 component and controller each carry the whole state, so both chunks get it.
import base64
import re
import struct
import sys

action, session, kind, path = sys.argv[1:5]
text = open(session).read()
processor = re.search(r'<Processor [^>]*type="%s".*?</Processor>' % kind, text, re.S)
if not processor:
    sys.exit("no %s processor in %s" % (kind, session))
chunk = re.search(r"(<chunk[^>]*>)([^<]*)(</chunk>)", processor.group(0))
if not chunk:
    sys.exit("the %s processor holds no state chunk" % kind)
blob = base64.b64decode("".join(chunk.group(2).split()))


def entries(preset):
    if preset[:4] != b"VST3":
        sys.exit("the VST3 state is not in the preset layout")
    (listed,) = struct.unpack_from("<q", preset, 40)
    if preset[listed:listed + 4] != b"List":
        sys.exit("the VST3 state has no chunk list")
    (count,) = struct.unpack_from("<i", preset, listed + 4)
    out = []
    for i in range(count):
        ident, offset, size = struct.unpack_from("<4sqq", preset, listed + 8 + 20 * i)
        out.append((ident, preset[offset:offset + size]))
    return out


def preset(header, chunks):
    body = bytearray(header[:40] + b"\0" * 8)
    listed = []
    for ident, data in chunks:
        listed.append((ident, len(body), len(data)))
        body += data
    struct.pack_into("<q", body, 40, len(body))
    body += b"List" + struct.pack("<i", len(listed))
    for ident, offset, size in listed:
        body += struct.pack("<4sqq", ident, offset, size)
    return bytes(body)


if action == "get":
    state = blob if kind != "vst3" else dict(entries(blob)).get(b"Comp")
    if state is None:
        sys.exit("the VST3 state has no component chunk")
    open(path, "wb").write(state)
elif action == "put":
    state = open(path, "rb").read()
    if kind == "vst3":
        state = preset(blob, [(i, state if i in (b"Comp", b"Cont") else d) for i, d in entries(blob)])
    encoded = base64.b64encode(state).decode()
    start = processor.start() + chunk.start(2)
    end = processor.start() + chunk.end(2)
    open(session, "w").write(text[:start] + encoded + text[end:])
else:
    sys.exit("usage: state.py put|get <session.ardour> <vst3|lxvst> <state file>")
