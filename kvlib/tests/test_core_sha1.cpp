/*
 * Checks KVLib::SHA1 against fixed digests, against itself when the message arrives in pieces or
 * the object is moved, and against the sha1sum program. A separate test runs the portable and the
 * accelerated block functions on the same data. Digests are compared as lowercase hex, which hexOf
 * makes from raw bytes and sha1Hex from a whole message. Random input comes from generators with
 * fixed seeds, so a failure can be repeated. Tests that need processor support or an outside
 * program skip themselves when it is absent.
 */
#include <kvlib/core/sha1.h>

#include "core/sha1_compress.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string hexOf(const std::vector<std::uint8_t>& d) {
  std::string s;
  // Two hex digits and the terminator; %02x keeps a leading zero, so byte 0x0a gives "0a" and not
  // "a".
  char b[3];
  for (auto v : d) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

std::string sha1Hex(const std::string& msg) {
  KVLib::SHA1 h;
  h.update(msg.data(), msg.size());
  return h.hexDigest();
}

TEST(SHA1, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 60));
    KVLib::SHA1 h;
    h.update(c.message.data(), c.message.size());
    EXPECT_EQ(hexOf(h.digest()), c.digest);
    EXPECT_EQ(h.hexDigest(), c.digest);
    EXPECT_EQ(h.digest().size(), KVLib::SHA1::size());

    // One byte per call leaves the buffered block at every possible fill level, and the digest
    // must not depend on how the message was cut.
    KVLib::SHA1 bytewise;
    for (char ch : c.message) bytewise.update(&ch, 1);
    EXPECT_EQ(bytewise.hexDigest(), c.digest);
  }
}

TEST(SHA1, DigestDoesNotEndTheMessage) {
  KVLib::SHA1 h;
  h.update("ab", 2);
  // The reference shows whether repeated calls return the same storage, and the copy shows whether
  // the value in it stays the same. The copy is also needed later, when more input changes what
  // the reference sees.
  const auto& first = h.digest();
  const auto copy = first;
  EXPECT_EQ(&h.digest(), &first);
  EXPECT_EQ(h.digest(), copy);
  EXPECT_EQ(h.hexDigest(), hexOf(copy));
  // An empty update must leave the message at "ab", so that adding "c" gives the published digest
  // of "abc".
  h.update("", 0);
  h.update("c", 1);
  EXPECT_EQ(hexOf(h.digest()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_NE(h.digest(), copy);
  EXPECT_EQ(h.hexDigest(), h.hexDigest());

  KVLib::SHA1 moved(std::move(h));
  EXPECT_EQ(moved.hexDigest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_THROW(h.update("x", 1), std::logic_error);  // NOLINT(bugprone-use-after-move)
  KVLib::SHA1 assigned;
  assigned = std::move(moved);
  assigned.update("d", 1);
  EXPECT_EQ(assigned.hexDigest(), sha1Hex("abcd"));
}

// The processor's SHA instructions and the portable code agree, block for block.
TEST(SHA1, BothBlockFunctionsAgree) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> data(64 * 37);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t blocks : {1u, 2u, 37u}) {
    // Both functions update the state in place, so b is copied from the SHA-1 starting values
    // before the first call changes a.
    std::uint32_t a[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::uint32_t b[5];
    std::copy(a, a + 5, b);
    KVLib::detail::sha1CompressPortable(a, data.data(), blocks);
    // A false result means this processor has no such instructions, and the skip ends the test at
    // the first block count.
    if (!KVLib::detail::sha1CompressAccelerated(b, data.data(), blocks)) GTEST_SKIP() << "no SHA extensions";
    EXPECT_TRUE(std::equal(a, a + 5, b)) << blocks;
  }
}

// sha1sum as an independent witness, around every padding boundary and in random pieces.
class SHA1Witness : public KVTest::TempDir {};

TEST_F(SHA1Witness, AgreesWithSha1sum) {
  if (std::system("sha1sum --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sha1sum missing";
  std::mt19937 rng(11);
  std::vector<std::string> messages;
  // Padding needs a 0x80 byte and an 8-byte length. A 55-byte message still fits in one block,
  // while 56 bytes spill into a second; lengths up to 200 cross that edge three times.
  for (std::size_t len = 0; len <= 200; ++len) messages.emplace_back(len, '\0');
  // The shift binds first, so this is 1048576 + 13 bytes, which is no multiple of the 64-byte
  // block.
  messages.emplace_back(1 << 20 | 13, '\0');
  std::string cmd = "cd '" + dir.string() + "' && sha1sum";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    for (auto& c : messages[i]) c = static_cast<char>(rng());
    writeFile("m" + std::to_string(i), messages[i]);
    cmd += " m" + std::to_string(i);
  }
  cmd += " > sums";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::string> expected;
  std::istringstream sums(readFile("sums"));
  for (std::string digest, name; sums >> digest >> name;) expected[name] = digest;
  // Must come before the lookups below, because operator[] would quietly add an empty digest for a
  // name sha1sum did not list.
  ASSERT_EQ(expected.size(), messages.size());

  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string& m = messages[i];
    SCOPED_TRACE(m.size());
    const std::string& want = expected["m" + std::to_string(i)];
    EXPECT_EQ(sha1Hex(m), want);
    KVLib::SHA1 pieces;
    for (std::size_t at = 0; at < m.size();) {
      // The draw can be 0, which feeds an empty piece and leaves the position where it was; the
      // minimum keeps the last piece inside the message.
      const std::size_t n = std::min<std::size_t>(m.size() - at, rng() % 150);
      pieces.update(m.data() + at, n);
      at += n;
    }
    EXPECT_EQ(hexOf(pieces.digest()), want);
  }
}

} // namespace
