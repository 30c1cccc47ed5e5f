// Mock AAX hosts for the tests: a definition host that records every description call as a line
// of text, a controller, an automation delegate that records its requests, a transport and MIDI
// node, a view container, and an initialised parameters object. The module is reached only
// through its exports.
#pragma once

#include <kvplug/aax/effect.h>

#include <dlfcn.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVTest::Aax {

using namespace KVPlug::AAX;

// Objects on the test's stack: counted, never deleted through Release.
template <typename I>
struct Mock : I {
  // One pointer answers for whichever identifiers answers() accepts, and success takes a reference
  // that the caller has to give back. A refused identifier leaves the result null and the count
  // unchanged.
  ACFRESULT QueryInterface(const acfUID& iid, void** out) override {
    *out = nullptr;
    if (!answers(iid)) return ACF_E_NOINTERFACE;
    *out = static_cast<I*>(this);
    ++refs;
    return ACF_OK;
  }
  // The count starts at 0 rather than 1, so balanced use brings it back to 0, and tests read refs
  // directly to see whether something is still held.
  std::uint32_t AddRef() override { return std::uint32_t(++refs); }
  std::uint32_t Release() override { return std::uint32_t(--refs); }
  // Derived mocks widen this test instead of overriding QueryInterface. Anything not listed gets
  // ACF_E_NOINTERFACE.
  virtual bool answers(const acfUID& iid) const { return iid == IID::Unknown; }
  int refs = 0;
};

using Log = std::vector<std::string>;

// The log is a reference to the one in DefinitionHost, so calls on different description objects
// land in one list in the order they were made.
struct PropertyMap : Mock<AAX_IACFPropertyMap> {
  Log& log;
  explicit PropertyMap(Log& l) : log(l) {}
  AAX_Result AddProperty(std::int32_t p, std::int32_t v) override {
    // The value is printed unsigned, so -1 would read 4294967295. Expected lines in the tests have
    // to use the same form.
    log.push_back("property " + std::to_string(p) + " = " + std::to_string(std::uint32_t(v)));
    return 0;
  }
};

struct Component : Mock<AAX_IACFComponentDescriptor> {
  Log& log;
  // The last procedure passed to AddProcessProc_Native, null until then. Registered::render()
  // casts it back to its real type.
  void* render = nullptr;
  explicit Component(Log& l) : log(l) {}
  AAX_Result AddAudioIn(AAX_CFieldIndex f) override { return add("audio in " + std::to_string(f)); }
  AAX_Result AddAudioOut(AAX_CFieldIndex f) override { return add("audio out " + std::to_string(f)); }
  AAX_Result AddAudioBufferLength(AAX_CFieldIndex f) override { return add("buffer length " + std::to_string(f)); }
  AAX_Result AddClock(AAX_CFieldIndex f) override { return add("clock " + std::to_string(f)); }
  AAX_Result AddPrivateData(AAX_CFieldIndex f, std::int32_t size, std::uint32_t options) override {
    return add("private data " + std::to_string(f) + " " + std::to_string(size) + " " + std::to_string(options));
  }
  AAX_Result AddAuxOutputStem(AAX_CFieldIndex f, std::uint32_t stem, const char* name) override {
    return add("aux output " + std::to_string(f) + " " + std::to_string(stem) + " " + name);
  }
  AAX_Result AddMIDINode(AAX_CFieldIndex f, std::int32_t type, const char* name, std::uint32_t mask) override {
    return add("midi node " + std::to_string(f) + " " + std::to_string(type) + " " + name + " " + std::to_string(mask));
  }
  AAX_Result AddProcessProc_Native(void* proc, IACFUnknown* properties) override {
    render = proc;
    // The line tells only whether a property map came along. Its contents are logged separately by
    // PropertyMap as they are added.
    return add(std::string("process proc") + (properties ? " with properties" : ""));
  }
  AAX_Result add(std::string s) {
    log.push_back(std::move(s));
    return 0;
  }
};

