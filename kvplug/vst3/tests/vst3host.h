// A VST3 host of our own for the tests: loads a bundle's module with dlopen and drives it only
// through the binary interface, with host objects that record what the plug-in does to them.
#pragma once

#include <kvplug/vst3/abi.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace KVTest::Vst3 {

using namespace KVPlug::VST3;

inline bool sameId(const char* a, const Uid& b) { return std::memcmp(a, b.bytes, 16) == 0; }

// Host objects live on the test's stack; their counts are checked, never used to delete them.
template <typename... I>
class HostObject : public I... {
public:
  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = nullptr;
    if (sameId(iid, FUnknown::iid)) *obj = static_cast<FUnknown*>(static_cast<First*>(this));
    ((!*obj && sameId(iid, I::iid) ? (void)(*obj = static_cast<I*>(this)) : (void)0), ...);
    if (!*obj) return kNoInterface;
    ++count;
    return kResultOk;
  }
  uint32 addRef() override { return uint32(++count); }
  uint32 release() override { return uint32(--count); }
  std::atomic<int> count{0};
  FUnknown* unknown() { return static_cast<First*>(this); }

private:
  using First = std::tuple_element_t<0, std::tuple<I...>>;
};

struct RunLoop : HostObject<Linux::IRunLoop> {
  tresult registerEventHandler(Linux::IEventHandler* handler, FileDescriptor fd) override {
    handlers.push_back({handler, fd});
    return kResultOk;
  }
  tresult unregisterEventHandler(Linux::IEventHandler* handler) override {
    std::erase_if(handlers, [&](const auto& h) { return h.first == handler; });
    return kResultOk;
  }
  tresult registerTimer(Linux::ITimerHandler* handler, TimerInterval ms) override {
    timers.push_back({handler, ms});
    return kResultOk;
  }
  tresult unregisterTimer(Linux::ITimerHandler* handler) override {
    std::erase_if(timers, [&](const auto& t) { return t.first == handler; });
    return kResultOk;
  }
  void tick() {
    for (auto& t : std::vector(timers)) t.first->onTimer();
  }
  std::vector<std::pair<Linux::IEventHandler*, FileDescriptor>> handlers;
  std::vector<std::pair<Linux::ITimerHandler*, TimerInterval>> timers;
};

struct HostApplication : HostObject<IHostApplication> {
  tresult getName(String128 name) override {
    const char16 text[] = u"KV Test Host";
    std::memcpy(name, text, sizeof text);
    return kResultOk;
  }
  tresult createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kNotImplemented;
  }
};

// A context that also offers the run loop, as some hosts do.
struct HostWithRunLoop : HostObject<IHostApplication, Linux::IRunLoop> {
  tresult getName(String128 name) override {
    name[0] = 0;
    return kResultOk;
  }
  tresult createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kNotImplemented;
  }
  tresult registerEventHandler(Linux::IEventHandler* h, FileDescriptor fd) override { return loop.registerEventHandler(h, fd); }
  tresult unregisterEventHandler(Linux::IEventHandler* h) override { return loop.unregisterEventHandler(h); }
  tresult registerTimer(Linux::ITimerHandler* h, TimerInterval ms) override { return loop.registerTimer(h, ms); }
  tresult unregisterTimer(Linux::ITimerHandler* h) override { return loop.unregisterTimer(h); }
  RunLoop loop;
};

struct ComponentHandler : HostObject<IComponentHandler, IUnitHandler> {
  tresult beginEdit(ParamID id) override { return log("begin " + std::to_string(id)); }
  tresult performEdit(ParamID id, ParamValue v) override { return log("perform " + std::to_string(id) + " " + std::to_string(v)); }
  tresult endEdit(ParamID id) override { return log("end " + std::to_string(id)); }
  tresult restartComponent(int32 flags) override { return log("restart " + std::to_string(flags)); }
  tresult notifyUnitSelection(UnitID u) override { return log("unit " + std::to_string(u)); }
  tresult notifyProgramListChange(ProgramListID l, int32 p) override {
    return log("programs " + std::to_string(l) + " " + std::to_string(p));
  }
  tresult log(std::string s) {
    calls.push_back(std::move(s));
    return kResultOk;
  }
  std::vector<std::string> calls;
};

