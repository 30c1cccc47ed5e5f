// MPEG audio decoding to interleaved 32-bit floats over our own byte source, through the
// system's decoder library.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace KVPlug::Wave::detail {

class Mp3Decoder {
public:
  // The bytes to decode. Positions count from the start of the MPEG data; the functions may
  // throw, and the decoder passes the error on once the library call has returned.
  class Input {
  public:
    virtual ~Input() = default;
    // Up to n bytes; 0 at the end.
    virtual std::size_t read(void* destination, std::size_t n) = 0;
    // Origin 0 start, 1 current, 2 end; the new position, or -1 when it cannot be reached.
    virtual std::int64_t seek(std::int64_t offset, int origin) = 0;
  };

  // Gapless: the encoder delay and padding that the information frame gives are left out.
  // Raw: every decoded sample from the first frame of the input on.
  enum class Mode { Gapless, Raw };

  // What the counting pass found: where each frame starts and where the wave lies among the
  // decoded samples.
  struct Layout {
    std::vector<std::int64_t> offsets;  // byte offset of every MPEG frame, when complete
    bool complete = false;              // an offset for every frame, and the trimming understood
    std::uint32_t samplesPerFrame = 0;
    std::uint64_t skip = 0;             // raw samples ahead of the wave's first frame
    std::uint64_t length = 0;           // the wave's frames: what a gapless read delivers
    std::uint32_t reservoir = 0;        // main-data bytes a frame may take from frames before it
    std::uint32_t overhead = 0;         // header and side-information bytes of a frame, at most
  };

  // Without `informationFrame` a Xing, Info or VBRI frame is not taken for one: its claims
  // are not believed (the library spends time in proportion to the frames it promises).
  Mp3Decoder(Input& input, Mode mode, bool informationFrame = true);
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Starts (or starts again, with fresh decoder state) at the input's position 0: false when
  // no MPEG frame is found. Errors of the input pass on.
  bool open();
  unsigned channels() const noexcept { return m_channels; }
  long sampleRate() const noexcept { return m_rate; }

  // Reads every frame header once, then returns to the first frame. The length is that of a
  // gapless read. std::runtime_error "Could not count MP3 frames" when that fails.
  Layout count();

  // Up to `frames` interleaved frames; fewer only at the end of the data.
  std::uint32_t read(float* destination, std::uint32_t frames);

private:
  struct Handle;
  void rethrow();

  Input& m_input;
  std::unique_ptr<Handle> m_handle;
  std::exception_ptr m_error;
  unsigned m_channels = 0;
  long m_rate = 0;

  friend struct Mp3Callbacks;
};

} // namespace KVPlug::Wave::detail
