#include <kvlib/version/fullversion.h>

#include "version/linktime.h"

#include <kvlib/core/error.h>
#include <kvlib/version/block.h>

#include <cerrno>
#include <utility>

namespace KVLib {
namespace {

std::string text(const VersionBlock& block, std::string_view key) {
  const char* value = block.find(key);
  return value ? std::string(value) : std::string();
}

} // namespace

std::int32_t packTag(std::string_view text) noexcept {
  std::uint32_t tag = 0;
  int shift = 24;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i, shift -= 8)
    tag |= std::uint32_t(static_cast<unsigned char>(text[i])) << shift;
  return static_cast<std::int32_t>(tag);
}

FullVersion::FullVersion() : FullVersion(moduleVersionBlock()) {}

FullVersion::FullVersion(const VersionBlock* block) {
  if (!block || !block->strings) throw syscall_error(ENOENT, "Could not query version info");
  companyName = text(*block, "CompanyName");
  productName = text(*block, "ProductName");
  fileDescription = text(*block, "FileDescription");
  version.suffix = text(*block, "VersionRemark");
  productTag = packTag(text(*block, "ProductTag"));
  vendorTag = packTag(text(*block, "VendorTag"));
  identifier = text(*block, "VendorUri") + "." + productName;
  vendorUrl = text(*block, "VendorUrl");
  vendorEmail = text(*block, "VendorEmail");
  productUuid = UUID::parse(text(*block, "ProductUuid"));
  versionComment = text(*block, "VersionComment");

  version.major = block->fileVersionMS >> 16;
  version.minor = (block->fileVersionMS & 0xFFFFu) / 100;
  version.patch = (block->fileVersionMS & 0xFFFFu) % 100;
  version.build = block->fileVersionLS;
  versionText = version.fullText();

  buildTime = text(*block, "BuildTime");
  if (buildTime.empty()) buildTime = detail::moduleLinkTime();
}

FullVersion::FullVersion(std::string productName_, std::string companyName_, std::string fileDescription_,
                         std::string versionText_, std::int32_t productTag_, std::int32_t vendorTag_,
                         std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint32_t build,
                         UUID productUuid_, std::string identifier_, std::string versionComment_)
    : productName(std::move(productName_)),
      companyName(std::move(companyName_)),
      fileDescription(std::move(fileDescription_)),
      buildTime(__TIMESTAMP__),
      identifier(std::move(identifier_)),
      versionComment(std::move(versionComment_)),
      versionText(std::move(versionText_)),
      productUuid(productUuid_),
      productTag(productTag_),
      vendorTag(vendorTag_),
      version{major, minor, patch, build, {}} {}

const FullVersion& moduleVersion() {
  static const FullVersion instance;
  return instance;
}

namespace {
// Read while the module loads, so that later readers on any thread find it made.
[[maybe_unused]] const FullVersion& loadedVersion = moduleVersion();
} // namespace

} // namespace KVLib