struct PlugFrame : HostObject<IPlugFrame, Linux::IRunLoop> {
  tresult resizeView(IPlugView*, ViewRect* r) override {
    resizes.push_back(*r);
    return acceptResize ? kResultOk : kResultFalse;
  }
  tresult registerEventHandler(Linux::IEventHandler* h, FileDescriptor fd) override { return loop.registerEventHandler(h, fd); }
  tresult unregisterEventHandler(Linux::IEventHandler* h) override { return loop.unregisterEventHandler(h); }
  tresult registerTimer(Linux::ITimerHandler* h, TimerInterval ms) override { return loop.registerTimer(h, ms); }
  tresult unregisterTimer(Linux::ITimerHandler* h) override { return loop.unregisterTimer(h); }
  RunLoop loop;
  std::vector<ViewRect> resizes;
  bool acceptResize = true;
};

// An in-memory stream; writeLimit makes writes past it come up short, as a full disk would.
struct MemoryStream : HostObject<IBStream> {
  MemoryStream() = default;
  explicit MemoryStream(std::vector<char> d) : data(std::move(d)) {}
  tresult read(void* buffer, int32 n, int32* got) override {
    const int64 k = std::max<int64>(0, std::min<int64>(n, int64(data.size()) - pos));
    if (k > 0) std::memcpy(buffer, data.data() + pos, std::size_t(k));
    pos += k;
    if (got) *got = int32(k);
    return kResultOk;
  }
  tresult write(void* buffer, int32 n, int32* written) override {
    int64 k = n;
    if (writeLimit >= 0) k = std::max<int64>(0, std::min<int64>(n, writeLimit - pos));
    if (pos + k > int64(data.size())) data.resize(std::size_t(pos + k));
    if (k > 0) std::memcpy(data.data() + pos, buffer, std::size_t(k));
    pos += k;
    if (written) *written = int32(k);
    return k == n ? kResultOk : kResultFalse;
  }
  tresult seek(int64 p, int32 mode, int64* result) override {
    ++seeks;
    if (!seekable) return kNotImplemented;
    const int64 base = mode == kIBSeekCur ? pos : mode == kIBSeekEnd ? int64(data.size()) : 0;
    if (base + p < 0) return kInvalidArgument;
    pos = base + p;
    if (result) *result = pos;
    return kResultOk;
  }
  tresult tell(int64* p) override {
    *p = pos;
    return kResultOk;
  }
  std::vector<char> data;
  int64 pos = 0;
  int64 writeLimit = -1;
  // A host stream that cannot seek refuses every seek; each one asked is counted.
  bool seekable = true;
  int seeks = 0;
};

struct EventList : HostObject<IEventList> {
  int32 getEventCount() override { return int32(events.size()); }
  tresult getEvent(int32 i, Event& e) override {
    if (i < 0 || i >= getEventCount()) return kInvalidArgument;
    e = events[std::size_t(i)];
    return kResultOk;
  }
  tresult addEvent(Event& e) override {
    events.push_back(e);
    return kResultOk;
  }
  std::vector<Event> events;
};

struct ValueQueue final : HostObject<IParamValueQueue> {
  explicit ValueQueue(ParamID id) : id(id) {}
  ParamID getParameterId() override { return id; }
  int32 getPointCount() override { return int32(points.size()); }
  tresult getPoint(int32 i, int32& offset, ParamValue& v) override {
    if (i < 0 || i >= getPointCount()) return kInvalidArgument;
    offset = points[std::size_t(i)].first;
    v = points[std::size_t(i)].second;
    return kResultOk;
  }
  tresult addPoint(int32 offset, ParamValue v, int32& index) override {
    index = getPointCount();
    points.emplace_back(offset, v);
    return kResultOk;
  }
  ParamID id;
  std::vector<std::pair<int32, double>> points;
};

