// What indexing reads of files, through the product's own loader: the kind of a file as the loader
// tells it, and the programs, wave matrices and waves of a loaded file with the waves they use.
#pragma once

#include <om/library/library.h>
#include <om/model/wave.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/paths.h>

namespace OM {

class LibraryLoader : public Library::Loader {
public:
  // Also makes the library tell the kinds of its items as the loader does.
  explicit LibraryLoader(KVLib::FS::Paths searchPaths = {});

  std::optional<int> detectKind(const KVLib::URL& url) override;
  Bank load(const KVLib::URL& url, int kind, ProcessCallbacks& callbacks) override;

private:
  KVLib::FS::Paths m_searchPaths;
  KVLib::Ref<WaveContext> m_context;
};

} // namespace OM
