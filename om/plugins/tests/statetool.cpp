// The host tests' instrument maker and player, outside any host:
//   om_state_tool make <instrument file> <state file> [<host slot>=<parameter>...]
//     loads the file through the product's own loader and import formats (an SFZ, say), installs
//     it with the defaults a new bank gets, assigns each host automation slot named to that
//     parameter of the first program slot ("0=Slot Volume", "1=Slot Pan": the automation
//     parameters' names), and writes the product's whole host state;
//   om_state_tool render <state file> <wav file> <hold seconds> <slot seconds> <key>...
//     loads a state into a fresh instance and plays the keys in turn, each held for the hold time
//     at the start of its slot at velocity 127, into a 48 kHz 16-bit stereo WAV file of the main
//     output.
// Exit status 0 on success, 1 with a message on stderr otherwise.
#include <om/automation/automation.h>
#include <om/automation/automationkeys.h>
#include <om/automation/mappingkey.h>
#include <om/loader/loader.h>
#include <om/io/loadfilter.h>
#include <om/plugin/ombrix.h>
#include <om/io/pathresolver.h>
#include <om/model/performance.h>
#include <om/model/wave.h>

#include "testhost.h"

#include <kvlib/fs/filename.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double rate = 48000;
constexpr int block = 256;

// A settings folder of its own, removed at the end: the instance writes its settings there.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/om-state-tool-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// "<host slot>=<name>" assigns the host slot to the first program slot's parameter of that name.
void automate(OM::Ombrix& plugin, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) throw std::runtime_error("not <host slot>=<parameter>: " + assignment);
  const int host = std::stoi(assignment.substr(0, eq));
  const std::string name = assignment.substr(eq + 1);
  if (host < 0 || host >= int(OM::Ombrix::automationSlots)) throw std::runtime_error("no host slot " + assignment.substr(0, eq));
  OM::Performance* perf = plugin.bank().currentPerformance.get();
  if (!perf || perf->slots.empty()) throw std::runtime_error("the instrument has no program slot to automate");
  for (int k = int(OM::Mapped::Transpose); k <= int(OM::Mapped::ArpStrum); ++k) {
    if (OM::automationParameterNames(OM::Mapped(k)) != name) continue;
    const std::any key(OM::mapping_key{perf->slots.front().get(), OM::Mapped(k)});
    OM::Automation& a = plugin.automation();
    a.assign(key, KVPlug::Uix::Source(std::in_place_index<0>, host), a.parameterFor(key), {});
    return;
  }
  throw std::runtime_error("no program slot parameter is named " + name);
}

int make(const std::string& instrument, const std::string& stateFile, const std::vector<std::string>& assignments) {
  Scratch scratch;
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(scratch.path), 0);
  const KVLib::URL url = KVLib::URL::fromPath(KVLib::FS::Filename(std::filesystem::absolute(instrument).string()));
  const std::optional<OM::Bank::Item> kind = OM::Loader::detectKind(url);
  if (!kind) throw std::runtime_error("no format reads " + instrument);
  OM::Bank bank;
  {
    OM::Loader loader(std::nullopt, bank, {}, OM::defaultWaveContext(), {}, *OM::LoadFilter::loadNothing,
                      *OM::FindMissing::findNothing);
    loader.loadItem(*kind, url);
  }
  plugin->loadBank(std::move(bank), true, true);
  for (const std::string& a : assignments) automate(*plugin, a);
  std::ofstream out(stateFile, std::ios::binary);
  if (!plugin->saveState(out, "") || !out.flush()) throw std::runtime_error("the state was not saved");
  std::cout << "programs " << plugin->bank().programs.size() << ", waves " << plugin->bank().waves.size() << "\n";
  return 0;
}

void put16(std::ofstream& out, std::uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xFFFF));
  put16(out, std::uint16_t(v >> 16));
}

void writeWav(const std::string& file, const std::vector<float>& left, const std::vector<float>& right) {
  std::ofstream out(file, std::ios::binary);
  const auto frames = std::uint32_t(left.size());
  out.write("RIFF", 4);
  put32(out, 36 + frames * 4);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, std::uint32_t(rate));
  put32(out, std::uint32_t(rate) * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, frames * 4);
  const auto sample = [](float x) { return std::uint16_t(std::int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))); };
  for (std::uint32_t i = 0; i < frames; ++i) {
    put16(out, sample(left[i]));
    put16(out, sample(right[i]));
  }
  if (!out.flush()) throw std::runtime_error("could not write " + file);
}

int render(const std::string& stateFile, const std::string& wavFile, double hold, double slot, const std::vector<int>& keys) {
  Scratch scratch;
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(scratch.path), 0);
  KVTest::CallLog log;
  KVTest::HeadlessHost host(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
  host.start(rate, block);
  std::ifstream in(stateFile, std::ios::binary);
  if (!in || !plugin->loadState(in, "")) throw std::runtime_error("the state did not load");
  if (!plugin->missingWaves().empty()) throw std::runtime_error("the state's waves are missing");
  const auto slotFrames = std::int64_t(std::lround(slot * rate)), holdFrames = std::int64_t(std::lround(hold * rate));
  const std::int64_t total = slotFrames * std::int64_t(keys.size());
  std::vector<float> left, right;
  for (std::int64_t at = 0; at < total; at += block) {
    std::vector<KVPlug::MidiEvent> events;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::int64_t on = std::int64_t(i) * slotFrames, off = on + holdFrames;
      if (on >= at && on < at + block) events.push_back(KVTest::midi(0x90, 0, keys[i], 127, int(on - at)));
      if (off >= at && off < at + block) events.push_back(KVTest::midi(0x80, 0, keys[i], 0, int(off - at)));
    }
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    host.block(block, events);
    const auto& outs = host.outputs();
    left.insert(left.end(), outs.at(0).begin(), outs.at(0).end());
    right.insert(right.end(), outs.at(1).begin(), outs.at(1).end());
  }
  left.resize(std::size_t(total));
  right.resize(std::size_t(total));
  writeWav(wavFile, left, right);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "make") return make(args[1], args[2], {args.begin() + 3, args.end()});
    if (args.size() >= 6 && args[0] == "render") {
      std::vector<int> keys;
      for (std::size_t i = 5; i < args.size(); ++i) keys.push_back(std::stoi(args[i]));
      return render(args[1], args[2], std::stod(args[3]), std::stod(args[4]), keys);
    }
    std::cerr << "usage: om_state_tool make <instrument> <state> [<host slot>=<parameter>...] | render <state> <wav> <hold s> <slot s> <key>...\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "om_state_tool: " << e.what() << "\n";
    return 1;
  }
}
