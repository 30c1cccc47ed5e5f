/*
 * Finds the REX library, checks its version, resolves its functions and wraps them in a
 * Rex2Handler. makeHandler supplies a binder that does the check and the lookups, and loadLibrary
 * tries it on one candidate after another; an exception from the binder rejects that candidate.
 * The resolved pointers are usable only while the module handle is held, so both go to the handler
 * together.
 */
#include <kvplug/wave/formats/rexlib.h>

#include <exception>
#include <stdexcept>

namespace KVPlug::Wave::Rex {

namespace detail {
// The file a loaded module came from; none when the system cannot say.
std::optional<std::string> modulePath(void* module);
} // namespace detail

KVLib::LibraryHandle bindLibrary(const std::string& path, const Binder& binder) {
  const std::optional<Version> version = fileVersion(path);
  KVLib::LibraryHandle module = KVLib::loadLibrary(path);
  // An error of the binder unloads the module on its way out.
  binder(module.get(), version);
  return module;
}

// Order of candidates: the given folders, then the system's own search by file name, then the
// common path. Errors of the first two are swallowed, those of the last reach the caller.
KVLib::LibraryHandle loadLibrary(const KVLib::FS::Paths& folders, const Binder& binder) {
  if (const std::optional<std::string> path = folders.find(LibraryFileName, KVLib::FS::Paths::FileOnly)) {
    try {
      return bindLibrary(*path, binder);
    } catch (const std::exception&) {
      // Another candidate may serve.
    }
  }
  try {
    KVLib::LibraryHandle found = KVLib::loadLibrary(LibraryFileName);
    if (const std::optional<std::string> path = detail::modulePath(found.get())) {
      // Bound from its own path, which loads it once more; the first reference goes after.
      return bindLibrary(*path, binder);
    }
  } catch (const std::exception&) {
    // Not there, or not usable: the last candidate decides.
  }
  return bindLibrary(commonLibraryPath(), binder);
}

// Only major version 1 passes, and there the minor and build numbers must come to more than 1000:
// 1.1.0 gives 1000 and is refused, 1.1.1 gives 1001 and is accepted. A library without version
// information is let through.
void checkVersion(const std::optional<Version>& version) {
  if (!version) return;
  if (version->major == 0) throw std::runtime_error("Too old REX DLL");
  if (version->major >= 2) throw std::runtime_error("Too old REX API");
  if (std::uint32_t(version->minor) * 1000 + version->build <= 1000) throw std::runtime_error("Too old REX API");
}

namespace {

template <typename Fn>
void lookUp(void* module, Fn& slot, const char* name) {
  slot = KVLib::getProcAddress<Fn>(module, name);
}

template <typename Fn>
void lookUp(void* module, Fn& slot, const char* name, const char* otherName) {
  // The first name may be missing; only then is the second one looked up.
  if (void* p = KVLib::findProcAddress(module, name)) {
    slot = reinterpret_cast<Fn>(p);
    return;
  }
  slot = KVLib::getProcAddress<Fn>(module, otherName);
}

} // namespace

Library entryPoints(void* module) {
  Library lib{};
  lookUp(module, lib.destroy, "REXDelete");
  lookUp(module, lib.create, "REXCreate");
  lookUp(module, lib.getInfo, "REXGetInfo");
  lookUp(module, lib.getInfoFromBuffer, "REXGetInfoFromBuffer");
  lookUp(module, lib.getCreatorInfo, "REXGetCreatorInfo");
  lookUp(module, lib.getSliceInfo, "REXGetSliceInfo");
  lookUp(module, lib.setOutputSampleRate, "REXSetOutputSampleRate");
  lookUp(module, lib.renderSlice, "REXRenderSlice");
  lookUp(module, lib.startPreview, "REXStartPreview");
  lookUp(module, lib.renderPreviewBatch, "REXRenderPreviewBatch");
  lookUp(module, lib.setPreviewTempo, "REXSetPreviewTempo");
  lookUp(module, lib.initialise, "REXInitializeDLL", "Open");
  lookUp(module, lib.uninitialise, "REXUninitializeDLL", "Close");
  return lib;
}

std::unique_ptr<Rex2Handler> makeHandler(const KVLib::FS::Paths& folders) {
  Library lib{};
  KVLib::LibraryHandle module = loadLibrary(folders, [&](void* m, const std::optional<Version>& version) {
    checkVersion(version);
    // Assigned as a whole after all lookups, so a candidate that fails halfway leaves none of its
    // pointers behind.
    lib = entryPoints(m);
  });
  return std::make_unique<Rex2Handler>(lib, std::move(module));
}

} // namespace KVPlug::Wave::Rex