struct Effect : Mock<AAX_IACFEffectDescriptor> {
  Log& log;
  // Procedures by the identifier they were registered under. Registered looks up 0 for the
  // parameters object and 1 for the editor, and a second registration under the same identifier
  // replaces the first.
  std::map<int, void*> procs;
  explicit Effect(Log& l) : log(l) {}
  // The descriptor passed in is neither kept nor referenced. The host already owns the single
  // Component, so the line in the log is all that is needed.
  AAX_Result AddComponent(IACFUnknown*) override { return add("component"); }
  AAX_Result AddName(const char* n) override { return add(std::string("name ") + n); }
  AAX_Result AddCategory(std::uint32_t c) override { return add("category " + std::to_string(c)); }
  AAX_Result AddProcPtr(void* p, std::int32_t id) override {
    procs[id] = p;
    return add("proc " + std::to_string(id));
  }
  AAX_Result add(std::string s) {
    log.push_back(std::move(s));
    return 0;
  }
};

struct Collection : Mock<AAX_IACFCollection> {
  Log& log;
  explicit Collection(Log& l) : log(l) {}
  // The collection is also reachable as PluginDefinition, unlike the other description mocks,
  // which answer to Unknown alone through QueryInterface.
  bool answers(const acfUID& iid) const override { return iid == IID::PluginDefinition || iid == IID::Unknown; }
  AAX_Result AddEffect(const char* id, IACFUnknown*) override { return add(std::string("effect ") + id); }
  AAX_Result SetManufacturerName(const char* n) override { return add(std::string("maker ") + n); }
  AAX_Result AddPackageName(const char* n) override { return add(std::string("package ") + n); }
  AAX_Result SetPackageVersion(std::uint32_t v) override { return add("version " + std::to_string(v)); }
  AAX_Result add(std::string s) {
    log.push_back(std::move(s));
    return 0;
  }
};

// The host object given to ACFRegisterPlugin: makes the description objects, one of each.
struct DefinitionHost : Mock<AAX_IACFDefinition> {
  // Declared before the four mocks because they bind references to it. A copied host would have
  // mocks still writing to the log of the original, so pass it by pointer or reference.
  Log log;
  Collection collection{log};
  Effect effect{log};
  Component component{log};
  PropertyMap properties{log};
  // When nonzero, requests for a property map fail with this code, which lets a test break
  // registration partway through.
  ACFRESULT failPropertyMap = 0;
  bool answers(const acfUID& iid) const override { return iid == IID::Definition || iid == IID::Unknown; }
  // Class and interface must both match, or the caller gets null and ACF_E_NOINTERFACE. Asking
  // twice for the same class returns the same object with a second reference, not a new one.
  ACFRESULT CreateComponent(const acfUID& cls, const acfUID& iid, void** out) override {
    *out = nullptr;
    // The cast to the interface comes before the pointer is stored as void*, because the caller
    // will cast that void* straight back to the same interface type.
    if (cls == IID::CollectionClass && iid == IID::Collection) *out = static_cast<AAX_IACFCollection*>(&collection);
    else if (cls == IID::EffectDescriptorClass && iid == IID::EffectDescriptor) *out = static_cast<AAX_IACFEffectDescriptor*>(&effect);
    else if (cls == IID::ComponentDescriptorClass && iid == IID::ComponentDescriptor) *out = static_cast<AAX_IACFComponentDescriptor*>(&component);
    else if (cls == IID::PropertyMapClass && iid == IID::PropertyMap) {
      // This returns before the result is set and before AddRef, so a failed request leaves
      // nothing to release.
      if (failPropertyMap) return failPropertyMap;
      *out = static_cast<AAX_IACFPropertyMap*>(&properties);
    }
    if (!*out) return ACF_E_NOINTERFACE;
    static_cast<IACFUnknown*>(*out)->AddRef();
    return ACF_OK;
  }
};

