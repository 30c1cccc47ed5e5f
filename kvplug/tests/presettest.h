// Helpers of the preset tests: a payload through its adaptor to bytes and back, and Python's
// configparser as an outside reader of what the writer makes.
#pragma once

#include <kvlib/io/bytestream.h>
#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace KVTest {

using IniEntries = std::vector<std::tuple<std::string, std::string, std::string>>;

inline std::string writePresetBytes(const KVPlug::DataAdaptor& adaptor, const std::any& payload,
                                    const std::string& name = "Test") {
  KVLib::IO::ByteStream out;
  adaptor.write(out, name, payload);
  const auto& d = out.data();
  return std::string(d.begin(), d.end());
}

inline KVPlug::DataAdaptor::ReadResult readPresetBytes(const KVPlug::DataAdaptor& adaptor, const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return adaptor.read(in);
}

inline KVLib::IniFile iniOf(const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return KVLib::IniFile::read(in);
}

inline IniEntries entriesOf(const KVLib::IniFile& doc) {
  IniEntries out;
  for (const auto& section : doc.sectionNames())
    for (const auto& [key, value] : doc.entries(section)) out.emplace_back(section, key, value);
  std::sort(out.begin(), out.end());
  return out;
}

// Every section, key and value as Python's configparser reads the bytes ("utf-8-sig", no
// interpolation, key case kept), sorted.
inline IniEntries configparserEntries(const std::string& bytes) {
  std::random_device rd;
  const auto file = std::filesystem::temp_directory_path() / ("kvpreset-" + std::to_string(rd()) + ".preset");
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string cmd =
      "python3 -c \"import configparser, json, sys\n"
      "p = configparser.ConfigParser(interpolation=None, delimiters=('=',), comment_prefixes=(';', '#'))\n"
      "p.optionxform = str\n"
      "p.read(sys.argv[1], encoding='utf-8-sig')\n"
      "print(json.dumps([[s, k, v] for s in p.sections() for k, v in p.items(s, raw=True)]))\" " +
      file.string();
  std::string text;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) text.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << cmd;
  }
  std::filesystem::remove(file);
  IniEntries out;
  for (const auto& row : nlohmann::json::parse(text.empty() ? "[]" : text))
    out.emplace_back(row[0].get<std::string>(), row[1].get<std::string>(), row[2].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

// The writer's bytes as both readers see them: the same sections, keys and values. configparser
// drops blanks at the end of a value; with trimmed, ours are compared without them too.
inline void expectOutsideReaderAgrees(const std::string& bytes, bool trimmed = false) {
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  IniEntries ours = entriesOf(iniOf(bytes));
  if (trimmed)
    for (auto& [section, key, value] : ours)
      while (!value.empty() && value.back() == ' ') value.pop_back();
  EXPECT_EQ(configparserEntries(bytes), ours);
}

} // namespace KVTest
