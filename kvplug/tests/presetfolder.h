// A store of one small payload over a fresh folder, for the tests of what stands on preset
// stores (wrappers, browsers, undoable edits): the payload, its adaptor and a fixture that lays
// out and lists the folder.
#pragma once

#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/presetvalues.h>
#include <kvplug/presets/presets.h>

#include "../../kvlib/tests/testutil.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace KVTest {

struct Level {
  std::int32_t value = 0;
  friend bool operator==(const Level&, const Level&) = default;
};

} // namespace KVTest

template <>
struct KVPlug::IniPreset<KVTest::Level> {
  static KVTest::Level make() { return {}; }
  static void read(const KVLib::IniFile& doc, KVTest::Level& p) {
    p.value = iniGet<PresetValue::Int>(doc, "Global", "Level", p.value);
  }
  static void write(KVLib::IniFile& doc, const KVTest::Level& p) { iniSet<PresetValue::Int>(doc, "Global", "Level", p.value); }
  static bool equal(const KVTest::Level& a, const KVTest::Level& b) { return a == b; }
};

namespace KVTest {

inline const KVPlug::SimpleInitFileDataAdaptor<Level>& levelAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Level> adaptor;
  return adaptor;
}

inline std::string levelFile(const std::string& name, int level) {
  return "\xEF\xBB\xBF[Global]\nLevel=" + std::to_string(level) + "\n[Preset]\nName=" + name + "\n";
}

class PresetFolder : public TempDir {
protected:
  // A store of the folder as it is now.
  KVPlug::Presets& open() {
    m_store.emplace(levelAdaptor(), KVLib::FS::Filename(dir.string()), ".preset");
    return *m_store;
  }
  void put(const std::string& name, int level) const { writeFile(name + ".preset", levelFile(name, level)); }
  // The folder's file names, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  int levelIn(const std::string& file) const {
    const std::string text = readFile(file);
    const auto at = text.find("Level=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
  }

private:
  std::optional<KVPlug::Presets> m_store;
};

inline std::vector<std::string> names(const KVPlug::Presets& s) {
  std::vector<std::string> out;
  for (const auto& p : s.items()) out.push_back(p->name());
  return out;
}

} // namespace KVTest
