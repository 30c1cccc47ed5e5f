// A VST 2.4 host of our own for the tests: loads a module with dlopen, answers the host opcodes
// the wrapper asks (0, 1, 7, 8, 13, 15, 16, 17, 23, 33, 37, 42, 43, 44, 48) and records them.
#pragma once

#include <kvplug/vst2/abi.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVTest::Vst2 {

using namespace KVPlug::VST2;

struct Host;

// Which host an effect belongs to, for the callback that only gets the effect.
inline std::mutex g_hostsMutex;
// Maps an effect to the host answering for it; holds bare pointers and owns neither side. An entry
// goes in once the module's entry has returned the effect and comes out after effClose, under
// g_hostsMutex both times.
inline std::map<AEffect*, Host*> g_hosts;
// The module calls back while its entry is still running, before there is an effect to look up.
// This names the host for that time, one per thread, so effects made on two threads don't mix.
inline thread_local Host* t_creating = nullptr;

struct Host {
  VstIntPtr version = 2400;
  VstIntPtr sampleRate = 48000, blockSize = 512, processLevel = 2;
  bool canSizeWindow = true;
  bool giveTime = true;
  bool record = true;  // off where a test counts allocations
  VstTimeInfo time{};
  std::string productString = "KVTestHost";
  std::string chunkFile;  // written into the host's buffer by audioMasterGetChunkFile when not empty

  struct Call {
    VstInt32 opcode, index;
    VstIntPtr value;
    float opt;
  };
  std::vector<Call> calls;
  // One entry for each audioMasterProcessEvents call, so a test sees how events were grouped as
  // well as what they were.
  std::vector<std::vector<std::array<int, 4>>> midiBatches;  // status, data1, data2, detune
  // Flat across the batches, in the same order as their events.
  std::vector<int> deltaFrames;
  int count(VstInt32 opcode) const {
    int n = 0;
    for (const Call& c : calls) n += c.opcode == opcode;
    return n;
  }

  // The lock covers the lookup alone, not the answer. With neither an entry nor a host being
  // created, only the version question gets a nonzero answer.
  static VstIntPtr callback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    Host* h = nullptr;
    {
      std::lock_guard lock(g_hostsMutex);
      auto it = g_hosts.find(e);
      h = it != g_hosts.end() ? it->second : t_creating;
    }
    return h ? h->answer(opcode, index, value, ptr, opt) : (opcode == audioMasterVersion ? 2400 : 0);
  }

  VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (record) calls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion: return version;
    case audioMasterGetTime: return giveTime ? reinterpret_cast<VstIntPtr>(&time) : 0;
    case audioMasterProcessEvents: {
      // Returns before the vectors below are built, so nothing is allocated here while a test
      // counts allocations.
      if (!record) return 1;
      const auto* list = static_cast<const VstEvents*>(ptr);
      std::vector<std::array<int, 4>> batch;
      for (VstInt32 i = 0; i < list->numEvents; ++i) {
        // The record declares two slots but carries numEvents, so the index walks on from the
        // first slot's address.
        const auto* m = reinterpret_cast<const VstMidiEvent*>((&list->events[0])[i]);
        // midiData holds char; the cast makes status 0x90 come out as 144, not as -112 where char
        // is signed.
        batch.push_back({std::uint8_t(m->midiData[0]), std::uint8_t(m->midiData[1]), std::uint8_t(m->midiData[2]),
                         int(m->detune)});
        deltaFrames.push_back(m->deltaFrames);
      }
      midiBatches.push_back(std::move(batch));
      return 1;
    }
    case audioMasterIOChanged: return 1;
    case audioMasterSizeWindow: return 1;
    case audioMasterGetSampleRate: return sampleRate;
    case audioMasterGetBlockSize: return blockSize;
    case audioMasterGetCurrentProcessLevel: return processLevel;
    case audioMasterGetProductString:
      std::strncpy(static_cast<char*>(ptr), productString.c_str(), 64);
      return 1;
    case audioMasterCanDo: return canSizeWindow && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterAutomate: return 1;
    case audioMasterGetChunkFile:
      // An empty chunkFile answers 0 and leaves the caller's buffer untouched.
      if (chunkFile.empty()) return 0;
      std::memcpy(ptr, chunkFile.data(), std::min<std::size_t>(chunkFile.size(), 2048));
      return 1;
    default: return 0;
    }
  }
};

