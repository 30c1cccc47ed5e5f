// The AAX and ACF interfaces this wrapper speaks, as our own definitions. The plug-in side
// (the effect parameters, editor and string objects), the identifiers, the result codes, the
// chunk record and the custom data follow the published interface exactly. The host-side
// description, controller, automation, view, transport and MIDI interfaces follow the calls the
// wrapper makes of them: no AAX host runs on Linux, so only our mock hosts implement them, and
// a build for a real AAX host swaps them for the published definitions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVPlug::AAX {

using ACFRESULT = std::int32_t;
using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CBoolean = std::uint8_t;
using AAX_CParamID = const char*;
using AAX_CFieldIndex = std::int32_t;

// Lays down the binary contract between the wrapper and an AAX host: result codes, identifiers,
// plain records and abstract classes. A host finds objects by acfUID through QueryInterface,
// passes parameters by text id and state as chunks, and renders through a plain function that gets
// RenderContext records. The order of virtual functions and of record fields is part of the
// contract, because both sides are compiled apart and share only the layout. Reordering or
// inserting one calls the wrong function or reads the wrong bytes without any compile error, save
// where a static_assert watches.
inline constexpr ACFRESULT ACF_OK = 0;
// The value does not fit a positive int32, so the cast wraps it to -2147483644. ACF failures are
// thus negative, like the AAX error codes below.
inline constexpr ACFRESULT ACF_E_NOINTERFACE = std::int32_t(0x80000004u);
inline constexpr ACFRESULT ACF_E_UNEXPECTED = std::int32_t(0x8000FFFFu);

// The same value as ACF_OK, so a test against 0 works for both families of results.
inline constexpr AAX_Result AAX_SUCCESS = 0;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
inline constexpr AAX_Result AAX_ERROR_INVALID_STRING_CONVERSION = -20002;
inline constexpr AAX_Result AAX_ERROR_INVALID_METER_INDEX = -20003;
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
inline constexpr AAX_Result AAX_ERROR_OLDER_VERSION = -20005;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20007;
inline constexpr AAX_Result AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008;
inline constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_INDEX = -20010;
inline constexpr AAX_Result AAX_ERROR_PLUGIN_BEGIN_STATE = -20026;

// Puts the first character in the top byte whatever the machine's byte order: "AXof" gives
// 0x41586F66. The array reference accepts only a literal of exactly four characters plus its
// terminator, so a wrong length does not compile. The casts to uint8_t keep a character above 0x7F
// from spreading its sign bit over the others.
constexpr AAX_CTypeID fourChars(const char (&s)[5]) noexcept {
  return AAX_CTypeID(std::uint8_t(s[0])) << 24 | AAX_CTypeID(std::uint8_t(s[1])) << 16 |
         AAX_CTypeID(std::uint8_t(s[2])) << 8 | AAX_CTypeID(std::uint8_t(s[3]));
}

// A 16-byte interface or class identifier in its usual text form.
struct acfUID {
  std::uint32_t data1;
  std::uint16_t data2, data3;
  std::uint8_t data4[8];
  // Compares the members one by one, data4 included, which is what a QueryInterface needs to pick
  // an interface.
  friend constexpr bool operator==(const acfUID&, const acfUID&) noexcept = default;
};
// 4 + 2 + 2 + 8 bytes leave no room for padding, so the record can cross the border as 16 raw
// bytes.
static_assert(sizeof(acfUID) == 16);

// Takes the five groups of the text form in order. The last two are stored high byte first, so
// Unknown's 0xC000 and 0x46 become the bytes C0 00 00 00 00 00 00 46. Only the low 48 bits of e
// are used.
constexpr acfUID uid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint64_t e) noexcept {
  return {a, b, c, {std::uint8_t(d >> 8), std::uint8_t(d), std::uint8_t(e >> 40), std::uint8_t(e >> 32),
                    std::uint8_t(e >> 24), std::uint8_t(e >> 16), std::uint8_t(e >> 8), std::uint8_t(e)}};
}

