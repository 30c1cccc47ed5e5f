// "settings.ini" as Python's configparser reads it: a witness of what another reader finds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace EditorTest {

// wanted: "section|key" entries joined by commas; one "section|key=value" a line back, with
// "<none>" for a key the file lacks. The script is written into folder.
inline std::string iniValues(const std::string& file, const std::string& wanted, const std::string& folder) {
  const std::string script = "import configparser,sys\n"
                             "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                             "c.read(sys.argv[1],encoding='utf-8-sig')\n"
                             "for w in sys.argv[2].split(','):\n"
                             "  s,k=w.split('|')\n"
                             "  print(w+'='+c.get(s,k,fallback='<none>'))\n";
  const std::string py = folder + "/read.py";
  std::ofstream(py) << script;
  const std::string cmd = "python3 '" + py + "' '" + file + "' '" + wanted + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  return out;
}

} // namespace EditorTest
