// A sliced wave as a Standard MIDI File: one note per slice on the key that plays it, timed at
// the wave's tempo (detected when it has none, else 120), for dragging the slices out into a
// host's arrangement. Editor thread.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/fs/tempfile.h>
#include <kvplug/midi/controllers.h>

#include <cstdint>
#include <string>

namespace OM {
class Group;
class Wave;
} // namespace OM

namespace OM::Ui {

class Editor;

// The file and the private folder it was written in, which goes with the record.
struct SliceMidiFile {
  KVLib::FS::TempFile folder;
  std::string path;
};

// "<name>.mid" in a folder of its own under the temporary folder; the name is the wave's, made
// one file-name element of at most 200 bytes. Without a group the notes follow the wave's slice
// layout; with one, the group's regions that play a slice of the wave. Channel 16 (all) writes
// channel 1. Errors of making or writing the file pass on.
SliceMidiFile writeSliceMidiFile(Editor& editor, KVLib::Ref<Wave> wave, KVLib::Ref<Group> group,
                                 Midi::Channel channel);

// The file's name for a wave's name.
std::string sliceMidiFileName(const std::string& waveName);

} // namespace OM::Ui