namespace IID {
// The same identifier as COM's IUnknown.
inline constexpr acfUID Unknown = uid(0x00000000, 0x0000, 0x0000, 0xC000, 0x000000000046);
inline constexpr acfUID Definition = uid(0x382B6A96, 0x7FD0, 0x11D6, 0xBCFE, 0x00306542A024);
inline constexpr acfUID CollectionClass = uid(0x89882C2D, 0x77BC, 0x42EF, 0x707B, 0x7981B7BD0CCA);
inline constexpr acfUID Collection = uid(0x96D42C2D, 0xEBBC, 0x41DF, 0xB1AB, 0x9991A2EE0CCA);
inline constexpr acfUID EffectDescriptorClass = uid(0x89872C2D, 0x75BC, 0x423F, 0x401B, 0xF9A1BAAD0CCA);
inline constexpr acfUID EffectDescriptor = uid(0x96D42C2D, 0xEBBC, 0x41EF, 0xD1CB, 0x499442E40FDA);
inline constexpr acfUID ComponentDescriptorClass = uid(0x94872C3D, 0x95BC, 0x413D, 0xD0DB, 0xD9B12AAD0CCA);
inline constexpr acfUID ComponentDescriptor = uid(0x96E42C2D, 0xE2BC, 0x51EF, 0x61C7, 0x48994AEB0CDA);
inline constexpr acfUID PropertyMapClass = uid(0xA587AD3D, 0xD53C, 0x4ADC, 0xD0DD, 0xD9D12DDDDCDA);
inline constexpr acfUID PropertyMap = uid(0x96EE2C2D, 0xEECC, 0x5EFF, 0xE2D7, 0xE849E3E2EEEE);
inline constexpr acfUID PluginDefinition = uid(0x00EEF015, 0x7FD0, 0x11D6, 0x8485, 0x00306542A024);
inline constexpr acfUID EffectParameters = uid(0xF1F47D06, 0x308F, 0x4CC5, 0x9C7C, 0x50A83F8AB813);
inline constexpr acfUID EffectParametersV2 = uid(0x964E333D, 0x334C, 0x533F, 0xC2C7, 0x3834C3C23E3E);
inline constexpr acfUID EffectGUI = uid(0x964E323D, 0x424C, 0x5E1A, 0x2227, 0x282423222E1E);
inline constexpr acfUID Controller = uid(0x9D5E3E3D, 0x52DC, 0x5EFB, 0x2018, 0xDE1DE2E63F4E);
inline constexpr acfUID AutomationDelegate = uid(0x9D5E3D3D, 0x42DC, 0x5EFA, 0x2217, 0xEEE2E8E53E2E);
inline constexpr acfUID HostInformation = uid(0x4C59AA0E, 0xD7C0, 0x4205, 0x8B6C, 0x32468D42D202);
inline constexpr acfUID ViewContainer = uid(0x22DA0BBC, 0xD550, 0x4D5E, 0x8CC6, 0x734483B8837F);
} // namespace IID