struct Automation : Mock<AAX_IACFAutomationDelegate> {
  Log log;
  AAX_Result RegisterParameter(AAX_CParamID id) override { return add(std::string("register ") + id); }
  AAX_Result PostSetValueRequest(AAX_CParamID id, double v) const override {
    // The interface declares this method const, yet the request must be recorded. The cast is
    // valid as long as no Automation object is itself declared const. Values print with six
    // decimals, so 0.25 on parameter 1 gives "set 1 0.250000".
    const_cast<Automation*>(this)->log.push_back(std::string("set ") + id + " " + std::to_string(v));
    return 0;
  }
  AAX_Result PostTouchRequest(AAX_CParamID id) override { return add(std::string("touch ") + id); }
  AAX_Result PostReleaseRequest(AAX_CParamID id) override { return add(std::string("release ") + id); }
  AAX_Result add(std::string s) {
    log.push_back(std::move(s));
    return 0;
  }
};

struct HostInfo : Mock<AAX_IACFHostInformation> {
  AAX_Result GetHostName(AAX_IString* name) const override {
    name->Set("KVTestHost");
    return 0;
  }
};

// The controller object: the controller itself, and the automation delegate and host information
// behind QueryInterface.
struct Controller : Mock<AAX_IACFController> {
  float rate = 48000;
  std::uint32_t inputStem = 0, outputStem = 0x00010002;
  AAX_Result failRate = 0;
  Automation automation;
  HostInfo info;
  // The delegate and the host information are separate objects with their own counts, so a
  // reference to them does not show in the controller's refs. They are asked for Unknown because
  // that is the one identifier their own answers() accepts.
  ACFRESULT QueryInterface(const acfUID& iid, void** out) override {
    if (iid == IID::AutomationDelegate) return automation.QueryInterface(IID::Unknown, out);
    if (iid == IID::HostInformation) return info.QueryInterface(IID::Unknown, out);
    if (iid == IID::Controller || iid == IID::Unknown) {
      *out = static_cast<AAX_IACFController*>(this);
      ++refs;
      return ACF_OK;
    }
    *out = nullptr;
    return ACF_E_NOINTERFACE;
  }
  AAX_Result GetSampleRate(float* r) const override {
    *r = rate;
    // The rate is written even when a failure code is returned, so a caller has to go by the code
    // and not by the value.
    return failRate;
  }
  AAX_Result GetInputStemFormat(std::uint32_t* f) const override {
    *f = inputStem;
    return 0;
  }
  AAX_Result GetOutputStemFormat(std::uint32_t* f) const override {
    *f = outputStem;
    return 0;
  }
};

// Not a Mock, so it has no reference count. It lives as long as the MidiNode holding it, and its
// fields can be changed between renders.
struct Transport : AAX_ITransport {
  bool playing = true, looping = true;
  std::int64_t sample = 1000, loopStart = 960000, loopEnd = 3840000, tick = 480000;
  double tempo = 100;
  AAX_Result IsTransportPlaying(bool* p) const override {
    *p = playing;
    return 0;
  }
  AAX_Result GetCurrentNativeSampleLocation(std::int64_t* s) const override {
    *s = sample;
    return 0;
  }
  AAX_Result GetCurrentLoopPosition(bool* l, std::int64_t* a, std::int64_t* b) const override {
    *l = looping;
    *a = loopStart;
    *b = loopEnd;
    return 0;
  }
  AAX_Result GetCurrentTempo(double* t) const override {
    *t = tempo;
    return 0;
  }
  AAX_Result GetCurrentMeter(std::int32_t* n, std::int32_t* d) const override {
    *n = 6;
    *d = 8;
    return 0;
  }
  AAX_Result GetCurrentTickPosition(std::int64_t* t) const override {
    *t = tick;
    return 0;
  }
};

