// The do-nothing filters and handler, and the text of progress messages.
#include <om/io/loadfilter.h>

namespace OM {

namespace {

class LoadNothing final : public LoadFilter {
public:
  // An empty result holds the variant's first alternative, index 0, which existing() reads as
  // nothing found.
  LoadResult lookup(Bank::Item, const KVLib::URL&) override { return {}; }
};

class OverwriteAll final : public SaveFilter {
public:
  std::pair<bool, std::string> overwrite(const std::string& path, What) override { return {true, path}; }
};

class OverwriteNone final : public SaveFilter {
public:
  std::pair<bool, std::string> overwrite(const std::string&, What) override { return {false, {}}; }
};

class FindNothing final : public FindMissing {
public:
  // With no URL from here, resolvePath ends in its "Could not find file" exception.
  std::optional<KVLib::URL> find(const std::optional<KVLib::URL>&, const std::optional<KVLib::URL>&,
                                 const KVLib::URL&) override {
    return std::nullopt;
  }
  bool failIgnore(const KVLib::URL&) override { return false; }
};

// These objects hold no state, so one of each can serve all callers through the pointers below,
// which own nothing and must not be deleted.
LoadNothing s_loadNothing;
OverwriteAll s_overwriteAll;
OverwriteNone s_overwriteNone;
FindNothing s_findNothing;

std::string decoded(const KVLib::URL& url) {
  try {
    return KVLib::URL::unescape(url.text());
  } catch (const std::invalid_argument&) {
    return url.text();  // a broken escape is still worth showing
  }
}

} // namespace

LoadFilter* const LoadFilter::loadNothing = &s_loadNothing;
SaveFilter* const SaveFilter::overwriteAll = &s_overwriteAll;
SaveFilter* const SaveFilter::overwriteNone = &s_overwriteNone;
FindMissing* const FindMissing::findNothing = &s_findNothing;

LoadResult LoadFilter::existing(Bank::Item kind, const Bank& target, const KVLib::URL& url) {
  // For other kinds, an item the target already has wins over lookup(); index 0 means it has none.
  // A bank goes straight to lookup().
  if (kind != Bank::Item::Bank) {
    LoadResult found = target.find(kind, url);
    if (found.index() != 0) return found;
  }
  return lookup(kind, url);
}

std::string messageText(const ProcessCallbacks::Message& message) {
  using URLRef = ProcessCallbacks::URLRef;
  // std::visit needs a fitting overload for each alternative of Message, so the two have to change
  // together. Only URLs are unescaped; plain strings may hold a literal percent sign and pass
  // through as they are.
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(URLRef u) const { return decoded(u.get()); }
    std::string operator()(const std::pair<std::string, std::string>& p) const { return p.first + ": " + p.second; }
    std::string operator()(const std::pair<URLRef, URLRef>& p) const {
      return decoded(p.first.get()) + ": " + decoded(p.second.get());
    }
  };
  return std::visit(Visitor{}, message);
}

} // namespace OM