// The base of the reference-counted interfaces. Its three functions take the first slots of every
// derived table, so a pointer to any such interface can be used for them without knowing the rest.
class IACFUnknown {
public:
  // By the COM rule, a successful call hands out a reference that the caller gives back with
  // Release; the interface asked for decides which type the void pointer must be cast to.
  virtual ACFRESULT QueryInterface(const acfUID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

protected:
  // Protected and not virtual: code holding an interface cannot delete it and must call Release. A
  // virtual destructor would also add entries to the function table and shift those of the derived
  // interfaces.
  ~IACFUnknown() = default;
};

// ---- Published plug-in side records and interfaces

struct AAX_Point {
  // The vertical part comes first, so a braced initializer reads {height, width}, the reverse of
  // the usual width and height order.
  float vert;
  float horz;
};
static_assert(sizeof(AAX_Point) == 8);

// A header of fixed size followed directly by the state's bytes, all in one block of memory. The
// holder of the block has to allocate it for the actual data, not for the declared array of one.
struct AAX_SPlugInChunk {
  std::int32_t fSize;
  std::int32_t fVersion;
  AAX_CTypeID fManufacturerID;
  AAX_CTypeID fProductID;
  AAX_CTypeID fPlugInID;
  AAX_CTypeID fChunkID;
  unsigned char fName[32];
  // Take sizes from the offset of this member: 100 data bytes need 56 + 100 = 156 bytes. sizeof of
  // the record is 60, since one byte of fData and three of padding are counted in.
  char fData[1];  // fSize bytes in truth
};
// Stops the build if a change of type or packing moves the name or the data away from their
// places.
static_assert(offsetof(AAX_SPlugInChunk, fName) == 24 && offsetof(AAX_SPlugInChunk, fData) == 56);

// Text crosses between the modules through virtual calls, so neither side depends on the other's
// std::string layout or allocator. Unlike in IACFUnknown, the virtual destructor belongs to the
// table here and comes before Length; it must stay first.
class AAX_IString {
public:
  virtual ~AAX_IString() = default;
  virtual std::uint32_t Length() const = 0;
  virtual std::uint32_t MaxLength() const = 0;
  // The pointer belongs to the string object; copy the text if it has to outlive the object or its
  // next change.
  virtual const char* Get() const = 0;
  virtual void Set(const char* text) = 0;
  virtual AAX_IString& operator=(const AAX_IString& other) = 0;
  virtual AAX_IString& operator=(const char* text) = 0;
};

struct AAX_CMidiPacket {
  std::uint32_t mTimestamp;
  // The number of bytes in mData that count, so at most 4; a note-on or note-off uses 3.
  std::uint32_t mLength;
  std::uint8_t mData[4];
  AAX_CBoolean mIsImmediate;
};
// The members take 13 bytes and alignment pads them to 16, the step from one packet to the next in
// a stream's buffer.
static_assert(sizeof(AAX_CMidiPacket) == 16);

struct AAX_CMidiStream {
  std::uint32_t mBufferSize;
  AAX_CMidiPacket* mBuffer;
};

// ---- Host side, as the wrapper calls it

class AAX_IACFDefinition : public IACFUnknown {
public:
  // classId chooses what is made, interfaceId the interface through which out receives it; the
  // cast of the result has to match the second.
  virtual ACFRESULT CreateComponent(const acfUID& classId, const acfUID& interfaceId, void** out) = 0;
};

class AAX_IACFPropertyMap : public IACFUnknown {
public:
  // The value is signed while AAX_CTypeID is not. Codes made of four ASCII characters stay below
  // 0x80000000 and so pass through unchanged.
  virtual AAX_Result AddProperty(std::int32_t property, std::int32_t value) = 0;
};

class AAX_IACFComponentDescriptor : public IACFUnknown {
public:
  // The field index here, as in the calls below, is a position in RenderContext: index 1 for the
  // outputs, index 5 for the block length. Both places have to change together, or the render
  // callback reads one pointer as another.
  virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddClock(AAX_CFieldIndex field) = 0;
  // size is that of the memory behind the field. For field 6 that is one pointer, which
  // ResetFieldData then fills.
  virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, std::int32_t size, std::uint32_t options) = 0;
  virtual AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, std::uint32_t stemFormat, const char* name) = 0;
  virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, std::int32_t nodeType, const char* name,
                                 std::uint32_t channelMask) = 0;
  // The callback goes in as an untyped pointer, so the compiler cannot check it against
  // RenderProc; a change of that signature has to be made by hand on both sides.
  virtual AAX_Result AddProcessProc_Native(void* renderProc, IACFUnknown* properties) = 0;
};

class AAX_IACFEffectDescriptor : public IACFUnknown {
public:
  virtual AAX_Result AddComponent(IACFUnknown* component) = 0;
  virtual AAX_Result AddName(const char* name) = 0;
  virtual AAX_Result AddCategory(std::uint32_t category) = 0;
  // procId tells the creation functions apart: 0 makes the effect parameters object, 1 the editor.
  // The proc is untyped here too and is called as a CreateProc.
  virtual AAX_Result AddProcPtr(void* proc, std::int32_t procId) = 0;
};

class AAX_IACFCollection : public IACFUnknown {
public:
  virtual AAX_Result AddEffect(const char* effectId, IACFUnknown* effect) = 0;
  virtual AAX_Result SetManufacturerName(const char* name) = 0;
  virtual AAX_Result AddPackageName(const char* name) = 0;
  virtual AAX_Result SetPackageVersion(std::uint32_t version) = 0;
};

class AAX_IACFController : public IACFUnknown {
public:
  // The getters return a result code and write the value through the pointer, so the value counts
  // only when the code is AAX_SUCCESS.
  virtual AAX_Result GetSampleRate(float* rate) const = 0;
  virtual AAX_Result GetInputStemFormat(std::uint32_t* format) const = 0;
  virtual AAX_Result GetOutputStemFormat(std::uint32_t* format) const = 0;
};

class AAX_IACFHostInformation : public IACFUnknown {
public:
  virtual AAX_Result GetHostName(AAX_IString* name) const = 0;
};

class AAX_IACFAutomationDelegate : public IACFUnknown {
public:
  virtual AAX_Result RegisterParameter(AAX_CParamID id) = 0;
  // Asks for a change by text id, while the plug-in's core counts its parameters by integer index;
  // the effect parameters object stands between the two.
  virtual AAX_Result PostSetValueRequest(AAX_CParamID id, double value) const = 0;
  virtual AAX_Result PostTouchRequest(AAX_CParamID id) = 0;
  virtual AAX_Result PostReleaseRequest(AAX_CParamID id) = 0;
};

