// Data flavours: one kind of data that travels through the clipboard or a drag, named like a
// MIME type. A flavour turns the bytes of its clipboard format into a value (a std::any) and
// back, and may convert values from and to other flavours. Identity is the name: sets of
// flavours and the registry hash it (64-bit FNV-1a) and compare it byte by byte.
//
// The registry maps each flavour name to its clipboard format, here the name of the X selection
// target it travels as; the platform interns the atoms when it first connects, so loading
// touches no display. Flavours are long-lived (static) objects; entries are never removed.
#pragma once

#include <kvlib/url/url.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KVUi {

class DataFlavour;

// 64-bit FNV-1a of the bytes.
constexpr std::uint64_t fnv1a(std::string_view s) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

struct FlavourHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::size_t(fnv1a(name)); }
  std::size_t operator()(const DataFlavour* f) const noexcept;
};
struct FlavourEqual {
  bool operator()(const DataFlavour* a, const DataFlavour* b) const noexcept;
};
using FlavourSet = std::unordered_set<const DataFlavour*, FlavourHash, FlavourEqual>;

class DataFlavour {
public:
  using Bytes = std::vector<std::uint8_t>;
  struct Unregistered {};

  // One registry entry: the first flavour object of its name and the selection target it uses;
  // readsAlso lists further targets its bytes are read from.
  struct Entry {
    const DataFlavour* flavour = nullptr;
    std::string format;
    std::vector<std::string> readsAlso;
    // Never handed to another process (the clipboard and drags serve it to this one only).
    bool processLocal = false;
  };
  class Registry {
  public:
    // Entries in the order they were made.
    const std::vector<Entry>& entries() const noexcept { return m_entries; }
    const Entry* find(std::string_view name) const;
    // The first entry that uses the format (or reads it).
    const Entry* findFormat(std::string_view format) const;
    bool empty() const noexcept { return m_entries.empty(); }
    // Whether another process may read the format: false for a process-local flavour's.
    bool servedOutside(std::string_view format) const;

  private:
    friend class DataFlavour;
    Entry* findMutable(std::string_view name);
    // A name already present keeps its entry.
    void add(Entry e);
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t, FlavourHash, std::equal_to<>> m_byName;
  };

  // Registers the name as a clipboard format of its own once per process; a second object of the
  // same name registers nothing. An empty name or one holding a zero byte throws
  // std::invalid_argument "Could not register data flavour: " + name.
  explicit DataFlavour(std::string name);
  // The name only; the built-in flavours, whose formats are fixed, enter the registry at start-up.
  DataFlavour(std::string name, Unregistered);
  DataFlavour(const DataFlavour&) = delete;
  DataFlavour& operator=(const DataFlavour&) = delete;
  // Flushes the clipboard, so that what this process left there is settled while the flavours
  // that describe it still exist.
  virtual ~DataFlavour();

  // std::invalid_argument "Cannot unpack data".
  virtual std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const;
  // std::invalid_argument "Cannot pack data".
  virtual Bytes pack(const std::any& value) const;
  // The flavours this one converts from and to; none.
  virtual FlavourSet conversions() const;
  // This flavour's value from source's; std::invalid_argument "from".
  virtual std::any convertFrom(const DataFlavour& source, const std::any& value) const;
  // target's value from this flavour's; std::invalid_argument "to".
  virtual std::any convertTo(const DataFlavour& target, const std::any& value) const;

  std::any unpackBytes(const Bytes& bytes) const { return unpack(bytes.data(), bytes.data() + bytes.size()); }

  const std::string& name() const noexcept { return m_name; }
  bool is(std::string_view name) const noexcept { return m_name == name; }

  static Registry& registry();
  // Enters a built-in flavour with its fixed format (start-up only).
  static void registerBuiltIn(const DataFlavour& flavour, std::string format, std::vector<std::string> readsAlso = {});
  // Keeps the flavour's data inside this process from now on.
  static void keepInProcess(const DataFlavour& flavour);
  bool processLocal() const;

  class URLListFlavour;

private:
  std::string m_name;
};

inline std::size_t FlavourHash::operator()(const DataFlavour* f) const noexcept {
  return std::size_t(fnv1a(f->name()));
}
inline bool FlavourEqual::operator()(const DataFlavour* a, const DataFlavour* b) const noexcept {
  return a->name() == b->name();
}

// "text/uri-list": a std::vector<KVLib::URL>, one URL a line ended by "\r\n"; converts with the
// file list "application/x-files".
class DataFlavour::URLListFlavour : public DataFlavour {
public:
  URLListFlavour();
  static const URLListFlavour& instance();

  // Lines after leading white space, up to "\r" or "\n"; "#" lines are comments. A line that is
  // no URL throws std::invalid_argument from KVLib::URL.
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  // std::bad_any_cast for anything but a std::vector<KVLib::URL>.
  Bytes pack(const std::any& value) const override;
  FlavourSet conversions() const override;
  // From the file list: one file URL per path.
  std::any convertFrom(const DataFlavour& source, const std::any& value) const override;
  // To the file list: the local paths of the "file" URLs; other URLs are dropped.
  std::any convertTo(const DataFlavour& target, const std::any& value) const override;

  // The file list's paths as URLs and back, for the file flavour's conversions.
  static std::vector<KVLib::URL> fromPaths(const std::vector<std::string>& paths);
  static std::vector<std::string> toPaths(const std::vector<KVLib::URL>& urls);
};

} // namespace KVUi