class Module {
public:
  explicit Module(const char* path) {
    // RTLD_NOW resolves the functions at load, so a missing symbol fails here with a message and
    // not in the middle of a test; RTLD_LOCAL keeps the module's symbols out of later lookups.
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw std::runtime_error(dlerror());
    m_main = reinterpret_cast<Main>(dlsym(m_handle, "VSTPluginMain"));
    // May be null: only a missing VSTPluginMain throws.
    m_alias = reinterpret_cast<Main>(dlsym(m_handle, "main"));
    if (!m_main) throw std::runtime_error("no VSTPluginMain");
  }
  // Left loaded, as hosts leave modules.
  using Main = AEffect* (*)(audioMasterCallback);
  Main main() const { return m_main; }
  Main alias() const { return m_alias; }

private:
  void* m_handle = nullptr;
  Main m_main = nullptr, m_alias = nullptr;
};

inline Module& module() {
  // Loaded on the first call and shared by the instances after it. If the constructor throws, the
  // next call tries again.
  static Module m(KV_VST2_TEST_MODULE);
  return m;
}

// An effect made through the module's entry and opened.
struct Instance {
  Host host;
  AEffect* effect = nullptr;

  explicit Instance(bool open = true) {
    t_creating = &host;
    effect = module().main()(Host::callback);
    t_creating = nullptr;
    if (!effect) throw std::runtime_error("VSTPluginMain answered null");
    {
      std::lock_guard lock(g_hostsMutex);
      // Must come before effOpen, or the questions the effect asks while opening would not reach
      // this host.
      g_hosts[effect] = &host;
    }
    if (open) call(effOpen);
  }
  // Runs before the members are destroyed, so `host` can still answer what the effect asks while
  // closing.
  ~Instance() { close(); }
  Instance(const Instance&) = delete;

  VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  // A second call does nothing, since `effect` is cleared first. The entry stays in g_hosts during
  // effClose so callbacks still find their host, and the lock is taken only afterwards because the
  // callback locks the same non-recursive mutex.
  void close() {
    if (!effect) return;
    AEffect* e = effect;
    effect = nullptr;
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    std::lock_guard lock(g_hostsMutex);
    g_hosts.erase(e);
  }
  void resume() { call(effMainsChanged, 0, 1); }

  // One block into every output channel; replacing or accumulating onto `start`.
  std::vector<std::vector<float>> process(int frames, bool replacing = true, float start = 0) {
    std::vector<std::vector<float>> out(std::size_t(effect->numOutputs), std::vector<float>(std::size_t(frames), start));
    std::vector<float*> ptrs;
    for (auto& c : out) ptrs.push_back(c.data());
    (replacing ? effect->processReplacing : effect->process)(effect, nullptr, ptrs.data(), frames);
    return out;
  }
  void midi(std::initializer_list<std::array<int, 3>> events, int frame = 0) {
    std::vector<VstMidiEvent> ev;
    for (const auto& e : events) {
      VstMidiEvent m{};
      m.type = kVstMidiType;
      m.byteSize = sizeof m;
      m.deltaFrames = frame;
      m.midiData[0] = char(e[0]);
      m.midiData[1] = char(e[1]);
      m.midiData[2] = char(e[2]);
      ev.push_back(m);
    }
    // The record already has room for two pointers, so adding ev.size() more is enough for any
    // count, zero included. `ev` is complete by now; growing it after its addresses are taken
    // would leave the slots dangling.
    std::vector<std::uint8_t> bytes(sizeof(VstEvents) + ev.size() * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(bytes.data());
    list->numEvents = VstInt32(ev.size());
    VstEvent** slots = list->events;  // numEvents of them, past the record's two
    for (std::size_t i = 0; i < ev.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&ev[i]);
    call(effProcessEvents, 0, 0, list);
  }
};

} // namespace KVTest::Vst2
