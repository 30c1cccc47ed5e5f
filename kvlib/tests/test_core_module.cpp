#include <kvlib/core/library.h>
#include <kvlib/core/module.h>

#include "core/module_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Module, FolderOfFile) {
  struct Case {
    const char* file;
    const char* folder;
  };
  const Case cases[] = {
      {"/usr/lib/vst3/x.so", "/usr/lib/vst3"},
      {"/x.so", "/"},
      {"C:\\Plugins\\x.dll", "C:/Plugins"},
      {"a/b\\c.so", "a/b"},
      {"/opt/om//x.so", "/opt/om/"},  // separators are converted, not collapsed
      {"x.so", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KVLib::folderOfFile(c.file), c.folder) << c.file;
}

TEST(Module, LinkedIntoTheExecutableIsTheExecutable) {
  std::string exe = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(KVLib::moduleFileName(), exe);
  EXPECT_EQ(KVLib::moduleFolder(), fs::path(exe).parent_path().string());
  EXPECT_EQ(KVLib::moduleHandle(), KVLib::thisModule());
}

TEST(Module, InsideASharedModuleIsThatModule) {
  auto lib = KVLib::loadLibrary(KV_PROBE_MODULE);
  auto file = KVLib::getProcAddress<const char* (*)()>(lib.get(), "kvProbeModuleFile");
  auto handle = KVLib::getProcAddress<void* (*)()>(lib.get(), "kvProbeModuleHandle");
  EXPECT_EQ(std::string(file()), fs::canonical(KV_PROBE_MODULE).string());
  EXPECT_NE(handle(), KVLib::moduleHandle());
  EXPECT_EQ(handle(), handle());
}

TEST(Module, ProcessAndVersion) {
  EXPECT_EQ(KVLib::processId(), int(::getpid()));
  const KVLib::OSVersionInfo* v = KVLib::osVersion();
  EXPECT_EQ(v, KVLib::osVersion());
  EXPECT_EQ(v->size, 284u);
  // Feature tests ask for 6.2 or later.
  EXPECT_TRUE(v->majorVersion > 6 || (v->majorVersion == 6 && v->minorVersion >= 2));
}
