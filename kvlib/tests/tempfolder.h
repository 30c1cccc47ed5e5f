// A fresh folder under the system's temporary folder, made with mkdtemp and removed with all it
// holds when the object goes. It is the folder's path, so "folder / name" names a file in it.
// Free of the test framework: benchmarks may use it too.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace KVTest {

class TempFolder : public std::filesystem::path {
public:
  // "<prefix>-XXXXXX" under the temporary folder; std::runtime_error when it cannot be made.
  explicit TempFolder(std::string_view prefix = "kvtest") : std::filesystem::path(make(prefix)) {}
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(*this, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return *this; }

private:
  static std::filesystem::path make(std::string_view prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("No temporary folder: " + std::string(std::strerror(errno)));
    return name;
  }
};

} // namespace KVTest