struct ParameterChanges : HostObject<IParameterChanges> {
  int32 getParameterCount() override { return int32(queues.size()); }
  IParamValueQueue* getParameterData(int32 i) override {
    return i >= 0 && i < getParameterCount() ? queues[std::size_t(i)].get() : nullptr;
  }
  IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
    index = getParameterCount();
    queues.push_back(std::make_unique<ValueQueue>(id));
    return queues.back().get();
  }
  ValueQueue& add(ParamID id, std::initializer_list<std::pair<int32, double>> points) {
    int32 i = 0;
    auto* q = static_cast<ValueQueue*>(addParameterData(id, i));
    q->points = points;
    return *q;
  }
  std::vector<std::unique_ptr<ValueQueue>> queues;
};

// The module, loaded for the whole test program as a host keeps it.
class Module {
public:
  explicit Module(const char* path) {
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw std::runtime_error(dlerror());
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m_handle, "ModuleEntry"));
    m_exit = reinterpret_cast<bool (*)()>(dlsym(m_handle, "ModuleExit"));
    m_factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(m_handle, "GetPluginFactory"));
    if (!entry || !m_exit || !m_factory) throw std::runtime_error("missing entry point");
    if (!entry(m_handle)) throw std::runtime_error("ModuleEntry failed");
  }
  // The module stays loaded, as hosts keep theirs: what its start-up made lives until exit.
  ~Module() { m_exit(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  IPluginFactory* factory() const { return m_factory(); }

private:
  void* m_handle = nullptr;
  bool (*m_exit)() = nullptr;
  IPluginFactory* (*m_factory)() = nullptr;
};

inline Module& testModule() {
  static Module module(KV_VST3_TEST_MODULE);
  return module;
}

template <typename I>
I* query(FUnknown* o) {
  void* p = nullptr;
  if (o->queryInterface(I::iid.bytes, &p) != kResultOk) return nullptr;
  return static_cast<I*>(p);
}

// A released-on-exit reference to an interface of the plug-in.
template <typename I>
struct Ptr {
  I* p = nullptr;
  Ptr() = default;
  explicit Ptr(I* x) : p(x) {}
  Ptr(Ptr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Ptr& operator=(Ptr&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Ptr() {
    if (p) p->release();
  }
  I* operator->() const { return p; }
  I& operator*() const { return *p; }
  I* get() const { return p; }
  explicit operator bool() const { return p; }
};

// The test instrument's class id as the factory gives it (four words, each MSB first).
inline const Uid synthClass{0x4F4D4258, 0x54535400, 0x16C0FFEE, 0x00000001};

// One plug-in instance with the interfaces a host uses.
struct Instance {
  explicit Instance(FUnknown* context = nullptr, const char* cid = synthClass.bytes) {
    Ptr<IPluginFactory> factory(testModule().factory());
    if (auto* f3 = query<IPluginFactory3>(factory.get())) {
      if (context) f3->setHostContext(context);
      f3->release();
    }
    void* obj = nullptr;
    if (factory->createInstance(cid, IComponent::iid.bytes, &obj) != kResultOk) throw std::runtime_error("createInstance");
    component = Ptr<IComponent>(static_cast<IComponent*>(obj));
    processor = Ptr<IAudioProcessor>(query<IAudioProcessor>(component.get()));
    controller = Ptr<IEditController>(query<IEditController>(component.get()));
    units = Ptr<IUnitInfo>(query<IUnitInfo>(component.get()));
    mapping = Ptr<IMidiMapping>(query<IMidiMapping>(component.get()));
  }

  // initialize, the two stereo outputs, setupProcessing, activation.
  void start(FUnknown* context, double rate = 48000, int32 block = 512) {
    if (component->initialize(context) != kResultOk) throw std::runtime_error("initialize");
    SpeakerArrangement outs[2] = {3, 3};
    processor->setBusArrangements(nullptr, 0, outs, 2);
    ProcessSetup setup{kRealtime, kSample32, block, rate};
    if (processor->setupProcessing(setup) != kResultOk) throw std::runtime_error("setupProcessing");
    component->setActive(true);
    processor->setProcessing(true);
  }

  // Renders frames into four channels (two stereo buses).
  tresult render(int32 frames, IEventList* in = nullptr, IParameterChanges* changes = nullptr,
                 IEventList* out = nullptr, ProcessContext* context = nullptr, int32 hostOutputs = 2) {
    for (auto& c : channels) c.assign(std::size_t(frames), 1.0f);  // stale host data must go
    float* ptrs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
    AudioBusBuffers buses[2]{};
    buses[0].numChannels = 2;
    buses[0].channelBuffers32 = ptrs;
    buses[1].numChannels = 2;
    buses[1].channelBuffers32 = ptrs + 2;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numOutputs = hostOutputs;
    data.outputs = buses;
    data.inputEvents = in;
    data.outputEvents = out;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor->process(data);
  }

  Ptr<IComponent> component;
  Ptr<IAudioProcessor> processor;
  Ptr<IEditController> controller;
  Ptr<IUnitInfo> units;
  Ptr<IMidiMapping> mapping;
  std::vector<float> channels[4];
};

inline Event noteOn(int32 offset, int16 channel, int16 pitch, float velocity, int32 noteId = -1, float tuning = 0) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOnEvent;
  e.noteOn = {channel, pitch, tuning, velocity, 0, noteId};
  return e;
}

inline Event noteOff(int32 offset, int16 channel, int16 pitch, int32 noteId = -1) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOffEvent;
  e.noteOff = {channel, pitch, 0.0f, noteId, 0.0f};
  return e;
}

inline std::string text(const char16* s) {
  std::string r;
  for (; *s; ++s) r += char(*s);
  return r;
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name); }
  const char* name;
};

