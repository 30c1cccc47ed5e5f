// MPEG audio (MP3) files: the registered reader, probed after every format that has a
// signature, decoding the whole wave into memory or on demand through a stream.
#pragma once

#include <kvplug/wave/file.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KVPlug::Wave {

// Type tag "MP3" and a zero byte, extension "mp3", probed in the last pass.
class Mp3Parser : public File::Parser {
public:
  // Where every MPEG frame starts and where the wave lies among the decoded samples, found
  // while counting: shared by a streamed source and its streams, so that a stream seeks
  // without counting the file again.
  struct SeekTable {
    std::vector<std::int64_t> offsets;  // byte offset of every frame from the data's start
    std::uint32_t samplesPerFrame = 0;
    std::uint64_t skip = 0;             // decoded samples ahead of the wave: delay and decoder delay
    std::uint32_t reservoir = 0;        // main-data bytes a frame may take from frames before it
    std::uint32_t overhead = 0;         // header and side-information bytes of a frame, at most
  };
  // The decoding stream of a streamed MP3 source.
  class Mp3Stream;

  Mp3Parser();

  // None when the decoder finds no MPEG audio. Without the ".mp3" extension the data must
  // begin with an ID3v2 tag, an information frame or several consecutive frames of one
  // format. The length is that of the reads: encoder delay and padding that the information
  // frame gives are left out of both. std::runtime_error "Could not count MP3 frames" when
  // the frames cannot be counted.
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
};

} // namespace KVPlug::Wave
