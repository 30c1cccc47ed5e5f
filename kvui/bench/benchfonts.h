// The pinned fonts of the build for the UI benchmarks (<build>/bench/<exe> beside
// <build>/kvui/fonts), and the UI resources held for the whole run.
#pragma once

#include <kvui/graphics/d2dsupport.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace BenchUi {

struct Fonts {
  Fonts() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, std::size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    dir.append("/../kvui/fonts/fonts.conf");
    setenv("FONTCONFIG_FILE", dir.c_str(), 1);
    anchor = new KVUi::UiResourceAchor;
  }
  KVUi::UiResourceAchor* anchor;
};

inline Fonts& fonts() {
  static Fonts f;
  return f;
}

} // namespace BenchUi
