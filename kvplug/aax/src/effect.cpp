// The effect parameters object: parameters by decimal identifier with a bypass of its own where
// the plug-in has none, the state chunk, custom data shared with the editor object, the calls
// from the plug-in core towards the host, and the render of one instance's block.
#include <kvplug/aax/effect.h>

#include <kvplug/core/exceptions.h>
#include <kvplug/core/registry.h>
#include <kvplug/param/parameterref.h>

#include <kvlib/version/fullversion.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace KVPlug::AAX {

namespace {

// A code thrown on purpose passes through; anything else is unexpected.
struct Code {
  AAX_Result result;
};

// Copies the text first, since a string_view need not end in a zero and Set takes a C string. A
// negative maxLength means no limit; otherwise the text is cut to that many bytes, so "bypass"
// with 3 becomes "byp".
void set(AAX_IString* s, std::string_view text, std::int32_t maxLength = -1) {
  if (!s) throw Code{AAX_ERROR_NULL_OBJECT};
  std::string t(text);
  if (maxLength >= 0 && t.size() > std::size_t(maxLength)) t.resize(std::size_t(maxLength));
  s->Set(t.c_str());
}

// Reports a null pointer by throwing, so it may be called only inside guarded(), which turns the
// throw into the result.
template <typename T>
void need(T* p) {
  if (!p) throw Code{AAX_ERROR_NULL_OBJECT};
}

// Uses the same packing as the package version given at registration. As the function is noexcept,
// a failure to get the module's version is caught and answered with 0.
std::int32_t versionNumber(const AudioPlugin& p) noexcept {
  const KVLib::FullVersion* v = p.info ? p.info->description : nullptr;
  if (!v) {
    try {
      v = &KVLib::moduleVersion();
    } catch (...) {
      return 0;
    }
  }
  return std::int32_t(v->version.major * 65536 + v->version.minor * 256 + v->version.patch);
}

} // namespace

// Runs the body of a host call so that no exception crosses into the host. A Code keeps its own
// result; anything else that is thrown becomes ACF_E_UNEXPECTED.
template <typename F>
AAX_Result EffectsParametersImpl::guarded(F&& f) const noexcept {
  try {
    return f();
  } catch (const Code& c) {
    return c.result;
  } catch (...) {
    return ACF_E_UNEXPECTED;
  }
}

// Registered with the host as a creation procedure, so a plug-in that cannot be made ends in a
// warning and a null pointer, not in an exception.
IACFUnknown* EffectsParametersImpl::create() {
  try {
    auto* p = new EffectsParametersImpl(createPlugin());
    return static_cast<AAX_IACFEffectParameters_V2*>(p);
  } catch (...) {
    reportWarning();
    return nullptr;
  }
}

EffectsParametersImpl::EffectsParametersImpl(KVLib::Ref<AudioPlugin> plugin) : Dispatcher(std::move(plugin)) {
  // The core has no bypass parameter of its own, so the wrapper's stands in, after the host
  // parameters.
  m_hasBypassParameter = true;
  // Identifiers are the decimal indexes, with the bypass last: ten core parameters get "0" to "9"
  // and the bypass gets "10". The list is made once, while isBypass compares with the current
  // handlerCount(), so the number of core parameters must not change afterwards.
  const int n = handlerCount() + (m_hasBypassParameter ? 1 : 0);
  for (int i = 0; i < n; ++i) m_ids.push_back(std::to_string(i));
}

EffectsParametersImpl::~EffectsParametersImpl() { releaseHost(); }

// Clears each pointer after its release, so it can run again: Initialize calls it to drop what an
// earlier call obtained, and the destructor calls it at the end.
void EffectsParametersImpl::releaseHost() noexcept {
  if (m_viewContainer) m_viewContainer->Release();
  if (m_automation) m_automation->Release();
  if (m_controller) m_controller->Release();
  m_viewContainer = nullptr;
  m_automation = nullptr;
  m_controller = nullptr;
}

// A missing handler or a negative count is treated as no parameters, which leaves index 0 to the
// bypass.
int EffectsParametersImpl::handlerCount() const noexcept {
  const auto& h = plugin()->parameterHandler;
  return h ? std::max(0, h->count) : 0;
}

bool EffectsParametersImpl::supportsChunks() const noexcept {
  return plugin()->options.has(AudioPlugin::Option::ProgramChunks);
}

