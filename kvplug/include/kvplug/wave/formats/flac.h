// FLAC files: the registered reader (in memory or streamed) and the writer that stores a
// wave with its metadata: the WAV metadata chunks as APPLICATION blocks named by their ids,
// and the block "KLVR" holding the wave's Info and bounds records.
#pragma once

#include <kvplug/wave/file.h>
#include <kvplug/wave/sink.h>
#include <kvplug/wave/stream.h>

#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <FLAC++/decoder.h>
#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace KVPlug::Wave {

class RiffMetadataReader;

// Decodes one FLAC stream: its metadata into a DataInfo, then every frame into memory or a
// streamed source. Positions the decoder sees count from where the reader stood when bound.
class FLACReader : public FLAC::Decoder::Stream {
public:
  // The parser: type tag 'FLAC', extension "flac", probed in the first pass.
  class Flac : public File::Parser {
  public:
    Flac();
    // None unless the data begins "fLaC".
    std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
  };

  // Unbound: rebind gives it a stream (the multi-sample container binds one per wave).
  FLACReader();
  explicit FLACReader(KVLib::IO::Reader& reader);
  ~FLACReader() override;

  // Binds a reader standing at the start of another FLAC stream; the description starts
  // afresh when resetInfo is set. Answers the decoder's reset.
  bool rebind(KVLib::IO::Reader& reader, bool resetInfo);

  // Reads the metadata, then either makes a source streamed from the request's file or
  // decodes every frame into memory. std::runtime_error "Could not decode FLAC" when the
  // data cannot be decoded, "FLAC error " and the library's status name when the decoder
  // reports damage. A stream whose STREAMINFO gives no length is decoded into memory. In
  // memory the wave has the frames that decoded, whatever the STREAMINFO claims; damage that no
  // further frame follows (a file cut inside a frame) ends the wave before it.
  std::unique_ptr<Source> decode(const File::file_source_type& request);
  // The file to stream from when the request wants this wave streamed. A reader of several
  // streams in one file answers one shared file for all of them.
  virtual std::shared_ptr<FileReader> openStreamReader(const File::file_source_type& request, const DataInfo& info);

  const DataInfo& info() const noexcept { return m_info; }

  // After the library's metadata step, the WAV chunks gathered are applied to the description.
  bool process_until_end_of_metadata() override;
  bool process_until_end_of_stream() override;

protected:
  ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override;
  ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) override;
  ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) override;
  ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* stream_length) override;
  ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override;
  void metadata_callback(const ::FLAC__StreamMetadata* metadata) override;
  void error_callback(::FLAC__StreamDecoderErrorStatus status) override;

private:
  void start();
  void readApplication(const ::FLAC__StreamMetadata_Application& block, std::uint32_t length);
  void applyChunks();
  void rethrow();

  KVLib::IO::Reader* m_reader = nullptr;
  std::unique_ptr<RiffMetadataReader> m_chunks;
  Data m_data;
  DataInfo m_info;
  std::int64_t m_start = 0;
  std::uint32_t m_decoded = 0;
  // The decoded blocks, grown as they arrive.
  std::vector<std::vector<float>> m_growing;
  std::exception_ptr m_error;
  std::optional<::FLAC__StreamDecoderErrorStatus> m_damage;
  bool m_damageFollowed = false;  // a frame decoded after the damage
};

// Encodes float samples as 16-bit FLAC (waves of up to 16 bits) or 24-bit FLAC (deeper
// ones), with a seek table, the WAV metadata chunks of the chunk mode and the "KLVR" block.
// Every failure of the encoder is reported: a save never ends in a silently empty file.
class FlacSink : public Sink, public FLAC::Encoder::Stream {
public:
  // Chunk mode 0: no WAV chunks; 1: only the wavetable marker; 2: all of them.
  FlacSink(KVLib::IO::Writer& writer, int chunkMode);
  FlacSink(KVLib::IO::Writer& writer, bool chunks) : FlacSink(writer, chunks ? 2 : 0) {}
  ~FlacSink() override;

  // std::runtime_error "Could not start FLAC encoder: " and the library's status when the
  // encoder refuses the format (more than 8 channels, say).
  void begin(const DataInfo& info) override;
  // std::out_of_range "Invalid offset/len" beyond the view; std::runtime_error "Could not
  // encode FLAC: " and the encoder's state when it fails; errors of the output pass on.
  void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) override;
  // Completes the stream and leaves the writer after it.
  void end() override;

protected:
  ::FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes, uint32_t samples,
                                                  uint32_t current_frame) override;
  ::FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) override;
  ::FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) override;

private:
  [[noreturn]] void failed(const char* what);
  void rethrow();

  KVLib::IO::Writer m_writer;
  std::int64_t m_startPosition;
  std::int64_t m_endPosition;
  std::vector<std::unique_ptr<FLAC::Metadata::Prototype>> m_blocks;
  int m_chunkMode;
  std::vector<FLAC__int32> m_buffer;
  std::exception_ptr m_error;
  bool m_started = false;
  bool m_discard = false;
};

} // namespace KVPlug::Wave
