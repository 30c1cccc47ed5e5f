// Standard MIDI Files: the arpeggiator's pattern import reads what is dropped on it.
#include <kvplug/midi/midifile.h>

#include <kvlib/io/bytestream.h>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    KVLib::IO::ByteInStream in(data, std::int64_t(size));
    const Midi::File file = Midi::File::read(in);
    // Every event was read from bytes that were there: at least two of them each.
    std::size_t events = 0;
    for (const Midi::File::Track& t : file.tracks) events += t.events.size();
    if (events > size / 2) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
