#include <kvlib/version/block.h>
#include <kvlib/version/fullversion.h>

#include <kvlib/core/error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

using KVLib::FullVersion;
using KVLib::VersionBlock;

namespace {

// The version that project() gives in the top-level CMakeLists.txt.
std::string projectVersion() {
  // From the data folder's absolute path: __FILE__ may be relative when ccache rewrites paths.
  const auto root = std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  std::ifstream in(root / "CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  std::string s = text.str();
  if (!std::regex_search(s, m, std::regex(R"(project\(\s*\w+\s+VERSION\s+([0-9.]+))"))) return {};
  return m[1];
}

struct Block {
  std::vector<VersionBlock::String> strings;
  VersionBlock block;
  Block(std::uint32_t ms, std::uint32_t ls, std::vector<VersionBlock::String> s)
      : strings(std::move(s)), block{ms, ls, strings.data(), strings.size()} {}
};

const VersionBlock::String uuid{"ProductUuid", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"};

} // namespace

TEST(VersionBlock, TheModulesBlockIsGeneratedFromTheProject) {
  const VersionBlock* block = KVLib::moduleVersionBlock();
  ASSERT_NE(block, nullptr);
  const FullVersion& v = KVLib::moduleVersion();

  KVLib::Version expected;
  const std::string project = projectVersion();
  ASSERT_FALSE(project.empty());
  std::istringstream(project) >> expected;
  EXPECT_EQ(v.version.major, expected.major);
  EXPECT_EQ(v.version.minor, expected.minor);
  EXPECT_EQ(v.version.patch, expected.patch);
  EXPECT_EQ(v.versionText, v.version.fullText());

  EXPECT_EQ(v.productName, block->find("ProductName"));
  EXPECT_FALSE(v.productName.empty());
  EXPECT_EQ(v.companyName, block->find("CompanyName"));
  EXPECT_EQ(v.identifier, std::string(block->find("VendorUri")) + "." + v.productName);
  EXPECT_EQ(v.productTag, KVLib::packTag(block->find("ProductTag")));
  EXPECT_FALSE(v.buildTime.empty());

  // Unless configured, the product UUID is the name-based one of "<VendorUri>.<ProductName>"
  // in the DNS namespace: CMake's UUID and ours agree.
  const std::string name = v.identifier;
  const std::string named = std::string("\x6b\xa7\xb8\x10\x9d\xad\x11\xd1\x80\xb4\x00\xc0\x4f\xd4\x30\xc8", 16) + name;
  const std::vector<std::uint8_t> bytes(named.begin(), named.end());
  EXPECT_EQ(v.productUuid.toString(), KVLib::UUID::fromName(bytes).toString());
  EXPECT_EQ(&v, &KVLib::moduleVersion());
}

TEST(VersionBlock, FixedPartDecodesAsMajorAndHundreds) {
  struct Case {
    std::uint32_t ms, ls;
    const char* text;
  };
  const Case cases[] = {
      {(2u << 16) | 500u, 0, "2.5.0 0.0"},
      {(2u << 16) | 1234u, (7u << 16) | 9u, "2.12.34 7.9"},
      {(65535u << 16) | 65535u, 0xFFFFFFFFu, "65535.655.35 65535.65535"},
  };
  for (const auto& c : cases) {
    Block b(c.ms, c.ls, {uuid, {"VersionRemark", ""}});
    FullVersion v(&b.block);
    EXPECT_EQ(v.versionText, c.text);
    EXPECT_EQ(v.version.fullText(), c.text);
  }
  Block remark((1u << 16) | 203u, 0, {uuid, {"VersionRemark", "beta"}});
  FullVersion v(&remark.block);
  EXPECT_EQ(v.version, (KVLib::Version{1, 2, 3, 0, "beta"}));
  EXPECT_EQ(v.versionText, "1.2.3beta 0.0");
}

TEST(VersionBlock, StringsTagsAndMissingKeys) {
  Block b(1u << 16, 0,
          {{"CompanyName", "Vendor \xC3\xA9"}, {"ProductName", "Prod"}, {"FileDescription", "Desc"},
           {"ProductTag", "AbCd"}, {"VendorTag", "Ab"}, {"VendorUri", "com.vendor"},
           {"VendorUrl", "https://vendor.example/"}, {"VendorEmail", "a@vendor.example"},
           {"VersionComment", "note"}, {"BuildTime", "yesterday"}, uuid});
  FullVersion v(&b.block);
  EXPECT_EQ(v.companyName, "Vendor \xC3\xA9");
  EXPECT_EQ(v.productName, "Prod");
  EXPECT_EQ(v.fileDescription, "Desc");
  EXPECT_EQ(std::uint32_t(v.productTag), 0x41624364u);
  EXPECT_EQ(std::uint32_t(v.vendorTag), 0x41620000u);
  EXPECT_EQ(v.identifier, "com.vendor.Prod");
  EXPECT_EQ(v.vendorUrl, "https://vendor.example/");
  EXPECT_EQ(v.vendorEmail, "a@vendor.example");
  EXPECT_EQ(v.versionComment, "note");
  EXPECT_EQ(v.buildTime, "yesterday");
  EXPECT_EQ(v.productUuid.toString(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");

  // Keys the block lacks read as empty text; an empty build time falls back to the module's
  // own time: a date, a blank and a 24-hour time.
  Block sparse(1u << 16, 0, {uuid});
  FullVersion s(&sparse.block);
  EXPECT_EQ(s.productName, "");
  EXPECT_EQ(s.identifier, ".");
  EXPECT_EQ(s.productTag, 0);
  EXPECT_TRUE(std::regex_match(s.buildTime, std::regex(R"(.+ \d\d:\d\d:\d\d)"))) << s.buildTime;
  // Bytes above 0x7F pack as they are, without spilling into the other bytes.
  EXPECT_EQ(std::uint32_t(KVLib::packTag("\xC3\xA9xy")), 0xC3A97879u);
}

TEST(VersionBlock, NoBlockOrABadUuidFails) {
  try {
    FullVersion v(nullptr);
    ADD_FAILURE();
  } catch (const KVLib::syscall_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Could not query version info", 0), 0u) << e.what();
  }
  Block bad(1u << 16, 0, {{"ProductUuid", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"}});
  EXPECT_THROW(FullVersion{&bad.block}, std::invalid_argument);
}

TEST(VersionBlock, FromValues) {
  auto id = KVLib::UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  FullVersion v("Prod (legacy id)", "Vendor", "Desc", "1.2.3 0.4", KVLib::packTag("OMFL"), KVLib::packTag("KVI "),
                1, 2, 3, 4, id, "com.vendor.Prod", "comment");
  EXPECT_EQ(v.productName, "Prod (legacy id)");
  EXPECT_EQ(v.companyName, "Vendor");
  EXPECT_EQ(v.fileDescription, "Desc");
  EXPECT_EQ(v.versionText, "1.2.3 0.4");
  EXPECT_EQ(v.version, (KVLib::Version{1, 2, 3, 4, ""}));
  EXPECT_EQ(v.productUuid, id);
  EXPECT_EQ(v.identifier, "com.vendor.Prod");
  EXPECT_EQ(v.versionComment, "comment");
  EXPECT_TRUE(v.vendorUrl.empty());
  EXPECT_TRUE(v.vendorEmail.empty());
  // The compiler's time stamp: weekday, month, day, time and year.
  EXPECT_TRUE(std::regex_match(v.buildTime, std::regex(R"(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})"))) << v.buildTime;
}
