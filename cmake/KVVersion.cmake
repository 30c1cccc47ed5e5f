# The module version block, generated from the project version.
#
# kv_version_block(<target>
#   [VERSION <major.minor.patch>] [BUILD <high.low>] [REMARK <word>]
#   [PRODUCT_NAME <text>] [COMPANY_NAME <text>] [FILE_DESCRIPTION <text>]
#   [PRODUCT_TAG <4 chars>] [VENDOR_TAG <4 chars>] [VENDOR_URI <text>] [VENDOR_URL <text>]
#   [VENDOR_EMAIL <text>] [PRODUCT_UUID <uuid>] [VERSION_COMMENT <text>] [BUILD_TIME <text>])
#
# Writes <target>_version_block.cpp into the target's build folder and adds it to the target;
# KVLib::moduleVersionBlock() then answers it. Anything not given comes from the KV_* cache
# variables below. A block added to a static library is weak, so a deliverable that links the
# library may add its own block and replace it.

# The product's identity; the version numbers come from project().
set(KV_PRODUCT_NAME "${PROJECT_NAME}" CACHE STRING "Version block: ProductName")
set(KV_COMPANY_NAME "KELVRA" CACHE STRING "Version block: CompanyName")
set(KV_FILE_DESCRIPTION "${PROJECT_NAME} Software Sampler" CACHE STRING "Version block: FileDescription")
set(KV_PRODUCT_TAG "OMBX" CACHE STRING "Version block: ProductTag (four characters)")
set(KV_VENDOR_TAG "KVI " CACHE STRING "Version block: VendorTag (four characters)")
set(KV_VENDOR_URI "com.kelvra" CACHE STRING "Version block: VendorUri (prefix of the product identifier)")
set(KV_VENDOR_URL "" CACHE STRING "Version block: VendorUrl")
set(KV_VENDOR_EMAIL "" CACHE STRING "Version block: VendorEmail")
set(KV_PRODUCT_UUID "" CACHE STRING "Version block: ProductUuid (empty: derived from VendorUri and ProductName)")
set(KV_VERSION_BUILD "0.0" CACHE STRING "Version block: build number, two numbers high.low")
set(KV_VERSION_REMARK "" CACHE STRING "Version block: VersionRemark, the suffix of the version (letters, digits, _)")
set(KV_VERSION_COMMENT "" CACHE STRING "Version block: VersionComment")
# Empty: the reader falls back to the module file's time.
set(KV_BUILD_TIME "" CACHE STRING "Version block: BuildTime")

function(_kv_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(kv_version_block target)
  set(keys VERSION BUILD REMARK PRODUCT_NAME COMPANY_NAME FILE_DESCRIPTION PRODUCT_TAG VENDOR_TAG
           VENDOR_URI VENDOR_URL VENDOR_EMAIL PRODUCT_UUID VERSION_COMMENT BUILD_TIME)
  cmake_parse_arguments(V "" "${keys}" "" ${ARGN})
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kv_version_block: unknown arguments ${V_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED V_VERSION)
    set(V_VERSION "${PROJECT_VERSION}")
  endif()
  foreach(k BUILD REMARK)
    if(NOT DEFINED V_${k})
      set(V_${k} "${KV_VERSION_${k}}")
    endif()
  endforeach()
  if(NOT DEFINED V_VERSION_COMMENT)
    set(V_VERSION_COMMENT "${KV_VERSION_COMMENT}")
  endif()
  foreach(k PRODUCT_NAME COMPANY_NAME FILE_DESCRIPTION PRODUCT_TAG VENDOR_TAG VENDOR_URI VENDOR_URL
            VENDOR_EMAIL PRODUCT_UUID BUILD_TIME)
    if(NOT DEFINED V_${k})
      set(V_${k} "${KV_${k}}")
    endif()
  endforeach()

  # The fixed part holds major << 16 | (minor * 100 + patch): the readers decode it that way.
  if(NOT V_VERSION MATCHES "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?")
    message(FATAL_ERROR "kv_version_block: version '${V_VERSION}' is not major.minor[.patch]")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch 0)
  if(CMAKE_MATCH_4)
    set(patch ${CMAKE_MATCH_4})
  endif()
  math(EXPR low "${minor} * 100 + ${patch}")
  if(major GREATER 65535 OR patch GREATER 99 OR low GREATER 65535)
    message(FATAL_ERROR "kv_version_block: version '${V_VERSION}' does not fit the version block "
                        "(major up to 65535, patch up to 99, minor * 100 + patch up to 65535)")
  endif()
  if(NOT V_BUILD MATCHES "^([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 65535 OR CMAKE_MATCH_2 GREATER 65535)
    message(FATAL_ERROR "kv_version_block: build '${V_BUILD}' is not two numbers up to 65535 (high.low)")
  endif()
  math(EXPR fileVersionMS "(${major} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR fileVersionLS "(${CMAKE_MATCH_1} << 16) | ${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT V_REMARK MATCHES "^[A-Za-z0-9_]*$")
    message(FATAL_ERROR "kv_version_block: remark '${V_REMARK}' may hold only letters, digits and _")
  endif()
  if(V_PRODUCT_UUID STREQUAL "")
    # Stable for as long as the vendor and product names are: hosts know the plug-in by it.
    string(UUID V_PRODUCT_UUID NAMESPACE 6ba7b810-9dad-11d1-80b4-00c04fd430c8
           NAME "${V_VENDOR_URI}.${V_PRODUCT_NAME}" TYPE SHA1)
  endif()
  string(TOLOWER "${V_PRODUCT_UUID}" V_PRODUCT_UUID)
  set(h "[0-9a-f]")
  set(h4 "${h}${h}${h}${h}")
  if(NOT V_PRODUCT_UUID MATCHES "^${h4}${h4}-${h4}-${h4}-${h4}-${h4}${h4}${h4}$")
    message(FATAL_ERROR "kv_version_block: product UUID '${V_PRODUCT_UUID}' is not a UUID")
  endif()

  set(entries "")
  foreach(pair "CompanyName;COMPANY_NAME" "ProductName;PRODUCT_NAME" "FileDescription;FILE_DESCRIPTION"
               "VersionRemark;REMARK" "ProductTag;PRODUCT_TAG" "VendorTag;VENDOR_TAG" "VendorUri;VENDOR_URI"
               "VendorUrl;VENDOR_URL" "VendorEmail;VENDOR_EMAIL" "ProductUuid;PRODUCT_UUID"
               "VersionComment;VERSION_COMMENT" "BuildTime;BUILD_TIME")
    list(GET pair 0 key)
    list(GET pair 1 var)
    _kv_c_string(value "${V_${var}}")
    string(APPEND entries "    {\"${key}\", ${value}},\n")
  endforeach()

  get_target_property(type ${target} TYPE)
  set(linkage "")
  if(type STREQUAL "STATIC_LIBRARY")
    set(linkage "__attribute__((weak)) ")
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  # Written through a copy so that an unchanged block does not rebuild anything.
  file(WRITE "${out}.new"
"// Generated by cmake/KVVersion.cmake for ${target}; edit the call of kv_version_block instead.
#include <kvlib/version/block.h>

namespace KVLib {
namespace {
const VersionBlock::String versionStrings[] = {
${entries}};
const VersionBlock versionBlock{${fileVersionMS}u, ${fileVersionLS}u, versionStrings,
                                sizeof versionStrings / sizeof versionStrings[0]};
} // namespace

${linkage}const VersionBlock* moduleVersionBlock() noexcept { return &versionBlock; }
} // namespace KVLib
")
  configure_file("${out}.new" "${out}" COPYONLY)
  target_sources(${target} PRIVATE "${out}")
  # Written in each tree's own folder, so a training tree's profile names it elsewhere; nothing in
  # it runs often enough to need one.
  if(KV_PROFILE STREQUAL "use")
    set_source_files_properties("${out}" PROPERTIES COMPILE_OPTIONS "-Wno-coverage-mismatch")
  endif()
endfunction()