// Turns an identifier into an index, or -1 when it is null, empty, not wholly a decimal number or
// out of range. With eleven identifiers "10" gives 10, while "11", "-1" and "3x" give -1.
int EffectsParametersImpl::indexOf(AAX_CParamID id) const noexcept {
  if (!id) return -1;
  int index = -1;
  const std::string_view text(id);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index, 10);
  if (ec != std::errc() || end != text.data() + text.size() || index < 0 || index >= int(m_ids.size())) return -1;
  return index;
}

// The output is cleared before the comparison, so an unsupported interface leaves null there. On a
// match the caller gets a new reference and has to release it.
ACFRESULT EffectsParametersImpl::QueryInterface(const acfUID& iid, void** out) {
  if (!out) return ACF_E_UNEXPECTED;
  *out = nullptr;
  if (iid == IID::EffectParameters || iid == IID::EffectParametersV2 || iid == IID::Unknown) {
    *out = static_cast<AAX_IACFEffectParameters_V2*>(this);
    AddRef();
    return ACF_OK;
  }
  return ACF_E_NOINTERFACE;
}

std::uint32_t EffectsParametersImpl::AddRef() { return ++m_refs; }

std::uint32_t EffectsParametersImpl::Release() {
  // The count is kept in a local because no member may be read once the object has deleted itself.
  const std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// Takes the host's interfaces, passes on rate, block size and channel layout, and only then
// initializes and activates the core. A host call that fails returns its code at once, before the
// core is started; interfaces already obtained stay in the members for releaseHost() to drop.
AAX_Result EffectsParametersImpl::Initialize(IACFUnknown* controller) {
  return guarded([&]() -> AAX_Result {
    need(controller);
    releaseHost();
    void* c = nullptr;
    if (ACFRESULT r = controller->QueryInterface(IID::Controller, &c)) return r;
    m_controller = static_cast<AAX_IACFController*>(c);
    void* a = nullptr;
    if (ACFRESULT r = controller->QueryInterface(IID::AutomationDelegate, &a)) return r;
    m_automation = static_cast<AAX_IACFAutomationDelegate*>(a);
    AudioPlugin& p = *plugin();
    float rate = 0;
    if (AAX_Result r = m_controller->GetSampleRate(&rate)) return r;
    p.setSampleRate(rate);
    // Longer blocks are rendered in pieces of this size; the render never grows it.
    if (p.processInfo.maxBlockSize <= 0) p.setMaxBlockSize(defaultMaxBlock);
    std::uint32_t stem = 0;
    if (AAX_Result r = m_controller->GetInputStemFormat(&stem)) return r;
    // The low half of the stem format is the channel count, as built by stemFormat().
    int inputs = int(stem & 0xFFFF);
    for (AudioPlugin::Bus& b : p.buses(AudioPlugin::Input)) {
      // Buses take channels from what is left, in order. With a stereo stem and buses of 2 and 1
      // channels, the first uses both and the second is set to zero. A bus that does not fit takes
      // nothing, so a smaller one after it may still fit.
      if (b.channelCount() <= inputs) {
        b.setActiveChannels(std::nullopt);
        inputs -= b.channelCount();
      } else {
        b.setActiveChannels(std::uint8_t(0));
      }
    }
    if (AAX_Result r = m_controller->GetOutputStemFormat(&stem)) return r;
    const int outputs = int(stem & 0xFFFF);
    bool first = true;
    for (AudioPlugin::Bus& b : p.buses(AudioPlugin::Output)) {
      // Only the first output is narrowed to the host's stem: a mono stem on a stereo main bus
      // leaves one active channel. Further outputs are the auxiliary stems of the registration,
      // which this stem format does not cover.
      if (first && outputs < b.channelCount()) b.setActiveChannels(std::uint8_t(outputs));
      else b.setActiveChannels(std::nullopt);
      first = false;
    }
    // Stops at handlerCount(), so the wrapper's bypass is not registered with the automation
    // delegate here.
    for (int i = 0; i < handlerCount(); ++i) m_automation->RegisterParameter(m_ids[std::size_t(i)].c_str());
    // These come last because the core should start with its rate, block size and buses already
    // settled. Uninitialize undoes the two in reverse order.
    initialize();
    activate();
    return AAX_SUCCESS;
  });
}

// Stops the core before its buses are emptied and the controller is given back. With m_controller
// null, render() does no work. The automation delegate and view container are kept until
// releaseHost().
AAX_Result EffectsParametersImpl::Uninitialize() {
  return guarded([&] {
    deactivate();
    terminate();
    for (int direction : {int(AudioPlugin::Input), int(AudioPlugin::Output)})
      for (AudioPlugin::Bus& b : plugin()->buses(direction)) b.setActiveChannels(std::uint8_t(0));
    if (m_controller) m_controller->Release();
    m_controller = nullptr;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::NotificationReceived(AAX_CTypeID type, const void*, std::uint32_t) {
  return guarded([&] {
    if (type == NotificationOffline || type == NotificationOnline) {
      AudioPlugin& p = *plugin();
      // render() holds the same mutex for its whole block, so the offline flag cannot change in
      // the middle of one.
      std::lock_guard lock(p.mutex);
      p.processInfo.offline = type == NotificationOffline;
    }
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetNumberOfParameters(std::int32_t* count) const {
  return guarded([&] {
    need(count);
    *count = std::int32_t(m_ids.size());
    return AAX_SUCCESS;
  });
}

// The bypass identifier is the last in the list because the constructor appends it after the
// core's parameters.
AAX_Result EffectsParametersImpl::GetMasterBypassParameter(AAX_IString* id) const {
  return guarded([&] {
    if (!m_hasBypassParameter) return AAX_ERROR_UNIMPLEMENTED;
    set(id, m_ids.back());
    return AAX_SUCCESS;
  });
}

// Opens the parameter methods: declares index and isBypass, and returns from the enclosing lambda
// when the identifier is unknown. The bypass index lies one past the core's parameters, so
// ParameterRef must not be built with it; test isBypass first. The cast to void keeps methods that
// don't use the flag free of warnings.
#define KV_AAX_PARAMETER(id)                                                   \
  const int index = indexOf(id);                                               \
  if (index < 0) return AAX_ERROR_INVALID_PARAMETER_ID;                        \
  const bool isBypass = m_hasBypassParameter && index == handlerCount();       \
  (void)isBypass

AAX_Result EffectsParametersImpl::GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(automatable);
    *automatable = 1;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterNumberOfSteps(AAX_CParamID id, std::int32_t* steps) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(steps);
    *steps = isBypass ? 2 : AudioPlugin::ParameterRef(*plugin(), index).range().steps;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterName(AAX_CParamID id, AAX_IString* name) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(name);
    set(name, isBypass ? std::string("bypass") : AudioPlugin::ParameterRef(*plugin(), index).name(NameWithGroup));
    return AAX_SUCCESS;
  });
}

// Prefers a whole name to a cut one: the plain name if it fits, then the identifier, and only then
// the identifier cut to length. For a length of 8, a plain name of 12 bytes gives way to an
// identifier of 6. A negative length takes the plain name at once.
AAX_Result EffectsParametersImpl::GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, std::int32_t length) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(name);
    if (isBypass) {
      set(name, "bypass", length);
      return AAX_SUCCESS;
    }
    const AudioPlugin::ParameterRef r(*plugin(), index);
    for (int style : {int(NamePlain), int(NameIdentifier)}) {
      const std::string n = r.name(style);
      if (length < 0 || n.size() <= std::size_t(length)) {
        set(name, n);
        return AAX_SUCCESS;
      }
    }
    set(name, r.name(NameIdentifier), length);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(value);
    // The wrapper's bypass starts off, and a host's reset must not bypass the instrument.
    *value = isBypass ? 0.0 : AudioPlugin::ParameterRef(*plugin(), index).defaultNormalized();
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::SetParameterDefaultNormalizedValue(AAX_CParamID, double) { return AAX_ERROR_UNIMPLEMENTED; }

AAX_Result EffectsParametersImpl::GetParameterType(AAX_CParamID id, std::int32_t* type) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(type);
    *type = isBypass ? 0 : (AudioPlugin::ParameterRef(*plugin(), index).range().kind < 1 ? 1 : 0);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterOrientation(AAX_CParamID id, std::int32_t* orientation) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(orientation);
    *orientation = 0;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameter(AAX_CParamID, void** parameter) {
  // Cleared so that a caller who ignores the result is not left with a stray pointer.
  if (parameter) *parameter = nullptr;
  return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result EffectsParametersImpl::GetParameterIndex(AAX_CParamID id, std::int32_t* index) const {
  return guarded([&] {
    need(index);
    const int i = indexOf(id);
    if (i < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
    *index = i;
    return AAX_SUCCESS;
  });
}

// The reverse of GetParameterIndex. The bypass is included, at the last index.
AAX_Result EffectsParametersImpl::GetParameterIDFromIndex(std::int32_t index, AAX_IString* id) const {
  return guarded([&] {
    if (index < 0 || index >= std::int32_t(m_ids.size())) return AAX_ERROR_INVALID_PARAMETER_INDEX;
    set(id, m_ids[std::size_t(index)]);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterValueInfo(AAX_CParamID, std::int32_t, std::int32_t*) const {
  return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result EffectsParametersImpl::GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(value);
    need(text);
    if (isBypass) {
      // The comparison is exact and case-sensitive: "on", "1" and "true" switch the bypass on,
      // while any other text, "On" included, reads as off.
      const std::string_view t = text->Get();
      *value = t == "on" || t == "1" || t == "true" ? 1.0 : 0.0;
      return AAX_SUCCESS;
    }
    *value = AudioPlugin::ParameterRef(*plugin(), index).fromString(text->Get());
    return AAX_SUCCESS;
  });
}

// Formats the value passed in, not the current one, which GetParameterValueString gives. For the
// bypass anything other than 0 is "on", so 0.3 reads as "on", matching
// SetParameterNormalizedValue.
AAX_Result EffectsParametersImpl::GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text,
                                                              std::int32_t maxLength) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(text);
    set(text, isBypass ? std::string(value != 0 ? "on" : "off") : AudioPlugin::ParameterRef(*plugin(), index).toString(value),
        maxLength);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterValueString(AAX_CParamID id, AAX_IString* text, std::int32_t maxLength) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(text);
    set(text, isBypass ? std::string(m_bypass ? "on" : "off") : AudioPlugin::ParameterRef(*plugin(), index).text(), maxLength);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetParameterNormalizedValue(AAX_CParamID id, double* value) const {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    need(value);
    *value = isBypass ? (m_bypass ? 1.0 : 0.0) : AudioPlugin::ParameterRef(*plugin(), index).normalized();
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::SetParameterNormalizedValue(AAX_CParamID id, double value) {
  return guarded([&] {
    KV_AAX_PARAMETER(id);
    // The bypass lives only in this wrapper: the core is not told, and render() reads the flag for
    // each block.
    if (isBypass) m_bypass = value != 0;
    else AudioPlugin::ParameterRef(*plugin(), index).setNormalized(value);
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::SetParameterNormalizedRelative(AAX_CParamID, double) { return AAX_ERROR_UNIMPLEMENTED; }
// Touch and release are accepted without any effect here; the plug-in's own edits ask for them
// through beginEdit and endEdit.
AAX_Result EffectsParametersImpl::TouchParameter(AAX_CParamID) { return AAX_SUCCESS; }
AAX_Result EffectsParametersImpl::ReleaseParameter(AAX_CParamID) { return AAX_SUCCESS; }
AAX_Result EffectsParametersImpl::UpdateParameterTouch(AAX_CParamID, AAX_CBoolean) { return AAX_SUCCESS; }
// Values coming back from the host's automation take the same path as a direct set, and the source
// argument is ignored.
AAX_Result EffectsParametersImpl::UpdateParameterNormalizedValue(AAX_CParamID id, double value, std::int32_t) {
  return SetParameterNormalizedValue(id, value);
}
AAX_Result EffectsParametersImpl::UpdateParameterNormalizedRelative(AAX_CParamID, double) { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result EffectsParametersImpl::GenerateCoefficients() { return AAX_SUCCESS; }

AAX_Result EffectsParametersImpl::ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const {
  // Only field 6, at the size of a pointer, is written. Other fields are left untouched and still
  // answered with success.
  if (field == 6 && size == sizeof(void*) && data) {
    void* self = const_cast<EffectsParametersImpl*>(this);
    std::memcpy(data, &self, sizeof self);
  }
  return AAX_SUCCESS;
}

AAX_Result EffectsParametersImpl::GetNumberOfChunks(std::int32_t* count) const {
  return guarded([&] {
    need(count);
    *count = supportsChunks() ? 1 : 0;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const {
  return guarded([&] {
    need(id);
    if (index != 0 || !supportsChunks()) return AAX_ERROR_INVALID_CHUNK_INDEX;
    *id = chunkId;
    return AAX_SUCCESS;
  });
}

// The size is known only once the state is saved, so the saving happens here and the bytes wait in
// m_chunk for GetChunk. The host must therefore ask for the size before each GetChunk.
AAX_Result EffectsParametersImpl::GetChunkSize(AAX_CTypeID id, std::uint32_t* size) const {
  return guarded([&] {
    need(size);
    if (id != chunkId || !supportsChunks()) return AAX_ERROR_INVALID_CHUNK_ID;
    // Cleared first, so that a failed save leaves no earlier state for GetChunk to hand out.
    m_chunk.clear();
    std::ostringstream out;
    bool saved = false;
    try {
      saved = plugin()->saveState(out, std::string());
    } catch (const std::exception&) {
    }
    if (!saved) return AAX_ERROR_PLUGIN_BEGIN_STATE;
    const std::string bytes = std::move(out).str();
    m_chunk.assign(bytes.begin(), bytes.end());
    *size = std::uint32_t(m_chunk.size());
    return AAX_SUCCESS;
  });
}

// Hands out the bytes kept by GetChunkSize and then drops them, so a second call without a new
// size request is refused with the invalid chunk code. The caller's fData must have room for the
// size reported there.
AAX_Result EffectsParametersImpl::GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const {
  return guarded([&] {
    need(chunk);
    if (id != chunkId || !supportsChunks() || m_chunk.empty()) return AAX_ERROR_INVALID_CHUNK_ID;
    const AudioPlugin& p = *plugin();
    // The name is copied without a terminator, so the zeroes written first end any name shorter
    // than the field.
    std::memset(chunk->fName, 0, sizeof chunk->fName);
    const std::string name = p.info && p.info->product ? p.info->product->name : std::string();
    std::memcpy(chunk->fName, name.data(), std::min(name.size(), sizeof chunk->fName));
    chunk->fVersion = versionNumber(p);
    chunk->fSize = std::int32_t(m_chunk.size());
    std::memcpy(chunk->fData, m_chunk.data(), m_chunk.size());
    m_chunk.clear();
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) {
  return guarded([&] {
    // A state saved earlier but not yet fetched is dropped, as it would no longer match once
    // another one is loaded.
    m_chunk.clear();
    if (id != chunkId || !supportsChunks()) return AAX_ERROR_INVALID_CHUNK_ID;
    need(chunk);
    // Checked before the conversion to size_t, where a negative size would turn into a huge one.
    if (chunk->fSize < 0) return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    // Built from pointer and length, so zero bytes inside the state do not end it early.
    std::istringstream in(std::string(chunk->fData, std::size_t(chunk->fSize)));
    try {
      return plugin()->loadState(in, std::string()) ? AAX_SUCCESS : AAX_ERROR_PLUGIN_BEGIN_STATE;
    } catch (const std::exception&) {
      // The cast gives this return the same type as the one above, which a lambda with a deduced
      // return type requires.
      return AAX_Result(AAX_ERROR_PLUGIN_BEGIN_STATE);
    }
  });
}

AAX_Result EffectsParametersImpl::CompareActiveChunk(const AAX_SPlugInChunk*, AAX_CBoolean* equal) const {
  if (equal) *equal = 1;
  return AAX_ERROR_UNIMPLEMENTED;
}

// The counter goes up at the end of an edit and on program changes, not with each performEdit, so
// one long drag of a control counts once.
AAX_Result EffectsParametersImpl::GetNumberOfChanges(std::int32_t* changes) const {
  return guarded([&] {
    need(changes);
    *changes = m_changes;
    return AAX_SUCCESS;
  });
}

AAX_Result EffectsParametersImpl::TimerWakeup() { return AAX_SUCCESS; }
AAX_Result EffectsParametersImpl::GetCurveData(AAX_CTypeID, const float*, std::uint32_t, float*) const {
  return AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result EffectsParametersImpl::GetCustomData(AAX_CTypeID id, std::uint32_t size, void* data, std::uint32_t* written) const {
  return guarded([&] {
    // An unknown identifier, a wrong size and a missing buffer all get the same answer, as does an
    // editor that can give no size.
    if (id != viewSizeData || size != sizeof(AAX_Point) || !data) return AAX_ERROR_UNIMPLEMENTED;
    int w = 0, h = 0;
    if (!const_cast<EffectsParametersImpl*>(this)->editorSize(w, h)) return AAX_ERROR_UNIMPLEMENTED;
    // AAX_Point holds the vertical part first: an editor 800 wide and 600 high is written as {600,
    // 800}.
    const AAX_Point point{float(h), float(w)};
    std::memcpy(data, &point, sizeof point);
    if (written) *written = sizeof point;
    return AAX_SUCCESS;
  });
}

// The editor object has no plug-in of its own and reaches the core through here. One identifier
// carries the largest editor size, the other the view container; whatever does not match in both
// identifier and size is unimplemented.
AAX_Result EffectsParametersImpl::SetCustomData(AAX_CTypeID id, std::uint32_t size, const void* data) {
  return guarded([&]() -> AAX_Result {
    if (id == maximumSizeData && size == sizeof(AAX_Point)) {
      // Null data lifts the limit, after which constrainEditorSize leaves sizes alone.
      m_maximumValid = data != nullptr;
      if (data) std::memcpy(&m_maximumSize, data, sizeof m_maximumSize);
      return AAX_SUCCESS;
    }
    if (id == viewContainerData && size == sizeof(void*)) {
      IACFUnknown* container = nullptr;
      // The data is the address of a pointer, not the container itself. Null data and a null
      // pointer stored there both mean that the view goes away.
      if (data) std::memcpy(&container, data, sizeof container);
      if (!container) {
        // The editor closes before the container is released, because its parent window comes from
        // that container.
        closeEditor();
        if (m_viewContainer) m_viewContainer->Release();
        m_viewContainer = nullptr;
        return AAX_SUCCESS;
      }
      void* v = nullptr;
      // The new container is obtained before the old one is released. A failed query thus leaves
      // the old one in place, and being given the same container twice cannot drop its last
      // reference in between.
      if (ACFRESULT r = container->QueryInterface(IID::ViewContainer, &v)) return r;
      if (m_viewContainer) m_viewContainer->Release();
      m_viewContainer = static_cast<AAX_IACFViewContainer*>(v);
      // On X11 the container's pointer holds the parent window's id.
      const auto window = std::uint64_t(reinterpret_cast<std::uintptr_t>(m_viewContainer->GetPtr()));
      openEditor(ParentWindow::x11(window), m_viewContainer->GetType() != AAX_IACFViewContainer::NSView);
      return AAX_SUCCESS;
    }
    return AAX_ERROR_UNIMPLEMENTED;
  });
}

AAX_Result EffectsParametersImpl::DoMIDITransfers() { return AAX_SUCCESS; }
AAX_Result EffectsParametersImpl::RenderAudio_Hybrid(void*) { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result EffectsParametersImpl::UpdateMIDINodes(AAX_CFieldIndex, AAX_CMidiPacket&) { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result EffectsParametersImpl::UpdateControlMIDINodes(AAX_CTypeID, AAX_CMidiPacket&) { return AAX_ERROR_UNIMPLEMENTED; }

// ---- Towards the host

void EffectsParametersImpl::beginEdit(int index) {
  // Edits made before Initialize, when there is no delegate, or with an index outside the list are
  // dropped silently.
  if (m_automation && index >= 0 && index < int(m_ids.size())) m_automation->PostTouchRequest(m_ids[std::size_t(index)].c_str());
}

void EffectsParametersImpl::endEdit(int index) {
  // Counted before the checks, so a finished edit shows in GetNumberOfChanges even without an
  // automation delegate.
  ++m_changes;
  if (m_automation && index >= 0 && index < int(m_ids.size()))
    m_automation->PostReleaseRequest(m_ids[std::size_t(index)].c_str());
}

void EffectsParametersImpl::performEdit(int index, double normalized) {
  // This only asks the host for the value; nothing is stored in this object.
  if (m_automation && index >= 0 && index < int(m_ids.size()))
    m_automation->PostSetValueRequest(m_ids[std::size_t(index)].c_str(), normalized);
}

void EffectsParametersImpl::parameterUpdated(int index) {
  if (m_automation && index >= 0 && index < int(m_ids.size()))
    m_automation->RegisterParameter(m_ids[std::size_t(index)].c_str());
}

bool EffectsParametersImpl::resizeEditor(int width, int height) {
  if (!m_viewContainer) return false;
  // Height goes first, as in GetCustomData.
  AAX_Point size{float(height), float(width)};
  return m_viewContainer->SetViewSize(size) == AAX_SUCCESS;
}

// Returns true only if it reduced something. With a maximum of 800 by 600, a request for 1000 by
// 500 becomes 800 by 500, while 800 by 600 passes unchanged with false. Without a known maximum
// there is no limit.
bool EffectsParametersImpl::constrainEditorSize(int& width, int& height) {
  if (!m_maximumValid) return false;
  if (!(m_maximumSize.horz < float(width) || m_maximumSize.vert < float(height))) return false;
  width = std::min(width, int(m_maximumSize.horz));
  height = std::min(height, int(m_maximumSize.vert));
  return true;
}

void EffectsParametersImpl::programListChanged() { ++m_changes; }
void EffectsParametersImpl::unitProgramChanged(int) { ++m_changes; }

std::string EffectsParametersImpl::hostName() {
  if (!m_controller) return {};
  void* h = nullptr;
  if (m_controller->QueryInterface(IID::HostInformation, &h) != ACF_OK || !h) return {};
  auto* info = static_cast<AAX_IACFHostInformation*>(h);
  AAX_String name;
  const bool ok = info->GetHostName(&name) == AAX_SUCCESS;
  // The name is already in the local string, so the interface can be released before the result is
  // looked at.
  info->Release();
  return ok ? name.Get() : std::string();
}

void EffectsParametersImpl::sendMidi(const MidiEvent* events, int count) {
  // m_context is set only while render() runs, so events sent at any other time, or without a MIDI
  // node, are dropped.
  if (!m_context || !m_context->midiIn) return;
  for (int i = 0; i < count; ++i) {
    AAX_CMidiPacket packet{};
    packet.mTimestamp = 0;
    packet.mLength = 3;
    packet.mData[0] = events[i].status;
    packet.mData[1] = events[i].data1;
    packet.mData[2] = events[i].data2;
    packet.mIsImmediate = 1;
    m_context->midiIn->PostMIDIPacket(&packet);
  }
}

// ---- Rendering

void EffectsParametersImpl::render(RenderContext& context) noexcept {
  // The earlier context is put back at the end, past the catch as well, so that sendMidi never
  // sees a context whose block is over.
  RenderContext* const previous = m_context;
  m_context = &context;
  try {
    AudioPlugin& p = *plugin();
    const int frames = context.bufferLength ? *context.bufferLength : 0;
    float rate = 0;
    // Without a controller or a positive sample rate the whole block is skipped, and the output
    // buffers are not written.
    if (m_controller && m_controller->GetSampleRate(&rate) == AAX_SUCCESS && rate > 0) {
      if (double(rate) != p.processInfo.sampleRate) p.setSampleRate(rate);
      // Held through MIDI, transport and rendering, so the process information stays the same for
      // the whole block.
      std::lock_guard lock(p.mutex);
      AudioPlugin::ProcessInfo& info = p.processInfo;
      if (AAX_ITransport* t = context.transport ? context.transport->GetTransport() : nullptr) {
        bool playing = false;
        if (t->IsTransportPlaying(&playing) == AAX_SUCCESS) info.playing = playing;
        std::int64_t sample = 0;
        // -1 stands for a position the host did not give. Play state, tempo and meter instead keep
        // their last values when the call fails.
        info.hostSamplePosition = t->GetCurrentNativeSampleLocation(&sample) == AAX_SUCCESS ? double(sample) : -1;
        bool looping = false;
        std::int64_t start = 0, end = 0;
        if (t->GetCurrentLoopPosition(&looping, &start, &end) == AAX_SUCCESS) {
          info.cycleActive = looping;
          // Loop points come in ticks, 960000 to a quarter note, so 1920000 becomes beat 2.
          info.cycleStartBeat = double(start) / 960000.0;
          info.cycleEndBeat = double(end) / 960000.0;
        } else {
          info.cycleStartBeat = info.cycleEndBeat = -1;
        }
        double tempo = 0;
        if (t->GetCurrentTempo(&tempo) == AAX_SUCCESS) info.tempo = tempo;
        std::int32_t num = 0, den = 0;
        if (t->GetCurrentMeter(&num, &den) == AAX_SUCCESS) {
          info.timeSignatureNumerator = num;
          info.timeSignatureDenominator = den;
        }
        info.recording = false;
        std::int64_t tick = 0;
        // The factor is 1/960000, the same conversion as for the loop points: 480000 ticks give
        // beat 0.5.
        if (t->GetCurrentTickPosition(&tick) == AAX_SUCCESS) info.hostBeatPosition = double(tick) * 1.0416666666666667e-6;
        info.barStartBeat = -1;
      }
      // Incoming events reach the core before the block is rendered, so that they can take effect
      // within it.
      if (p.options.has(AudioPlugin::Option::MidiInput) && context.midiIn)
        if (const AAX_CMidiStream* stream = context.midiIn->GetNodeBuffer(); stream && stream->mBuffer)
          for (std::uint32_t i = 0; i < stream->mBufferSize; ++i) {
            const AAX_CMidiPacket& packet = stream->mBuffer[i];
            MidiEvent e;
            e.status = packet.mData[0];
            // Data bytes are limited to 0 to 127, the MIDI range; the status byte passes whole,
            // with its channel.
            e.data1 = packet.mData[1] & 0x7F;
            e.data2 = packet.mData[2] & 0x7F;
            e.frame = std::int32_t(packet.mTimestamp);
            p.handleMidi(&e, 1);
          }
      // The core still renders while bypassed, only with no buffers bound, so time and MIDI go on
      // reaching it and it does not resume from an old position.
      if (m_bypass) {
        p.bindBusBuffers(AudioPlugin::Input, nullptr, 0, 0, -1);
        p.bindBusBuffers(AudioPlugin::Output, nullptr, 0, 0, -1);
        p.render(frames, false);
        // The host's outputs hear silence, not what its buffers held before.
        if (context.outputs)
          for (int c = 0; c < p.numOutputChannels(); ++c)
            if (float* out = context.outputs[c]) std::fill(out, out + std::max(frames, 0), 0.0f);
      } else {
        // A missing channel array is bound with a count of zero, so the core is not told of
        // channels that have no pointers behind them.
        p.bindBusBuffers(AudioPlugin::Input, context.inputs, context.inputs ? p.numInputChannels() : 0, 0, -1);
        p.bindBusBuffers(AudioPlugin::Output, context.outputs, context.outputs ? p.numOutputChannels() : 0, 0, -1);
        // Blocks past the maximum render in pieces; nothing grows on the audio thread.
        p.render(frames, false);
      }
    }
  } catch (...) {
  }
  // Reached after an exception too, since the handler above swallows it; this function must not
  // throw.
  m_context = previous;
}

// The host passes an array of context pointers and the address just past its end. A null array
// renders nothing, and entries that are null or have no private data are skipped without stopping
// the rest.
void renderInstances(RenderContext* const instancesBegin[], const void* instancesEnd) noexcept {
  for (RenderContext* const* it = instancesBegin; it && static_cast<const void*>(it) < instancesEnd; ++it) {
    RenderContext* c = *it;
    if (!c || !c->privateData) continue;
    auto* self = static_cast<EffectsParametersImpl*>(static_cast<AAX_IACFEffectParameters_V2*>(c->privateData));
    self->render(*c);
  }
}

// ---- The editor object

IACFUnknown* AAXGui::create() {
  try {
    return static_cast<AAX_IACFEffectGUI*>(new AAXGui());
  } catch (...) {
    return nullptr;
  }
}

AAXGui::~AAXGui() {
  if (m_parameters) m_parameters->Release();
}

ACFRESULT AAXGui::QueryInterface(const acfUID& iid, void** out) {
  if (!out) return ACF_E_UNEXPECTED;
  *out = nullptr;
  if (iid == IID::EffectGUI || iid == IID::Unknown) {
    *out = static_cast<AAX_IACFEffectGUI*>(this);
    AddRef();
    return ACF_OK;
  }
  return ACF_E_NOINTERFACE;
}

std::uint32_t AAXGui::AddRef() { return ++m_refs; }

std::uint32_t AAXGui::Release() {
  const std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// Can be called again: the earlier parameters object is released first, and a failure leaves
// m_parameters null, which the other methods answer with a null object error.
AAX_Result AAXGui::Initialize(IACFUnknown* controller) {
  try {
    if (m_parameters) m_parameters->Release();
    m_parameters = nullptr;
    if (!controller) return AAX_ERROR_NULL_OBJECT;
    void* p = nullptr;
    if (ACFRESULT r = controller->QueryInterface(IID::EffectParameters, &p)) return r;
    // The query names the older interface, yet the cast is to V2. That holds because
    // EffectsParametersImpl::QueryInterface gives its V2 pointer for either identifier.
    m_parameters = static_cast<AAX_IACFEffectParameters_V2*>(p);
    return AAX_SUCCESS;
  } catch (...) {
    return ACF_E_UNEXPECTED;
  }
}

AAX_Result AAXGui::Uninitialize() {
  // Must come before the release, as closing the editor goes through m_parameters. Without one the
  // call just returns an error, which is ignored here.
  SetViewContainer(nullptr);
  if (m_parameters) m_parameters->Release();
  m_parameters = nullptr;
  return AAX_SUCCESS;
}

AAX_Result AAXGui::NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) {
  if (type != NotificationWindowSize) return AAX_SUCCESS;
  if (!m_parameters) return AAX_ERROR_NULL_OBJECT;
  // Size and data go on unchecked; SetCustomData compares the size with AAX_Point and takes null
  // data as no limit.
  return m_parameters->SetCustomData(EffectsParametersImpl::maximumSizeData, size, data);
}

AAX_Result AAXGui::SetViewContainer(IACFUnknown* container) {
  if (!m_parameters) return AAX_ERROR_NULL_OBJECT;
  // Passes the address of the local pointer, so a null container arrives as valid data holding
  // null, which SetCustomData takes as the request to close the editor.
  return m_parameters->SetCustomData(EffectsParametersImpl::viewContainerData, sizeof container, &container);
}

AAX_Result AAXGui::GetViewSize(AAX_Point* size) const {
  if (!m_parameters) return AAX_ERROR_NULL_OBJECT;
  std::uint32_t written = 0;
  // A null size is refused by GetCustomData, so it needs no check here.
  return m_parameters->GetCustomData(EffectsParametersImpl::viewSizeData, sizeof(AAX_Point), size, &written);
}

} // namespace KVPlug::AAX
