// The AAX plug-in objects: the effect parameters object, one per instance, which owns the
// plug-in through its dispatcher, answers the host's parameter, chunk and custom-data calls and
// renders; the editor object that relays its view to it; and the string object handed to hosts.
#pragma once

#include <kvplug/aax/abi.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/instrument.h>
#include <kvplug/param/parameter.h>

#include <atomic>
#include <string>
#include <vector>

namespace KVPlug::AAX {

// The description of every plug-in of the 'AAX' descriptor list, for ACFRegisterPlugin.
ACFRESULT registerPlugins(IACFUnknown* host, void** result) noexcept;

// The render callback registered with every component.
void renderInstances(RenderContext* const instancesBegin[], const void* instancesEnd) noexcept;

// Declares the three objects through which a host meets a plug-in. The effect parameters object
// takes host calls on one side and, as the plug-in's dispatcher, edits, resize requests and
// outgoing MIDI on the other. The editor object holds no plug-in of its own and reaches the
// instance only through the parameters interface, with custom-data codes known to both. Text goes
// back to the host through the string object. The two counted objects start without a reference
// and have private destructors, so their lives end through Release.
class AAX_String final : public AAX_IString {
public:
  AAX_String() = default;
  explicit AAX_String(std::string text) : m_text(std::move(text)) {}
  std::uint32_t Length() const override { return std::uint32_t(m_text.size()); }
  // A nominal limit, since the text grows as needed; it says that no caller has to shorten
  // anything.
  std::uint32_t MaxLength() const override { return 0xFFFFFFFEu; }
  const char* Get() const override { return m_text.c_str(); }
  // Null becomes the empty text, as assigning a null pointer to a std::string is undefined. A
  // pointer from an earlier Get must not be used after this call.
  void Set(const char* text) override { m_text = text ? text : ""; }
  AAX_IString& operator=(const AAX_IString& other) override {
    // Reads through the interface and not through m_text, so a string object implemented by the
    // host can be assigned as well.
    Set(other.Get());
    return *this;
  }
  AAX_IString& operator=(const char* text) override {
    Set(text);
    return *this;
  }

private:
  std::string m_text;
};

// The two bases lie at different addresses within the object. A pointer that travels as void*, as
// in QueryInterface or the private field, must be cast back to exactly the type it was made from,
// or calls land in the wrong table.
class EffectsParametersImpl final : public AAX_IACFEffectParameters_V2, public AudioPlugin::Dispatcher {
public:
  // Names the plug-in's state chunk; changing it would cut off state already saved under it. The
  // three codes below are keys for GetCustomData and SetCustomData instead, and the editor has to
  // use the same ones.
  static constexpr AAX_CTypeID chunkId = fourChars("KVPL");
  static constexpr AAX_CTypeID viewSizeData = fourChars("KVVS");
  static constexpr AAX_CTypeID viewContainerData = fourChars("KVPV");
  static constexpr AAX_CTypeID maximumSizeData = fourChars("KVVM");
  // A block no longer than this renders in one piece; longer ones in pieces of it.
  static constexpr int defaultMaxBlock = 1024;

  // The creation function registered as procedure 0.
  static IACFUnknown* create();

  explicit EffectsParametersImpl(KVLib::Ref<AudioPlugin> plugin);

  // IACFUnknown
  ACFRESULT QueryInterface(const acfUID& iid, void** out) override;
  // Starts from a count of zero, so the first call here, or a successful QueryInterface, is what
  // gives a new object its first owner.
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // AAX_IACFEffectParameters_V2
  AAX_Result Initialize(IACFUnknown* controller) override;
  AAX_Result Uninitialize() override;
  AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) override;
  // The bypass parameter is the wrapper's addition and not one of the plug-in's handlers, so keep
  // the host's count apart from handlerCount().
  AAX_Result GetNumberOfParameters(std::int32_t* count) const override;
  AAX_Result GetMasterBypassParameter(AAX_IString* id) const override;
  AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const override;
  AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, std::int32_t* steps) const override;
  AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) const override;
  AAX_Result GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, std::int32_t length) const override;
  AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const override;
  AAX_Result SetParameterDefaultNormalizedValue(AAX_CParamID id, double value) override;
  AAX_Result GetParameterType(AAX_CParamID id, std::int32_t* type) const override;
  AAX_Result GetParameterOrientation(AAX_CParamID id, std::int32_t* orientation) const override;
  AAX_Result GetParameter(AAX_CParamID id, void** parameter) override;
  AAX_Result GetParameterIndex(AAX_CParamID id, std::int32_t* index) const override;
  AAX_Result GetParameterIDFromIndex(std::int32_t index, AAX_IString* id) const override;
  AAX_Result GetParameterValueInfo(AAX_CParamID id, std::int32_t selector, std::int32_t* value) const override;
  AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) const override;
  AAX_Result GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text,
                                         std::int32_t maxLength) const override;
  AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, std::int32_t maxLength) const override;
  AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const override;
  AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value) override;
  AAX_Result SetParameterNormalizedRelative(AAX_CParamID id, double delta) override;
  AAX_Result TouchParameter(AAX_CParamID id) override;
  AAX_Result ReleaseParameter(AAX_CParamID id) override;
  AAX_Result UpdateParameterTouch(AAX_CParamID id, AAX_CBoolean touched) override;
  AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, std::int32_t source) override;
  AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) override;
  AAX_Result GenerateCoefficients() override;
  // What it writes for field 6 must stay valid as long as the host may render, because the render
  // callback has nothing else to find the instance by.
  AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const override;
  AAX_Result GetNumberOfChunks(std::int32_t* count) const override;
  AAX_Result GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const override;
  AAX_Result GetChunkSize(AAX_CTypeID id, std::uint32_t* size) const override;
  AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const override;
  AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) override;
  AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* equal) const override;
  AAX_Result GetNumberOfChanges(std::int32_t* changes) const override;
  AAX_Result TimerWakeup() override;
  AAX_Result GetCurveData(AAX_CTypeID curve, const float* values, std::uint32_t count, float* out) const override;
  AAX_Result GetCustomData(AAX_CTypeID id, std::uint32_t size, void* data, std::uint32_t* written) const override;
  AAX_Result SetCustomData(AAX_CTypeID id, std::uint32_t size, const void* data) override;
  AAX_Result DoMIDITransfers() override;
  AAX_Result RenderAudio_Hybrid(void* info) override;
  AAX_Result UpdateMIDINodes(AAX_CFieldIndex field, AAX_CMidiPacket& packet) override;
  AAX_Result UpdateControlMIDINodes(AAX_CTypeID node, AAX_CMidiPacket& packet) override;

  // AudioPlugin::Dispatcher
  void beginEdit(int index) override;
  void endEdit(int index) override;
  // The core names a parameter by index and the automation delegate by text id, so an edit has to
  // be translated on its way to the host. The value is normalized on both sides.
  void performEdit(int index, double normalized) override;
  void parameterUpdated(int index) override;
  bool resizeEditor(int width, int height) override;
  // Both arguments are input and output: the caller passes the wanted size and reads the permitted
  // one back from the same variables.
  bool constrainEditorSize(int& width, int& height) override;
  void programListChanged() override;
  void unitProgramChanged(int unit) override;
  void unitProgramListChanged(int) override {}
  std::string hostName() override;
  void sendMidi(const MidiEvent* events, int count) override;

  // Called from the render callback; being noexcept, an exception that got out of here would end
  // the process instead of reaching the host.
  void render(RenderContext& context) noexcept;
  bool bypassed() const noexcept { return m_bypass; }