class AAX_IACFViewContainer : public IACFUnknown {
public:
  // What GetPtr returns depends on this type, so check GetType before casting the pointer to a
  // native window or view.
  enum Type : std::int32_t { NullType = 0, HWND = 1, NSView = 2, X11 = 3 };
  virtual std::int32_t GetType() = 0;
  virtual void* GetPtr() = 0;
  virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
};

class AAX_ITransport {
public:
  virtual AAX_Result IsTransportPlaying(bool* playing) const = 0;
  // Counted in samples, whereas the loop and tick positions below are in ticks; converting between
  // them needs the tempo and the sample rate.
  virtual AAX_Result GetCurrentNativeSampleLocation(std::int64_t* sample) const = 0;
  virtual AAX_Result GetCurrentLoopPosition(bool* looping, std::int64_t* startTick, std::int64_t* endTick) const = 0;
  virtual AAX_Result GetCurrentTempo(double* bpm) const = 0;
  virtual AAX_Result GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) const = 0;
  virtual AAX_Result GetCurrentTickPosition(std::int64_t* tick) const = 0;

protected:
  // Transport and MIDI nodes carry no reference count. The wrapper only borrows them from the
  // context and can neither release nor delete them.
  ~AAX_ITransport() = default;
};

class AAX_IMIDINode {
public:
  // Hands out a pointer to the node's own stream record, not a copy, so the packets stay the
  // node's property.
  virtual AAX_CMidiStream* GetNodeBuffer() = 0;
  virtual AAX_ITransport* GetTransport() = 0;
  virtual AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) = 0;

protected:
  ~AAX_IMIDINode() = default;
};

// The render context: one pointer per field index the component declares.
struct RenderContext {
  // An array with one sample pointer per channel, as is outputs. The members are all pointers, so
  // field n is simply the nth slot; a member of another size would break that.
  float** inputs;           // field 0
  float** outputs;          // field 1
  void* clock;              // field 2, not read
  AAX_IMIDINode* midiIn;    // field 3, instruments only
  AAX_IMIDINode* transport; // field 4
  // A pointer to the length, not the length itself: read it through the pointer for every block,
  // as the host may change the number behind it.
  std::int32_t* bufferLength;  // field 5
  void* privateData;        // field 6: the instance's parameter object, written by ResetFieldData
};

using RenderProc = void (*)(RenderContext* const instancesBegin[], const void* instancesEnd);
using CreateProc = IACFUnknown* (*)();

// ---- The plug-in's objects

