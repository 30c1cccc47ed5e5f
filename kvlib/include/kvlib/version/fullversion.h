// What the module's version block says about the product: names, vendor data, identifiers, the
// build time and the version; one record is read when the module loads.
#pragma once

#include <kvlib/core/uuid.h>
#include <kvlib/version/version.h>

#include <cstdint>
#include <string>

namespace KVLib {

struct VersionBlock;

struct FullVersion {
  std::string productName;
  std::string companyName;
  std::string fileDescription;
  std::string buildTime;
  std::string identifier; // "VendorUri", ".", productName
  std::string vendorUrl;
  std::string vendorEmail;
  std::string versionComment;
  std::string versionText; // the full text form of version
  UUID productUuid;
  std::int32_t productTag = 0; // four characters, the first in the highest byte
  std::int32_t vendorTag = 0;
  Version version;

  // From the module's own version block. Throws syscall_error "Could not query version info"
  // when the module has none, and std::invalid_argument when its "ProductUuid" is no UUID.
  FullVersion();
  // From a given block (null: none), as the module's own is read.
  explicit FullVersion(const VersionBlock* block);
  // From values; vendorUrl, vendorEmail and the version's suffix stay empty, and buildTime is
  // the time stamp the compiler gave this library's source.
  FullVersion(std::string productName, std::string companyName, std::string fileDescription,
              std::string versionText, std::int32_t productTag, std::int32_t vendorTag,
              std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint32_t build,
              UUID productUuid, std::string identifier, std::string versionComment);
};

// The record read from the module's version block while the module was loaded.
const FullVersion& moduleVersion();

// Four characters packed into 32 bits, the first in the highest byte; a shorter text leaves
// the low bytes 0.
std::int32_t packTag(std::string_view text) noexcept;

} // namespace KVLib