private:
  // Private, so the object can be neither put on the stack nor deleted from outside while the host
  // still holds references.
  ~EffectsParametersImpl() override;
  // The host parameter index of an identifier, handlerCount() for the bypass parameter;
  // -1 for an identifier that names none.
  int indexOf(AAX_CParamID id) const noexcept;
  // Doubles as the index of the bypass parameter: with 10 handlers, 0 to 9 are the plug-in's own
  // and 10 is bypass. Compare an index with it before using the index on the core.
  int handlerCount() const noexcept;
  bool supportsChunks() const noexcept;
  void releaseHost() noexcept;
  // Runs f and answers with a result code. As the function is noexcept, anything f throws must be
  // turned into a code inside it. It is const so that the const getters can use it too.
  template <typename F>
  AAX_Result guarded(F&& f) const noexcept;

  std::atomic<std::uint32_t> m_refs{0};
  bool m_bypass = false;
  bool m_hasBypassParameter = false;
  // Owns the id texts. A c_str() taken from here holds only while the vector and its strings stay
  // unchanged.
  std::vector<std::string> m_ids;
  // Mutable, so that const members such as the chunk getters can fill it.
  mutable std::vector<std::uint8_t> m_chunk;
  std::int32_t m_changes = 0;
  // This and the next two are bare pointers to counted host objects. No destructor gives their
  // references back by itself; each one taken needs its own Release.
  AAX_IACFController* m_controller = nullptr;
  AAX_IACFAutomationDelegate* m_automation = nullptr;
  AAX_IACFViewContainer* m_viewContainer = nullptr;
  AAX_Point m_maximumSize{0, 0};
  // Tells whether m_maximumSize has been set, since its initial {0, 0} could otherwise be read as
  // a limit of zero.
  bool m_maximumValid = false;
  // Borrowed from the caller of render and never owned, so it must not be used once that call is
  // over.
  RenderContext* m_context = nullptr;
};

// A thin go-between for the host's view. Calls it has no use for get a fixed answer in the class
// itself, so the host sees a complete interface.
class AAXGui final : public AAX_IACFEffectGUI {
public:
  // The creation function registered as procedure 1.
  static IACFUnknown* create();

  ACFRESULT QueryInterface(const acfUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  AAX_Result Initialize(IACFUnknown* controller) override;
  AAX_Result Uninitialize() override;
  AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) override;
  AAX_Result SetViewContainer(IACFUnknown* container) override;
  AAX_Result GetViewSize(AAX_Point* size) const override;
  AAX_Result Draw(const void*) override { return AAX_ERROR_UNIMPLEMENTED; }
  AAX_Result TimerWakeup() override { return AAX_SUCCESS; }
  AAX_Result ParameterUpdated(AAX_CParamID) override { return AAX_SUCCESS; }
  // Writes no label and reports an error, so the caller must not read the string afterwards.
  AAX_Result GetCustomLabel(AAX_CParamID, AAX_IString*) const override { return AAX_ERROR_NULL_OBJECT; }
  AAX_Result SetControlHighlightInfo(AAX_CParamID, AAX_CBoolean, std::int32_t) override { return AAX_SUCCESS; }

private:
  ~AAXGui();
  std::atomic<std::uint32_t> m_refs{0};
  // Typed as the interface and not as EffectsParametersImpl, so the editor depends only on calls
  // that any such object offers.
  AAX_IACFEffectParameters_V2* m_parameters = nullptr;
};

} // namespace KVPlug::AAX