struct MidiNode : AAX_IMIDINode {
  std::vector<AAX_CMidiPacket> in;
  std::vector<AAX_CMidiPacket> posted;
  AAX_CMidiStream stream{};
  Transport transport;
  // The stream points into the storage of the in vector and is refreshed on each call, so packets
  // added later are seen only after another call. Nothing is consumed: the same packets come back
  // until the test clears them.
  AAX_CMidiStream* GetNodeBuffer() override {
    stream.mBufferSize = std::uint32_t(in.size());
    stream.mBuffer = in.data();
    return &stream;
  }
  AAX_ITransport* GetTransport() override { return &transport; }
  AAX_Result PostMIDIPacket(AAX_CMidiPacket* p) override {
    // The packet is copied, so the caller may reuse its own at once.
    posted.push_back(*p);
    return 0;
  }
};

struct ViewContainer : Mock<AAX_IACFViewContainer> {
  unsigned long window = 0;
  std::vector<AAX_Point> sizes;
  bool answers(const acfUID& iid) const override { return iid == IID::ViewContainer || iid == IID::Unknown; }
  std::int32_t GetType() override { return X11; }
  // The pointer carries the X11 window number itself, not the address of anything.
  void* GetPtr() override { return reinterpret_cast<void*>(window); }
  AAX_Result SetViewSize(AAX_Point& p) override {
    // The request is only recorded. The window keeps its size.
    sizes.push_back(p);
    return 0;
  }
};

class Module {
public:
  Module() {
    // RTLD_NOW resolves functions while loading, so an undefined one fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the module's symbols from serving later loads.
    m_handle = dlopen(KV_AAX_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw std::runtime_error(dlerror());
  }
  // F must match the signature of the export exactly, since the cast cannot check it. A missing
  // export throws with its name.
  template <typename F>
  F get(const char* name) const {
    auto* f = reinterpret_cast<F>(dlsym(m_handle, name));
    if (!f) throw std::runtime_error(std::string("no ") + name);
    return f;
  }

private:
  void* m_handle;  // left loaded, as hosts leave modules
};

inline Module& module() {
  // Loaded on first use and shared by the tests in the process. If loading throws, the next call
  // tries again.
  static Module m;
  return m;
}

using RegisterFn = ACFRESULT (*)(IACFUnknown*, IACFUnknown**);

// The module described to a definition host, its creation and render procedures at hand.
struct Registered {
  DefinitionHost host;
  IACFUnknown* result = nullptr;
  ACFRESULT answer = 0;
  // The code is stored and not checked, so tests of registration can examine it themselves.
  Registered() { answer = module().get<RegisterFn>("ACFRegisterPlugin")(&host, &result); }
  // Throws std::out_of_range if nothing was registered under 0. For the editor, which may be
  // absent, tests look for 1 in procs first.
  CreateProc createParameters() const { return reinterpret_cast<CreateProc>(host.effect.procs.at(0)); }
  CreateProc createGui() const { return reinterpret_cast<CreateProc>(host.effect.procs.at(1)); }
  RenderProc render() const { return reinterpret_cast<RenderProc>(host.component.render); }
};

// A parameters object made by the registered creation function and initialised.
struct Instance {
  Registered reg;
  Controller controller;
  AAX_IACFEffectParameters_V2* p = nullptr;
  // Passing false leaves Initialize to the test, which can then change the controller beforehand.
  explicit Instance(bool init = true) {
    IACFUnknown* made = reg.createParameters()();
    if (!made) throw std::runtime_error("no parameters object");
    void* v2 = nullptr;
    made->QueryInterface(IID::EffectParametersV2, &v2);
    p = static_cast<AAX_IACFEffectParameters_V2*>(v2);
    if (init && p->Initialize(&controller) != 0) throw std::runtime_error("Initialize failed");
  }
  // The body runs before the members are destroyed, so the controller is still alive while the
  // parameters object lets go of it.
  ~Instance() {
    p->Uninitialize();
    p->Release();
  }
  double value(const char* id) {
    // -1 lies outside the normalised range of 0 to 1, so a call that fails without writing shows
    // up in the comparison even though its code is dropped.
    double v = -1;
    p->GetParameterNormalizedValue(id, &v);
    return v;
  }
};

} // namespace KVTest::Aax
