/*
 * Computes SHA-1 over data that arrives in pieces. update() compresses whole 64-byte blocks at
 * once and keeps the remainder in State; digest() and hexDigest() pad a copy of that remainder, so
 * more data can follow either of them. The blocks go through detail::sha1Compress, which takes the
 * processor's SHA instructions when present and the portable rounds otherwise. digest() keeps its
 * bytes in a cache that update() clears, and after a move all three throw.
 */
#include <kvlib/core/sha1.h>

#include "core/sha1_compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KV_SHA1_X86 1
#endif

namespace KVLib {
namespace detail {
namespace {

inline std::uint32_t rol(std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t loadBigEndian(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

} // namespace

void sha1CompressPortable(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept {
#define KV_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define KV_F2(b, c, d) ((b) ^ (c) ^ (d))
#define KV_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Rounds 0 to 15 read the loaded words. Later ones overwrite a ring of 16: modulo 16, i + 13, i +
// 8, i + 2 and i are the words 3, 8, 14 and 16 rounds back, so each round must expand its word
// exactly once and in order.
#define KV_LOADED(i) w[i]
#define KV_EXPANDED(i) \
  (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Updates only e and b; instead of moving five registers, the next round is given the names
// shifted by one place.
#define KV_R(a, b, c, d, e, f, k, x) \
  e += rol(a, 5) + f(b, c, d) + (k) + (x); \
  b = rol(b, 30);
// After five rounds the shifted names are back where they began, so these groups can follow one
// another unchanged.
#define KV_R5(f, k, i, X) \
  KV_R(a, b, c, d, e, f, k, X(i)) \
  KV_R(e, a, b, c, d, f, k, X(i + 1)) \
  KV_R(d, e, a, b, c, f, k, X(i + 2)) \
  KV_R(c, d, e, a, b, f, k, X(i + 3)) \
  KV_R(b, c, d, e, a, f, k, X(i + 4))

  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(data + 4 * i);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    KV_R5(KV_F1, 0x5A827999u, 0, KV_LOADED)
    KV_R5(KV_F1, 0x5A827999u, 5, KV_LOADED)
    KV_R5(KV_F1, 0x5A827999u, 10, KV_LOADED)
    KV_R(a, b, c, d, e, KV_F1, 0x5A827999u, w[15])
    KV_R(e, a, b, c, d, KV_F1, 0x5A827999u, KV_EXPANDED(16))
    KV_R(d, e, a, b, c, KV_F1, 0x5A827999u, KV_EXPANDED(17))
    KV_R(c, d, e, a, b, KV_F1, 0x5A827999u, KV_EXPANDED(18))
    KV_R(b, c, d, e, a, KV_F1, 0x5A827999u, KV_EXPANDED(19))
    KV_R5(KV_F2, 0x6ED9EBA1u, 20, KV_EXPANDED)
    KV_R5(KV_F2, 0x6ED9EBA1u, 25, KV_EXPANDED)
    KV_R5(KV_F2, 0x6ED9EBA1u, 30, KV_EXPANDED)
    KV_R5(KV_F2, 0x6ED9EBA1u, 35, KV_EXPANDED)
    KV_R5(KV_F3, 0x8F1BBCDCu, 40, KV_EXPANDED)
    KV_R5(KV_F3, 0x8F1BBCDCu, 45, KV_EXPANDED)
    KV_R5(KV_F3, 0x8F1BBCDCu, 50, KV_EXPANDED)
    KV_R5(KV_F3, 0x8F1BBCDCu, 55, KV_EXPANDED)
    KV_R5(KV_F2, 0xCA62C1D6u, 60, KV_EXPANDED)
    KV_R5(KV_F2, 0xCA62C1D6u, 65, KV_EXPANDED)
    KV_R5(KV_F2, 0xCA62C1D6u, 70, KV_EXPANDED)
    KV_R5(KV_F2, 0xCA62C1D6u, 75, KV_EXPANDED)
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
#undef KV_F1
#undef KV_F2
#undef KV_F3
#undef KV_LOADED
#undef KV_EXPANDED
#undef KV_R
#undef KV_R5
}

#ifdef KV_SHA1_X86
namespace {

bool hasShaExtensions() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // The SHA code path also shuffles bytes (SSSE3) and extracts a lane (SSE4.1), so the SHA bit
  // alone is not enough.
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// Set during static initialisation; a hash computed before that reads false and takes the portable
// path, with the same digest.
const bool shaExtensions = hasShaExtensions();

// Four rounds per step; each step's E comes from the A of the step before (sha1nexte), and
// the message schedule runs four words at a time (sha1msg1, xor, sha1msg2).
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(std::uint32_t h[5], const std::uint8_t* data,
                                                                 std::size_t blocks) noexcept {
  // Reverses all 16 bytes, which turns the words to native order and puts the first one in the top
  // lane, where the SHA instructions expect it.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // 0x1B reverses the four lanes, so that a sits on top; the same shuffle undoes it before the
  // store.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  // E lives in the top lane. The other three must be zero, because the whole register is added to
  // the first four message words.
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    __m128i e = _mm_add_epi32(e0, m[0]);
    __m128i previous = abcd;

// The first step has its E added already, hence the test on g. From step 3 on, the oldest message
// group is replaced by the one the next step needs: step 3 turns m[0] from words 0-3 into words
// 16-19. Step 19 is the last and prepares nothing.
#define KV_STEP(g, f) \
  if ((g) > 0) e = _mm_sha1nexte_epu32(previous, m[(g) & 3]); \
  previous = abcd; \
  abcd = _mm_sha1rnds4_epu32(abcd, e, f); \
  if ((g) >= 3 && (g) < 19) \
    m[((g) + 1) & 3] = _mm_sha1msg2_epu32( \
        _mm_xor_si128(_mm_sha1msg1_epu32(m[((g) + 1) & 3], m[((g) + 2) & 3]), m[((g) + 3) & 3]), m[(g) & 3]);

    KV_STEP(0, 0) KV_STEP(1, 0) KV_STEP(2, 0) KV_STEP(3, 0) KV_STEP(4, 0)
    KV_STEP(5, 1) KV_STEP(6, 1) KV_STEP(7, 1) KV_STEP(8, 1) KV_STEP(9, 1)
    KV_STEP(10, 2) KV_STEP(11, 2) KV_STEP(12, 2) KV_STEP(13, 2) KV_STEP(14, 2)
    KV_STEP(15, 3) KV_STEP(16, 3) KV_STEP(17, 3) KV_STEP(18, 3) KV_STEP(19, 3)
#undef KV_STEP

    e0 = _mm_sha1nexte_epu32(previous, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

} // namespace
#endif

bool sha1CompressAccelerated(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept {
#ifdef KV_SHA1_X86
  if (shaExtensions) {
    compressShaNi(h, data, blocks);
    return true;
  }
#endif
  (void)h, (void)data, (void)blocks;
  return false;
}

void sha1Compress(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept {
  if (!sha1CompressAccelerated(h, data, blocks)) sha1CompressPortable(h, data, blocks);
}

} // namespace detail

// Between calls pending stays within 0 to 63, so finish() has room for the padding byte.
struct SHA1::State {
  std::uint64_t processed = 0;  // bytes in complete blocks
  std::uint64_t pending = 0;    // bytes waiting in block
  std::uint8_t block[64] = {};
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

  // The digest of everything so far, leaving the state as it was.
  void finish(std::uint8_t out[20]) const {
    std::uint8_t tail[128] = {};
    std::memcpy(tail, block, pending);
    tail[pending] = 0x80;
    // The 0x80 byte and the 8-byte length must fit behind the data: 55 pending bytes fill one
    // block exactly (55 + 1 + 8 = 64), while 56 need a second.
    const std::size_t tailBlocks = pending < 56 ? 1 : 2;
    const std::uint64_t bits = (processed + pending) * 8;
    // The bit count goes big-endian into the last eight bytes, its lowest byte at index 63 or 127.
    for (int i = 0; i < 8; ++i) tail[tailBlocks * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    std::uint32_t v[5];
    std::memcpy(v, h, sizeof v);
    detail::sha1Compress(v, tail, tailBlocks);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(v[i] >> (24 - 8 * j));
  }
};

namespace {
// A move leaves the pointer null; this turns later use into an exception instead of a null
// dereference.
template <class S>
S& checked(const std::unique_ptr<S>& s) {
  if (!s) throw std::logic_error("SHA1 used after move");
  return *s;
}
} // namespace

SHA1::SHA1() : m_state(std::make_unique<State>()) {}
SHA1::SHA1(SHA1&& other) noexcept = default;
SHA1& SHA1::operator=(SHA1&& other) noexcept = default;
SHA1::~SHA1() = default;

// With 10 bytes pending, 150 more are split three ways: 54 complete the waiting block, 64 are
// compressed in place and 32 are left pending.
void SHA1::update(const void* data, std::size_t length) {
  State& s = checked(m_state);
  // digest() computes only when the cache is empty, so a stale one must go. This also empties the
  // vector an earlier digest() call returned by reference.
  m_digestCache.clear();
  auto p = static_cast<const std::uint8_t*>(data);
  if (s.pending > 0 && length > 0) {
    const std::size_t take = std::min<std::size_t>(64 - s.pending, length);
    std::memcpy(s.block + s.pending, p, take);
    s.pending += take;
    p += take;
    length -= take;
    // The block is still not full, and the input is used up.
    if (s.pending < 64) return;
    detail::sha1Compress(s.h, s.block, 1);
    s.processed += 64;
    s.pending = 0;
  }
  if (const std::size_t blocks = length / 64; blocks > 0) {
    // Whole blocks straight from the caller's buffer.
    detail::sha1Compress(s.h, p, blocks);
    s.processed += 64 * blocks;
    p += 64 * blocks;
    length -= 64 * blocks;
  }
  if (length > 0) {
    std::memcpy(s.block, p, length);
    s.pending = length;
  }
}

const std::vector<std::uint8_t>& SHA1::digest() {
  const State& s = checked(m_state);
  if (m_digestCache.empty()) {
    // finish() writes 20 bytes, so size() must give at least that many.
    m_digestCache.resize(size());
    s.finish(m_digestCache.data());
  }
  return m_digestCache;
}

std::string SHA1::hexDigest() const {
  std::uint8_t d[20];
  checked(m_state).finish(d);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
  return out;
}

} // namespace KVLib
