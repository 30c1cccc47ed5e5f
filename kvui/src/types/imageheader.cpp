/*
 * Tells an image's kind from its leading bytes, or from a .tga name, then reads width and height
 * from where that format keeps them. readImageHeader asks kindOf first, since the kind picks the
 * branch that follows. Data too short for a field leaves that field as ImageHeader sets it up, and
 * a TIFF gets a kind but no size.
 */
#include <kvui/types/imageheader.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace KVUi {

namespace {

bool endsWithTga(std::string_view name) {
  if (name.size() < 4) return false;
  const char* want = ".tga";
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])) != want[i]) return false;
  return true;
}

// Only the skin's image kinds.
const char* kindOf(const unsigned char* b, std::size_t n, std::string_view name) {
  auto starts = [&](const char* magic, std::size_t len) { return n >= len && std::memcmp(b, magic, len) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xff\xd8\xff", 3)) return "jpeg";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tiff";
  if (starts("BM", 2)) return "bmp";
  // TGA has no signature at the front, so the name decides, after the signatures have failed: a
  // PNG named x.tga is still a png.
  if (endsWithTga(name)) return "tga";
  return nullptr;
}

std::uint32_t be32(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]; }

} // namespace

ImageHeader readImageHeader(const unsigned char* b, std::size_t n, std::string_view name) noexcept {
  ImageHeader hd;
  hd.kind = kindOf(b, n, name);
  if (!hd.kind) return hd;
  const std::string_view t = hd.kind;
  if (t == "png") {
    if (n >= 24) hd.width = be32(b + 16), hd.height = be32(b + 20);
    // A PNG ends in a 12-byte chunk of length, type and checksum, which puts the type 8 bytes from
    // the end.
    hd.complete = n >= 12 && std::memcmp(b + n - 8, "IEND", 4) == 0;
  } else if (t == "bmp") {
    if (n >= 26) {
      // Widened to 64 bits before abs, so that even the lowest 32-bit value has a magnitude.
      hd.width = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(b + 18)))));
      hd.height = std::uint64_t(std::abs(std::int64_t(std::int32_t(le32(b + 22)))));
    }
  } else if (t == "tga") {
    if (n >= 16) hd.width = std::uint64_t(b[12] | b[13] << 8), hd.height = std::uint64_t(b[14] | b[15] << 8);
  } else if (t == "jpeg") {
    for (std::size_t i = 2; i + 9 < n;) {
      if (b[i] != 0xFF) break;
      unsigned m = b[i + 1];
      std::size_t len = std::size_t(b[i + 2] << 8 | b[i + 3]);
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        hd.height = std::uint64_t(b[i + 5] << 8 | b[i + 6]);
        hd.width = std::uint64_t(b[i + 7] << 8 | b[i + 8]);
        break;
      }
      // The length counts its own two bytes but not the marker: a segment at 2 with length 16
      // leads to 20.
      i += 2 + len;
    }
    bool eoi = false;
    for (std::size_t i = n >= 16 ? n - 16 : 0; i + 1 < n; ++i) eoi |= b[i] == 0xFF && b[i + 1] == 0xD9;
    hd.complete = eoi;
  }
  return hd;
}

} // namespace KVUi
