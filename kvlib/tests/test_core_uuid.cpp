/*
 * Checks KVLib::UUID as text, as raw bytes, in ordering, as random identifiers and as identifiers
 * derived from names. The name-based results are compared first with a known SHA-1 value and then
 * with Python's uuid module, which receives the names through a file and prints its answers in the
 * same order. That comparison skips itself when python3 cannot be run.
 */
#include <kvlib/core/sha1.h>
#include <kvlib/core/uuid.h>
#include <kvlib/text/lexical.h>
#include <kvlib/text/utf.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(UUID, TextForms) {
  // Upper-case digits are accepted, while toString gives lower case.
  const auto u = KVLib::UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(u.bytes()[0], 0x6B);
  EXPECT_EQ(u.bytes()[15], 0xC8);
  EXPECT_EQ(u.toString(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(KVLib::UUID::parse(u.toString()), u);
  EXPECT_EQ(KVLib::UUID().toString(), "00000000-0000-0000-0000-000000000000");
  // The first half supplies bytes 0 to 7 and the second bytes 8 to 15, highest byte first.
  EXPECT_EQ(KVLib::UUID::fromHalves(0x0011223344556677ULL, 0x8899AABBCCDDEEFFULL).toString(),
            "00112233-4455-6677-8899-aabbccddeeff");
  // Only as far as the view reaches.
  const std::string longer = "6ba7b810-9dad-11d1-80b4-00c04fd430c8ff";
  EXPECT_EQ(KVLib::UUID::parse(std::string_view(longer).substr(0, 36)), u);

  // Several of these have the right length of 36 and fail for one other reason: a plus sign for a
  // hyphen, a hyphen moved to the wrong place, the letter g, or a zero byte as the last character.
  const std::string bads[] = {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
                                "6ba7b810-9dad-11d1-80b4-00c04fd430c8 ", "6ba7b810+9dad-11d1-80b4-00c04fd430c8",
                                "6ba7b8109dad-11d1-80b4--00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430cg",
                                "6ba7b810-9dad-11d1-80b4-00c04fd430c8ff", std::string("6ba7b810-9dad-11d1-80b4-00c04fd430c\0", 36)};
  for (const std::string& bad : bads) {
    try {
      KVLib::UUID::parse(bad);
      ADD_FAILURE() << "no throw for " << bad;
    } catch (const std::invalid_argument& e) {
      // A C string comparison ends at the first zero byte, so for the last entry it covers the
      // message only up to that point.
      EXPECT_STREQ(e.what(), ("Could not parse UUID string: " + bad).c_str());
    }
  }

  // Extraction skips the leading blanks and must stop at the blank before "next".
  std::istringstream in("  6ba7b810-9dad-11d1-80b4-00c04fd430c8 next");
  KVLib::UUID read;
  in >> read;
  EXPECT_EQ(read, u);
  EXPECT_EQ(KVLib::lexical_cast<KVLib::UUID>("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), u);
  EXPECT_THROW(KVLib::lexical_cast<KVLib::UUID>("nope"), std::invalid_argument);
  // Empty text fails as a cast, whereas "nope" gets as far as the UUID parser and brings out that
  // parser's exception.
  EXPECT_THROW(KVLib::lexical_cast<KVLib::UUID>(""), KVLib::bad_lexical_cast);
}

TEST(UUID, BytesAndOrder) {
  // The s suffix keeps the length of the literal. Without it the string would end at the leading
  // zero byte and be empty.
  const std::string raw = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\xff"s;
  const auto u = KVLib::UUID::fromBytes(raw);
  EXPECT_EQ(u.toString(), "00010203-0405-0607-0809-0a0b0c0d0eff");
  for (std::size_t n : {0u, 15u, 17u}) {
    try {
      KVLib::UUID::fromBytes(std::string(n, 'x'));
      ADD_FAILURE() << n;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid length");
    }
  }
  const auto a = KVLib::UUID::fromHalves(1, 0x10), b = KVLib::UUID::fromHalves(1, 0x11);
  EXPECT_LT(a, b);  // only byte 15 differs
  EXPECT_LT(KVLib::UUID(), a);
  // Bytes must compare as unsigned: 0x7F is below 0x80, but as a signed char 0x80 would be -128
  // and sort first.
  EXPECT_LT(KVLib::UUID::fromHalves(0x7F00000000000000ULL, 0), KVLib::UUID::fromHalves(0x8000000000000000ULL, 0));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, KVLib::UUID::fromHalves(1, 0x10));
  std::set<KVLib::UUID> sorted{b, a, KVLib::UUID()};
  EXPECT_EQ(*sorted.begin(), KVLib::UUID());
}

TEST(UUID, RandomIdentifiers) {
  std::set<KVLib::UUID> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto u = KVLib::UUID::create();
    // The high half of byte 6 is the version, 4 for random identifiers, and the top two bits of
    // byte 8 are the variant, binary 10.
    EXPECT_EQ(u.bytes()[6] >> 4, 4);
    EXPECT_EQ(u.bytes()[8] >> 6, 2);
    seen.insert(u);
  }
  // A set drops duplicates, so a full count proves that no identifier came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UUID, NameBased) {
  // The SHA-1 of "abc" begins a9993e36 4706 816a ba3e. The version turns 816a into 516a; ba
  // already starts with the bits 10, so the variant leaves it alone. The digest's last four bytes
  // are dropped.
  EXPECT_EQ(KVLib::UUID::fromName(bytesOf("abc")).toString(), "a9993e36-4706-516a-ba3e-25717850c26c");
  KVLib::SHA1 hash;
  hash.update("ab", 2);
  hash.digest();  // a digest already taken does not matter
  hash.update("c", 1);
  EXPECT_EQ(KVLib::UUID::fromSHA1(std::move(hash)), KVLib::UUID::fromName(bytesOf("abc")));
  EXPECT_EQ(KVLib::UUID::fromName(bytesOf("group::sound::Kick")), KVLib::UUID::fromName(bytesOf("group::sound::Kick")));
  EXPECT_NE(KVLib::UUID::fromName(bytesOf("group::sound::Kick")), KVLib::UUID::fromName(bytesOf("group::sound::Snare")));
}

// Python's uuid5 puts a namespace in front of the UTF-8 name; doing the same gives the same identifiers.
class UUIDWitness : public KVTest::TempDir {};

TEST_F(UUIDWitness, AgreesWithPythonUuid5) {
  if (std::system("python3 -c 'import uuid' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  std::mt19937 rng(5);
  std::vector<std::string> names = {"", "python.org", "group::sound::Piano C4", "\xC3\xA9t\xC3\xA9"};
  for (int i = 0; i < 20; ++i) {  // uuid5 takes text, so random names are valid UTF-8
    std::u32string text;
    for (std::size_t k = rng() % 60; k > 0; --k) {
      // The range is 1 to 0x10FFFF. Surrogates lie inside it but have no valid UTF-8 form, and
      // Python's decode would reject them, so they become question marks.
      char32_t c = 1 + rng() % 0x10FFFF;
      text.push_back(c >= 0xD800 && c <= 0xDFFF ? U'?' : c);
    }
    std::string n;
    KVLib::appendUtf8(n, text);
    names.push_back(n);
  }
  std::string hexNames;
  for (const auto& n : names) {
    static const char* digits = "0123456789abcdef";
    hexNames += "x";  // keeps empty names on their own line
    // The unsigned type matters: 0xC3 must give 12 and 3 as indexes, while a negative char would
    // reach outside the digits.
    for (unsigned char c : n) hexNames += {digits[c >> 4], digits[c & 15]};
    hexNames += "\n";
  }
  writeFile("names", hexNames);
  writeFile("uuid5.py",
            "import sys, uuid\n"
            "for line in open(sys.argv[1]):\n"
            "    name = bytes.fromhex(line.strip()[1:]).decode('utf-8')\n"
            "    print(uuid.uuid5(uuid.NAMESPACE_DNS, name), uuid.uuid5(uuid.NAMESPACE_URL, name))\n");
  const std::string cmd = "python3 '" + path("uuid5.py") + "' '" + path("names") + "' > '" + path("out") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::istringstream out(readFile("out"));
  // These two are the values behind Python's NAMESPACE_DNS and NAMESPACE_URL; they differ only in
  // the fourth byte.
  const auto dns = KVLib::UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const auto url = KVLib::UUID::parse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  for (const auto& n : names) {
    std::string wantDns, wantUrl;
    // Each output line carries the DNS result and then the URL result, and the lines follow the
    // order of names, so both sides advance together.
    ASSERT_TRUE(out >> wantDns >> wantUrl);
    for (const auto& [ns, want] : {std::pair{dns, wantDns}, std::pair{url, wantUrl}}) {
      // The 16 namespace bytes must come before the name, because the hash depends on their order.
      std::vector<std::uint8_t> bytes(ns.bytes(), ns.bytes() + 16);
      bytes.insert(bytes.end(), n.begin(), n.end());
      EXPECT_EQ(KVLib::UUID::fromName(bytes).toString(), want);
    }
  }
  EXPECT_EQ(KVLib::UUID::fromName([&] {
              std::vector<std::uint8_t> b(dns.bytes(), dns.bytes() + 16);
              for (char c : std::string("python.org")) b.push_back(static_cast<std::uint8_t>(c));
              return b;
            }()).toString(),
            "886313e1-3b8a-5372-9b90-0c9aee199e5d");
}

} // namespace