// Runs this test program's test `loader` (which loads `module` the way a scanning host does) under
// strace and answers what it touched once the module was loading: connections, and files other
// than system libraries and their data, locale data and the folders also allowed. Empty with nothing touched;
// nullopt without strace or when the run failed or never loaded the module.
inline std::optional<std::vector<std::string>> touchedWhileLoading(const std::string& loader, const std::string& module,
                                                                  const std::vector<std::string>& alsoAllowed = {}) {
  if (!std::filesystem::exists("/usr/bin/strace")) return std::nullopt;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string log = (std::filesystem::temp_directory_path() / ("load_strace_" + std::to_string(::getpid()) + ".txt")).string();
  // LeakSanitizer cannot run under ptrace.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,connect -o '" + log + "' '" +
                              self + "' --gtest_filter=" + loader + " --gtest_also_run_disabled_tests > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(log);
  std::string line;
  bool loaded = false;
  std::vector<std::string> touched;
  while (std::getline(in, line)) {
    if (line.find(module) != std::string::npos) loaded = true;
    if (!loaded) continue;
    if (line.find("connect(") != std::string::npos) touched.push_back(line);
    const auto q = line.find("openat(AT_FDCWD, \"");
    if (q == std::string::npos || line.find("= -1 ENOENT") != std::string::npos) continue;
    const std::string path = line.substr(q + 18, line.find('"', q + 18) - q - 18);
    // System libraries' own data: the TLS library reads its system-wide policy as it loads, on
    // machines whose administrator set one.
    static const char* const allowed[] = {"/lib/", "/usr/lib/", "/usr/share/locale/", "/etc/ld.so.cache",
                                          "/etc/gnutls/", "/proc/", "/sys/", "/dev/"};
    bool ok = path == module;
    for (const char* a : allowed) ok = ok || path.rfind(a, 0) == 0;
    for (const std::string& a : alsoAllowed) ok = ok || path.rfind(a, 0) == 0;
    if (!ok) touched.push_back(path);
  }
  if (!loaded) return std::nullopt;
  return touched;
}

} // namespace KVTest::Vst3
