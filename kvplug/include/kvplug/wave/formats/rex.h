// REX2 loop files, decoded by the outside REX library into sliced waves held in memory.
#pragma once

#include <kvplug/wave/file.h>

#include <kvlib/core/library.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KVPlug::Wave {

namespace Rex {

// The library's records as this parser uses them, all fields signed 32-bit.
struct Info {
  std::int32_t channels;
  std::int32_t sampleRate;
  std::int32_t sliceCount;
  std::int32_t tempo;        // beats per minute x 1000
  std::int32_t nativeTempo;  // of the audio as stored, beats per minute x 1000
  std::int32_t loopLength;   // PPQ ticks
  std::int32_t timeSignatureNumerator;
  std::int32_t timeSignatureDenominator;
  std::int32_t bitDepth;
};
static_assert(sizeof(Info) == 36);

struct SliceInfo {
  std::int32_t position;  // PPQ ticks
  std::int32_t length;    // frames
};
static_assert(sizeof(SliceInfo) == 8);

using Handle = void*;

// The library's entry points. Every one returns a result code, 1 for success, except the
// two that release.
struct Library {
  std::int32_t (*create)(Handle* handle, const char* bytes, std::int32_t size, void* progress, void* user);
  void (*destroy)(Handle* handle);
  std::int32_t (*getInfo)(Handle handle, std::int32_t size, Info* info);
  std::int32_t (*getInfoFromBuffer)(std::int32_t size, const char* bytes, std::int32_t infoSize, Info* info);
  std::int32_t (*getCreatorInfo)(Handle handle, std::int32_t size, void* info);
  std::int32_t (*getSliceInfo)(Handle handle, std::int32_t slice, std::int32_t size, SliceInfo* info);
  std::int32_t (*setOutputSampleRate)(Handle handle, std::int32_t rate);
  std::int32_t (*renderSlice)(Handle handle, std::int32_t slice, std::int32_t frames, float* channels[2]);
  std::int32_t (*startPreview)(Handle handle);
  std::int32_t (*renderPreviewBatch)(Handle handle, std::int32_t frames, float* channels[2]);
  std::int32_t (*setPreviewTempo)(Handle handle, std::int32_t tempo);
  std::int32_t (*initialise)();  // its result is not used
  void (*uninitialise)();
};

// Throws the error of a result code other than 1: std::runtime_error or
// std::invalid_argument with the library's text ("File corrupt", "Invalid slice", ...).
void check(std::int32_t result);

} // namespace Rex

// The REX parser the plug-in object keeps: its implementation is in the parser registry
// exactly while the handler lives, so REX files are recognised only then.
class Rex2Handler : public File::Parser {
public:
  class Impl : public File::Parser {
  public:
    // Takes a bound library (and the module holding it) and initialises it.
    Impl(const Rex::Library& library, KVLib::LibraryHandle module);
    // Uninitialises the library, then releases the module.
    ~Impl() override;

    // None unless the data starts "CAT ", then 4 bytes, then "REX2"; the reader is back where
    // it was then. A local file is mapped; other data is read from the reader.
    std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
    // A whole REX2 file in memory: one "Slice" segment per slice, named "0", "1", ...
    std::shared_ptr<Source> decode(const void* bytes, std::size_t size) const;

  private:
    Rex::Library m_library;
    KVLib::LibraryHandle m_module;
  };

  explicit Rex2Handler(const Rex::Library& library, KVLib::LibraryHandle module = {});
  ~Rex2Handler() override;

  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;

private:
  std::unique_ptr<File::Registered<Impl>> m_impl;
};

} // namespace KVPlug::Wave
