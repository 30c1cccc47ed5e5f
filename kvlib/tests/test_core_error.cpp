/*
 * Tests the exception for failed system calls and the loading of shared libraries, which reports a
 * missing library through that exception.
 */
#include <kvlib/core/error.h>
#include <kvlib/core/library.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

TEST(SyscallError, CategoryAndDescription) {
  EXPECT_STREQ(KVLib::utf8_system_category().name(), "system(utf8)");
  KVLib::syscall_error e(ENOENT, "Cannot open file: x");
  EXPECT_EQ(e.code().value(), ENOENT);
  // The description is the caller's text, a colon and the category's message for the code.
  EXPECT_EQ(std::string(e.what()), "Cannot open file: x: " + KVLib::utf8_system_category().message(ENOENT));
  // Set directly before the construction, because the form without a code takes it from errno.
  errno = EACCES;
  KVLib::syscall_error last("read");
  EXPECT_EQ(last.code().value(), EACCES);
}

TEST(Library, MissingLibraryAndProcedure) {
  try {
    KVLib::loadLibrary("libdoes-not-exist-here.so");
    FAIL() << "no throw";
  } catch (const KVLib::syscall_error& e) {
    EXPECT_NE(std::string(e.what()).find("Could not load library : libdoes-not-exist-here.so"), std::string::npos);
  }
  auto libc = KVLib::loadLibrary(std::string("libc.so.6"));
  EXPECT_NE(KVLib::getProcAddress(libc.get(), "strlen"), nullptr);
  // A missing procedure is reported as a bad argument, unlike a missing library.
  EXPECT_THROW(KVLib::getProcAddress(libc.get(), "no_such_function_anywhere"), std::invalid_argument);
}

TEST(Library, ThisModuleIsStable) {
  void* a = KVLib::thisModule();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, KVLib::thisModule());
}