class AAX_IACFEffectParameters_V2 : public IACFUnknown {
public:
  // Comes before parameter, chunk or render use of the object; Uninitialize is its counterpart and
  // comes before the last Release.
  virtual AAX_Result Initialize(IACFUnknown* controller) = 0;
  virtual AAX_Result Uninitialize() = 0;
  virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) = 0;
  virtual AAX_Result GetNumberOfParameters(std::int32_t* count) const = 0;
  virtual AAX_Result GetMasterBypassParameter(AAX_IString* id) const = 0;
  virtual AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const = 0;
  virtual AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, std::int32_t* steps) const = 0;
  virtual AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) const = 0;
  virtual AAX_Result GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, std::int32_t length) const = 0;
  virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const = 0;
  virtual AAX_Result SetParameterDefaultNormalizedValue(AAX_CParamID id, double value) = 0;
  virtual AAX_Result GetParameterType(AAX_CParamID id, std::int32_t* type) const = 0;
  virtual AAX_Result GetParameterOrientation(AAX_CParamID id, std::int32_t* orientation) const = 0;
  virtual AAX_Result GetParameter(AAX_CParamID id, void** parameter) = 0;
  // Together with GetParameterIDFromIndex this links the two ways to name a parameter. Nearly all
  // other parameter calls take the text id.
  virtual AAX_Result GetParameterIndex(AAX_CParamID id, std::int32_t* index) const = 0;
  virtual AAX_Result GetParameterIDFromIndex(std::int32_t index, AAX_IString* id) const = 0;
  virtual AAX_Result GetParameterValueInfo(AAX_CParamID id, std::int32_t selector, std::int32_t* value) const = 0;
  virtual AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) const = 0;
  virtual AAX_Result GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text,
                                                 std::int32_t maxLength) const = 0;
  virtual AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, std::int32_t maxLength) const = 0;
  virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const = 0;
  virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value) = 0;
  virtual AAX_Result SetParameterNormalizedRelative(AAX_CParamID id, double delta) = 0;
  virtual AAX_Result TouchParameter(AAX_CParamID id) = 0;
  virtual AAX_Result ReleaseParameter(AAX_CParamID id) = 0;
  virtual AAX_Result UpdateParameterTouch(AAX_CParamID id, AAX_CBoolean touched) = 0;
  virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, std::int32_t source) = 0;
  virtual AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) = 0;
  virtual AAX_Result GenerateCoefficients() = 0;
  // Const although it writes: the bytes go to the field memory passed in, not into the object.
  // Called for field 6 before the first render, since the render callback finds its instance only
  // through that memory.
  virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const = 0;
  virtual AAX_Result GetNumberOfChunks(std::int32_t* count) const = 0;
  virtual AAX_Result GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const = 0;
  // Needed before GetChunk, because the caller provides the memory and the record itself does not
  // tell how long its data will be.
  virtual AAX_Result GetChunkSize(AAX_CTypeID id, std::uint32_t* size) const = 0;
  virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const = 0;
  virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) = 0;
  virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* equal) const = 0;
  virtual AAX_Result GetNumberOfChanges(std::int32_t* changes) const = 0;
  virtual AAX_Result TimerWakeup() = 0;
  virtual AAX_Result GetCurveData(AAX_CTypeID curve, const float* values, std::uint32_t count, float* out) const = 0;
  // size is the room at data and written the number of bytes put there, so the caller can tell a
  // short answer from a full one.
  virtual AAX_Result GetCustomData(AAX_CTypeID id, std::uint32_t size, void* data, std::uint32_t* written) const = 0;
  virtual AAX_Result SetCustomData(AAX_CTypeID id, std::uint32_t size, const void* data) = 0;
  virtual AAX_Result DoMIDITransfers() = 0;
  virtual AAX_Result RenderAudio_Hybrid(void* info) = 0;
  virtual AAX_Result UpdateMIDINodes(AAX_CFieldIndex field, AAX_CMidiPacket& packet) = 0;
  virtual AAX_Result UpdateControlMIDINodes(AAX_CTypeID node, AAX_CMidiPacket& packet) = 0;
};

// The editor object is created apart from the parameters object and counted on its own. Its
// Initialize gets the controller too, which is its way to the rest of the instance.
class AAX_IACFEffectGUI : public IACFUnknown {
public:
  virtual AAX_Result Initialize(IACFUnknown* controller) = 0;
  virtual AAX_Result Uninitialize() = 0;
  virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) = 0;
  virtual AAX_Result SetViewContainer(IACFUnknown* container) = 0;
  virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
  virtual AAX_Result Draw(const void* rect) = 0;
  virtual AAX_Result TimerWakeup() = 0;
  virtual AAX_Result ParameterUpdated(AAX_CParamID id) = 0;
  virtual AAX_Result GetCustomLabel(AAX_CParamID id, AAX_IString* label) const = 0;
  virtual AAX_Result SetControlHighlightInfo(AAX_CParamID id, AAX_CBoolean highlighted, std::int32_t color) = 0;
};

// Property numbers, categories, MIDI node types and notifications the wrapper uses.
enum : std::int32_t {
  // The fixed underlying type lets these names go to AddProperty without a cast. The numbers are
  // what the host matches on, so they must not be renumbered.
  PropertyManufacturerID = 11,
  PropertyProductID = 12,
  PropertyPlugInID_Native = 13,
  PropertyInputStemFormat = 51,
  PropertyOutputStemFormat = 52,
  PropertyCanBypass = 60,
  PropertyUsesClientGUI = 304,
  PropertyRequiresChunkCall = 308,
};
inline constexpr std::uint32_t CategorySWGenerators = 2048;
// The values for AddMIDINode's nodeType: the first for the instrument's input in field 3, the
// second for the node in field 4 that only supplies the transport.
enum : std::int32_t { MIDINodeLocalInput = 0, MIDINodeTransport = 3 };
// These codes arrive as the type argument of NotificationReceived, and what data points to depends
// on them.
inline constexpr AAX_CTypeID NotificationOffline = fourChars("AXof");
inline constexpr AAX_CTypeID NotificationOnline = fourChars("AXox");
inline constexpr AAX_CTypeID NotificationWindowSize = fourChars("AXws");

} // namespace KVPlug::AAX
