// An arpeggiator pattern as a Standard MIDI File, the form in which it leaves the editor for a
// host or the file system ("arp.mid") and in which one comes back from a dropped or pasted
// ".mid" file. The grid's transfer handler is built on these; nothing here draws.
//
// Export: format 1, one track, 960 ticks per quarter note; every step that is on is a note at
// its step's start, key 60 + 12 × octave + semitone, with the step's velocity (limited to 1..127
// so that no note-on turns into a note-off) and its length in quarter steps. As the arpeggiator
// plays a pattern, a note covers ceil(length / 4) steps (the notes of the steps it covers are not
// played) and ends at the pattern's end at the latest: so the notes never overlap and every delta
// time stays positive. Every event carries its status byte; there are no meta events but the
// track's end, which comes at the end of the pattern's last step.
//
// Import: each track with notes, in file order, becomes a pattern: the smallest spacing of its
// note starts is one step, which must make a straight beat 1/1 ... 1/128 (else
// std::invalid_argument "Invalid beat modifiers" ends the import); notes are placed on the
// nearest step, relative to the track's first key, each lasting until its note-off or the next
// note. The reader's failures (Midi::File) pass on too; tracks before a failure have been set.
#pragma once

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/midi/midifile.h>

#include <functional>
#include <string>
#include <string_view>

namespace KVLib {
class URL;
}

namespace KVPlug::Uix {

using ArpPattern = FX::Arpeggiator::Params;
using ArpPatternSetter = std::function<void(const ArpPattern&)>;

// The file's bytes.
std::string arpPatternMidi(const ArpPattern& pattern);

// Writes the pattern as "arp.mid" into a folder of its own under the temporary folder and
// answers the file's path. Every export keeps its folder until the module unloads: a host may
// read a dragged file long after the drop, and a second export, of this instance or another,
// never deletes the first one's file. The temporary folder's failures throw
// (KVLib::FS::TempFile), as do the file's writes.
std::string exportArpPattern(const ArpPattern& pattern);

// Passes a pattern to `set` for every track of the file that holds notes.
void importArpPattern(const Midi::File& file, const ArpPatternSetter& set);
// The same for the file the URL names, opened as KVLib::URL::openInStream opens it.
void importArpPattern(const KVLib::URL& url, const ArpPatternSetter& set);

// Whether a path names a MIDI file a pattern is imported from: ".mid" or ".MID" after at least
// one character (".midi" and ".Mid" are not).
bool isArpPatternFile(std::string_view path);

} // namespace KVPlug::Uix
