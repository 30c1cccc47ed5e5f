// A stand-in for the REX library, built by the tests: the entry points by name over a toy
// file format. "CAT ", a 32-bit size, "REX2", the 36-byte information record, then one 8-byte
// slice record per slice, all little-endian. Slice i renders sample f as (i + 1) / 10 + f / 10^4
// in channel 0 and its negation in channel 1. When REXSTUB_LOG names a file, the calls that
// set up and release are appended to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The calls share one heap-allocated State behind an opaque handle. REXCreate checks the buffer
// and copies it into that State, the query calls answer from the copy, and REXDelete frees it.
// REXRenderSlice refuses with 206 until REXSetOutputSampleRate has stored a positive rate. Success
// is 1, and bad arguments or data get a code from 106 to 207.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Filled by memcpy straight from the file: nine 32-bit fields make the 36 bytes, so their order
// and width are the file format.
struct Info {
  std::int32_t channels, sampleRate, sliceCount, tempo, nativeTempo, loopLength, numerator, denominator, bitDepth;
};
struct Slice {
  std::int32_t position, length;
};
struct State {
  Info info{};
  std::vector<Slice> slices;
  // Zero means not set yet.
  std::int32_t outputRate = 0;
};

void note(const char* what) {
  if (const char* log = std::getenv("REXSTUB_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", what);
      std::fclose(f);
    }
  }
}

State* state(void* handle) { return static_cast<State*>(handle); }

} // namespace

STUB_EXPORT std::int32_t REXCreate(void** handle, const char* bytes, std::int32_t size, void*, void*) {
  if (!handle || !bytes) return 204;
  // The size test comes first, since the tag comparisons read the first 12 bytes.
  if (size < 12 + 36 || std::memcmp(bytes, "CAT ", 4) != 0 || std::memcmp(bytes + 8, "REX2", 4) != 0) return 106;
  auto* s = new State;
  std::memcpy(&s->info, bytes + 12, sizeof s->info);
  // Widened to 64 bits so a huge count cannot overflow: 3 slices need 12 + 36 + 24 = 72 bytes, and
  // 71 gives 106.
  if (s->info.sliceCount < 0 || 12 + 36 + std::int64_t(s->info.sliceCount) * 8 > size) {
    delete s;
    return 106;
  }
  s->slices.resize(std::size_t(s->info.sliceCount));
  if (!s->slices.empty()) std::memcpy(s->slices.data(), bytes + 48, s->slices.size() * sizeof(Slice));
  *handle = s;
  note("create");
  return 1;
}

// Clears the caller's handle, so a second call does nothing and logs nothing.
STUB_EXPORT void REXDelete(void** handle) {
  if (handle && *handle) {
    delete state(*handle);
    *handle = nullptr;
    note("delete");
  }
}

STUB_EXPORT std::int32_t REXGetInfo(void* handle, std::int32_t size, Info* info) {
  if (!handle) return 202;
  // An exact match is required, so a caller whose record has another size is refused before
  // anything is written.
  if (size != std::int32_t(sizeof(Info))) return 203;
  *info = state(handle)->info;
  return 1;
}

STUB_EXPORT std::int32_t REXGetInfoFromBuffer(std::int32_t, const char*, std::int32_t, Info*) { return 204; }
STUB_EXPORT std::int32_t REXGetCreatorInfo(void*, std::int32_t, void*) { return 3; }

STUB_EXPORT std::int32_t REXGetSliceInfo(void* handle, std::int32_t slice, std::int32_t size, Slice* info) {
  if (!handle) return 202;
  if (size != std::int32_t(sizeof(Slice))) return 203;
  State* s = state(handle);
  if (slice < 0 || slice >= std::int32_t(s->slices.size())) return 205;
  *info = s->slices[std::size_t(slice)];
  return 1;
}

STUB_EXPORT std::int32_t REXSetOutputSampleRate(void* handle, std::int32_t rate) {
  if (!handle) return 202;
  if (rate <= 0) return 206;
  state(handle)->outputRate = rate;
  return 1;
}

STUB_EXPORT std::int32_t REXRenderSlice(void* handle, std::int32_t slice, std::int32_t frames, float* out[2]) {
  if (!handle) return 202;
  State* s = state(handle);
  if (slice < 0 || slice >= std::int32_t(s->slices.size())) return 205;
  if (s->outputRate == 0) return 206;
  // A larger count is accepted, and the loop then fills all of it, past the slice's length.
  if (frames < s->slices[std::size_t(slice)].length) return 207;
  for (std::int32_t f = 0; f < frames; ++f) {
    // Slice 1 at frame 50 gives 0.2 + 0.005 = 0.205, whatever the output rate.
    const float v = float(slice + 1) * 0.1f + float(f) * 1e-4f;
    out[0][f] = v;
    // For other channel counts out[1] is never touched.
    if (s->info.channels == 2) out[1][f] = -v;
  }
  return 1;
}

STUB_EXPORT std::int32_t REXStartPreview(void*) { return 1; }
STUB_EXPORT std::int32_t REXRenderPreviewBatch(void*, std::int32_t, float*[2]) { return 1; }
#ifndef REXSTUB_PARTIAL
STUB_EXPORT std::int32_t REXSetPreviewTempo(void*, std::int32_t) { return 1; }
#endif

#ifdef REXSTUB_OPEN
// Replaces the REXInitializeDLL pair under other names, with the same log lines.
STUB_EXPORT std::int32_t Open() {
  note("init");
  return 1;
}
STUB_EXPORT void Close() { note("uninit"); }
#else
STUB_EXPORT std::int32_t REXInitializeDLL() {
  note("init");
  return 1;
}
STUB_EXPORT void REXUninitializeDLL() { note("uninit"); }
#endif
