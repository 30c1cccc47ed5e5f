// The preset database: an in-memory catalogue of presets by library and category, the three
// browse lists a preset browser binds to (libraries, the categories the selected libraries
// offer, the presets found) with their selections, and the word search over category and preset
// names. Nothing is kept on disk.
//
// Every operation runs on the UI thread and takes no lock. A database made asynchronous runs
// its searches on a background executor over an immutable snapshot of the catalogue (so the
// catalogue may change while a search runs) and takes their results on the UI thread's idle
// tick; requests made while one runs collapse into one pending request, the newest. A search
// that fails is logged at the tick and leaves the result as it was.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/core/selectionset.h>
#include <kvplug/presets/presets.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVPlug {

using category_tag = std::uint64_t;

// A preset that names a preset library.
class Library : public Preset {
public:
  using Preset::Preset;
};

class Database {
public:
  enum class Match : std::uint32_t { All = 0, Any = 1, Names = 2 };

  struct CategorySet {
    std::vector<category_tag> categories;  // ascending, no repeats
    category_tag tag = 0;
  };

  using PresetRef = KVLib::Ref<Preset>;
  using LibraryRef = KVLib::Ref<Library>;
  using PresetLess = std::function<bool(const PresetRef&, const PresetRef&)>;
  using CategoryLess = std::function<bool(const std::string&, const std::string&)>;
  // Sees a request before it runs and may change it: its library set, category set, text.
  using SearchHook = std::function<void(std::vector<category_tag>&, std::vector<category_tag>&, std::string&)>;

  using LibraryList = KVLib::notifier_selection_set<std::vector<LibraryRef>>;
  using CategoryList = KVLib::notifier_selection_set<std::vector<std::string>>;
  using PresetList = KVLib::notifier_selection_set<std::vector<PresetRef>>;

  // An empty comparison orders by location text (libraries, presets) or bytes (categories).
  explicit Database(int asynchronous = 0, PresetLess libraryLess = {}, PresetLess presetLess = {},
                    CategoryLess categoryLess = {});
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Waits for a running search; a pending request is dropped.
  ~Database();

  // ---- catalogue (errors: std::out_of_range "no such category" for an unknown name or
  // library, "no such tag" for an unknown identifier, "flat_map::at key not found" for a preset
  // that is not catalogued)
  category_tag addLibrary(const LibraryRef& library);
  // Its presets, its category list and its entry go. "no such tag" for an unknown identifier.
  void removeLibrary(category_tag library);
  void removeLibrary(const LibraryRef& library);
  LibraryRef library(category_tag tag) const;
  category_tag libraryTag(const LibraryRef& library) const;

  // With a library, the category is also offered in it.
  category_tag addCategory(const std::string& name);
  category_tag addCategory(const std::string& name, category_tag library);
  // std::invalid_argument "Category \"name\"in use" while a preset of the library carries it.
  void removeCategory(category_tag library, category_tag category);
  void removeCategory(const LibraryRef& library, const std::string& name);
  bool isCategoryUsed(category_tag library, category_tag category) const;
  bool isCategoryUsed(const LibraryRef& library, const std::string& name) const;
  bool isCategoryUsed(category_tag category) const;

  category_tag categorySet(const std::vector<std::string>& names);
  PresetRef add(category_tag library, category_tag set, PresetRef preset);
  PresetRef add(const LibraryRef& library, const std::vector<std::string>& categories, PresetRef preset);
  // Absent is no error; a browse refresh follows either way.
  void remove(const PresetRef& preset);

  category_tag libraryOf(const PresetRef& preset) const;
  const CategorySet& categorySetOf(const PresetRef& preset) const;
  std::vector<std::string> categoryNames(const CategorySet& set) const;
  std::vector<std::string> categoryNames(const PresetRef& preset) const;
  bool hasCategory(const PresetRef& preset, category_tag category) const;
  bool hasCategory(const PresetRef& preset, const std::string& name) const;
  void addCategory(const PresetRef& preset, category_tag category);
  void addCategory(const PresetRef& preset, const std::string& name);
  void removeCategory(const PresetRef& preset, category_tag category);
  void removeCategory(const PresetRef& preset, const std::string& name);

  std::vector<PresetRef> presetsOf(category_tag library) const;
  std::vector<PresetRef> presetsOf(const LibraryRef& library) const;
  bool hasPresets(category_tag library) const;
  // Every catalogued preset in table order.
  std::vector<PresetRef> allPresets() const;
  std::size_t presetCount() const noexcept;
  // Room for n presets and n / 20 categories (at least 10).
  void reserve(std::size_t n);
  std::size_t categoryCapacity() const noexcept;
  void addSearchHook(SearchHook hook);

  // ---- browse lists
  LibraryList& libraries() noexcept;
  CategoryList& categories() noexcept;
  PresetList& presets() noexcept;
  // The cleared selection is announced before the identifier is looked up.
  void selectLibrary(category_tag library);
  void selectCategory(category_tag category);
  // Selects the preset's library, a category of it and the preset among the results. A preset
  // none of whose categories its library offers stops after selecting the library.
  void reveal(const PresetRef& preset);

  // ---- search
  void search(const std::string& text, Match match);
  // Whether a background search is running (a result not yet taken).
  bool searching() const noexcept;

  class Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVPlug
