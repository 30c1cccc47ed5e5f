// Fuzz entry of the import formats, as the loader meets a file: the first byte picks the file's
// extension, the rest is its content, written to a scratch file; the file is classified and
// loaded through a loader, the items inside it listed and the first few loaded, and its folder
// tree under each format's URL scheme walked a few levels. The importers' errors are the
// expected outcome and are swallowed; a crash, a sanitizer report or a hang is a fault to find.
//
// Built with GCC into the ctest loop (om/tests/test_fuzz_containers.cpp); with clang it links alone:
//   clang++ -fsanitize=fuzzer,address om/fuzz/containers.cpp <the om libraries>
#include <om/model/bank.h>
#include <om/import/format.h>
#include <om/loader/loader.h>
#include <om/model/wave.h>

#include <kvlib/vfs/item.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* extensions[] = {"sf2", "sfz", "akp", "exs", "lms", "img", "iso", "bin"};
constexpr std::size_t maxItems = 8, maxChildren = 16, maxDepth = 3;

// A folder of the process's own for the scratch files, gone at exit, with a short wave "a.wav"
// for instrument files to name.
struct Scratch {
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "om_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) return;
    folder = t;
    static const unsigned char wave[] = {'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                         16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                         'd', 'a', 't', 'a', 16, 0, 0, 0, 0, 0, 0, 16, 0, 32, 0, 16,
                                         0, 0, 0, 240, 0, 224, 0, 240};
    std::ofstream(folder + "/a.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave), sizeof wave);
  }
  ~Scratch() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

void load(OM::Bank& bank, OM::WaveContext& context, const KVLib::URL& url) {
  try {
    const auto kind = OM::Loader::detectKind(url);
    if (!kind) return;
    OM::Loader loader(std::nullopt, bank, {}, context, {}, *OM::LoadFilter::loadNothing, *OM::FindMissing::findNothing);
    loader.loadItem(*kind, url);
  } catch (const std::exception&) {
  }
}

void walk(const KVLib::VFS::ItemRef& item, std::size_t depth, std::vector<KVLib::URL>& leaves) {
  if (!item || depth > maxDepth) return;
  try {
    (void)item->name(), (void)item->size();
    if (item->type() != KVLib::VFS::Type::folder) {
      if (leaves.size() < maxItems) leaves.push_back(item->url());
      return;
    }
    const auto children = item->children();
    for (std::size_t i = 0; i < children.size() && i < maxChildren; ++i) walk(children[i], depth + 1, leaves);
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Scratch scratch;
  if (scratch.folder.empty()) return 0;
  const std::string file = scratch.folder + "/fuzz." + extensions[data[0] % std::size(extensions)];
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  const KVLib::URL url = KVLib::URL::fromPath(file);
  static const KVLib::Ref<OM::DefaultContext> context = KVLib::makeRef<OM::DefaultContext>();
  {
    OM::Bank bank;
    load(bank, *context, url);
    std::vector<KVLib::URL> items;
    try {
      items = OM::Loader::expand(url);
    } catch (const std::exception&) {
    }
    if (items.size() > maxItems) items.resize(maxItems);
    for (const char* scheme : {"sf2", "lms", "akai", "emu", "rrom"}) {
      std::vector<KVLib::URL> leaves;
      try {
        walk(KVLib::VFS::Item::forURL(url.with(KVLib::URL::Parts{{KVLib::URL::Component::scheme, scheme}})), 0, leaves);
      } catch (const std::exception&) {
      }
      items.insert(items.end(), leaves.begin(), leaves.end());
    }
    for (const KVLib::URL& item : items) load(bank, *context, item);
  }
  std::remove(file.c_str());
  return 0;
}
