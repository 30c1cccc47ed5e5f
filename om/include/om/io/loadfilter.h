// What a load or save asks its caller: reuse or substitute items (LoadFilter), overwrite files
// (SaveFilter), locate a missing file or go on without it (FindMissing). Each has a default that
// decides without asking; the editor answers with dialogs, the host-state reader with its own.
#pragma once

#include <om/io/process.h>
#include <om/model/bank.h>

#include <kvlib/url/url.h>

#include <optional>
#include <string>
#include <utility>

namespace OM {

class LoadFilter : public ProcessCallbacks {
public:
  // The target bank's item of that URL first (whatever the filter says), then lookup.
  virtual LoadResult existing(Bank::Item kind, const Bank& target, const KVLib::URL& url);
  // An item to use instead of loading the URL, or nothing to have it loaded.
  virtual LoadResult lookup(Bank::Item kind, const KVLib::URL& url) = 0;

  // Answers nothing and ignores progress.
  static LoadFilter* const loadNothing;
};

class SaveFilter : public ProcessCallbacks {
public:
  enum class What : std::uint8_t { Exists = 0, ModifiedOnDisk = 1 };
  // Whether to write, and the path to write to.
  virtual std::pair<bool, std::string> overwrite(const std::string& path, What what) = 0;

  static SaveFilter* const overwriteAll;   // (true, the path)
  static SaveFilter* const overwriteNone;  // (false, "")
};

class FindMissing {
public:
  virtual ~FindMissing() = default;
  // Where the file named in a document is, or nothing; base and document are the loader's.
  virtual std::optional<KVLib::URL> find(const std::optional<KVLib::URL>& base,
                                         const std::optional<KVLib::URL>& document, const KVLib::URL& file) = 0;
  // After loading the URL failed: go on without the item (true) or let the failure stop the load.
  virtual bool failIgnore(const KVLib::URL& url) = 0;

  // Finds nothing and never ignores a failure.
  static FindMissing* const findNothing;
};

} // namespace OM
