// What the first bytes of a picture file say, read without decoding it: the kind of picture the
// drawing layer decodes, the size its header declares and whether the data ends where the format
// ends. The decoder checks these before any decoding library sees the bytes; code without drawing
// (the product's model) tells a picture from other bytes with the same reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVUi {

struct ImageHeader {
  // The larger side the decoder takes, in pixels.
  static constexpr std::uint64_t maxSide = 32767;

  // "png", "jpeg", "tiff", "bmp" by the first bytes, "tga" by the name's extension; null for none.
  const char* kind = nullptr;
  // As declared; 0 where the header cannot be read here (TIFF: the decoder reports it before
  // allocating).
  std::uint64_t width = 0, height = 0;
  // The data ends where the format ends (PNG's IEND, JPEG's EOI): the decoders accept a cut-off
  // image.
  bool complete = true;

  bool tooLarge() const noexcept { return width > maxSide || height > maxSide; }
};

// Never fails: bytes of no known kind give a null kind.
ImageHeader readImageHeader(const unsigned char* bytes, std::size_t size, std::string_view name) noexcept;

} // namespace KVUi
