// Our own definitions of the VST3 binary interface, as far as this wrapper and its test host use
// it: result codes, interface ids, the interfaces in their published vtable order and the
// records they pass, for 64-bit Linux (no COM: ids are written most significant byte first,
// result codes are the small integers, strings are UTF-16). Layouts are checked below.
// No interface has a virtual destructor: it would add slots the host does not expect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVPlug::VST3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16[128];
using FIDString = const char*;
using CString = const char*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using KnobMode = int32;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using FileDescriptor = int;
using TimerInterval = uint64;

// Success is 0, so a result must be compared and not used as a truth value: `if (result)` is taken
// on failure. kResultOk and kResultTrue are the same number, and kResultFalse is a plain no.
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// An id from its four words as the published headers write them: each word most significant
// byte first (the non-COM layout).
struct Uid {
  char bytes[16];
  // Each cast to char keeps the low eight bits of the shifted word. For FUnknown's id below, the
  // third word 0xC0000000 puts 0xC0 into bytes[8], and the last word 0x00000046 puts 0x46 into
  // bytes[15].
  constexpr Uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept
      : bytes{char(l1 >> 24), char(l1 >> 16), char(l1 >> 8), char(l1), char(l2 >> 24), char(l2 >> 16),
              char(l2 >> 8),  char(l2),       char(l3 >> 24), char(l3 >> 16), char(l3 >> 8), char(l3),
              char(l4 >> 24), char(l4 >> 16), char(l4 >> 8),  char(l4)} {}
};
// Takes plain pointers because a TUID parameter is one by the time it arrives. Both must point to
// 16 readable bytes; an id may hold zero bytes, so string comparison won't do.
bool uidEqual(const char* a, const char* b) noexcept;

// Its three methods fill the first three slots of each interface below. A successful
// queryInterface hands over a reference that the caller must release, and an object normally goes
// away in its last release, never by delete through an interface pointer.
class FUnknown {
public:
  // Static, so it takes no room in the object and the size stays one vtable pointer.
  static constexpr Uid iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

// --- base ---

struct PFactoryInfo {
  enum { kUnicode = 1 << 4 };
  // Fixed arrays: text has to be cut to fit, with room for the closing zero.
  char vendor[64];
  char url[256];
  char email[128];
  int32 flags;
};

struct PClassInfo {
  enum { kManyInstances = 0x7FFFFFFF };
  // The 16 raw bytes of the class id, neither text nor zero-terminated.
  char cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
};

// Starts with the same fields as PClassInfo at the same offsets and adds the rest behind them.
struct PClassInfo2 {
  char cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
  uint32 classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};

// Only name, vendor and the two versions are UTF-16; category and subCategories stay 8-bit. The
// wider name moves classFlags from 116 to 52 + 64 * 2 = 180.
struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char category[32];
  char16 name[64];
  uint32 classFlags;
  char subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// initialize comes before other use of the object and terminate ends it, while the references are
// still held. Parent names the direct base, here and below, so an id lookup can walk up the chain.
class IPluginBase : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both ids are declared as strings but carry 16 raw bytes, as in Uid::bytes. Code that reads
  // them up to a zero byte would stop too early or run past the end.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
  using Parent = IPluginFactory;
  static constexpr Uid iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

// Each factory version appends its slots to the one before, so one IPluginFactory3 pointer also
// serves callers that asked for either older id. Moving a method would break them.
class IPluginFactory3 : public IPluginFactory2 {
public:
  using Parent = IPluginFactory2;
  static constexpr Uid iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IBStream : public FUnknown {
public:
  using Parent = FUnknown;
  enum { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  static constexpr Uid iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
  // A stream may deliver fewer bytes than asked for, so numBytesRead has to be looked at and not
  // just the result.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

// --- host application, handlers ---

class IHostApplication : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
  // The array parameter is really a pointer, so sizeof won't give its length: the writer has to
  // keep to 128 units, the closing zero among them.
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// Bits to be joined in one restartComponent call: kIoChanged | kLatencyChanged is 2 + 8 = 10.
enum RestartFlags : int32 { kReloadComponent = 1 << 0, kIoChanged = 1 << 1, kParamValuesChanged = 1 << 2,
                            kLatencyChanged = 1 << 3, kParamTitlesChanged = 1 << 4 };

// An edit by the user is one beginEdit, some performEdit calls and one endEdit with the same id,
// which lets the host record it as one gesture. Values are normalized to 0..1.
class IComponentHandler : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

// Not derived from IComponentHandler: it is asked for with queryInterface, and a host may not have
// it.
class IUnitHandler : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56};
  virtual tresult notifyUnitSelection(UnitID unitId) = 0;
  virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;
};

// --- component ---

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// The interfaces take plain int32 for these, so the compiler won't notice a media type and a
// direction given in the wrong order.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };

// Three int32 fields and then 128 UTF-16 units put busType at 12 + 256 = 268.
struct BusInfo {
  enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// Buses are counted separately for each pair of media type and direction, and an index is only
// meaningful within its pair. The audio calls are in IAudioProcessor, reached through
// queryInterface.
class IComponent : public IPluginBase {
public:
  using Parent = IPluginBase;
  static constexpr Uid iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
  // An output despite its type: the callee writes 16 bytes through it.
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

// --- processing ---

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// maxSamplesPerBlock is the upper limit for numSamples in the process calls that follow, so
// buffers can be sized from it ahead of time. Four bytes of padding put sampleRate at 16.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  double sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, the first channel lowest: both channels of a stereo bus silent is 3.
  uint64 silenceFlags;
  // The block's symbolicSampleSize tells which member holds; both are arrays of numChannels
  // pointers.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // The low bits are transport states; those from kSystemTimeValid on tell which fields below are
  // filled in. A field whose bit is clear must not be read. Playing with a known tempo is 2 + 1024
  // = 1026.
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18,
  };
  uint32 state;
  // This and projectTimeSamples have no valid bit, as they are filled in whenever there is a
  // context.
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  // Both numbers hang on the one bit kTimeSigValid.
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// velocity runs from 0 to 1 and not to 127. A noteId of -1 means the host gave none, and the note
// is then known by channel and pitch.
struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

// The order differs from NoteOnEvent: velocity follows pitch directly and tuning comes last. A
// positional initializer written for one record puts values in the wrong fields of the other.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // Not owned by the event: copying the event copies the pointer and not the data.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

// Carries neither channel nor pitch, so the receiver can find the note only by the noteId it kept
// from the note-on.
struct NoteExpressionValueEvent {
  uint32 typeId;
  int32 noteId;
  double value;
};

struct NoteExpressionTextEvent {
  uint32 typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

enum NoteExpressionTypeIDs : uint32 { kVolumeTypeID = 0, kPanTypeID = 1, kTuningTypeID = 2, kVibratoTypeID = 3,
                                      kExpressionTypeID = 4, kBrightnessTypeID = 5 };
// Continues after the MIDI controllers 0 to 127. kCountCtrlNumber is the count and not a
// controller, so loops run while below 130.
enum ControllerNumbers : int16 { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

// `type` tells which union member holds, and reading another is wrong. The chord, scale and
// integer expression types have no member here, so a reader has to pass over them.
struct Event {
  enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    kNoteExpressionIntValueEvent = 8,
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 busIndex;
  // Counted in samples from the start of the current block.
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

// getEvent fills in the caller's record, and valid indices run from 0 to getEventCount() - 1.
class IEventList : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
  virtual int32 getEventCount() = 0;
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
};

// The changes of one parameter within one block, in order of sampleOffset. The last point is the
// value the parameter is left with.
class IParamValueQueue : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
  virtual int32 getParameterCount() = 0;
  // The index is a position in this block's list and not a ParamID; the queue itself tells its
  // parameter.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

// The pointers for events, parameter changes and context may be null, so each needs a check before
// use. numSamples can be 0 when a host only wants to pass on parameter changes.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// setupProcessing belongs to the inactive state; IComponent::setActive(true), setProcessing(true)
// and the process calls follow. process runs on the audio thread, where blocking or allocating
// risks dropouts.
class IAudioProcessor : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
  // Each arrangement has one bit per speaker, so the number of set bits is the bus's channel
  // count: 0x3 is two channels.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                     int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  // Yes is kResultTrue, which is 0, so the answer can't be tested like a bool.
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
  // The mask has bits of its own; those of ProcessContext::StatesAndFlags don't fit here.
  virtual uint32 getProcessContextRequirements() = 0;
};

// --- edit controller ---

struct ParameterInfo {
  enum ParameterFlags : int32 { kNoFlags = 0, kCanAutomate = 1 << 0, kIsReadOnly = 1 << 1, kIsWrapAround = 1 << 2,
                                kIsList = 1 << 3, kIsHidden = 1 << 4, kIsProgramChange = 1 << 15,
                                kIsBypass = 1 << 16 };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // The number of steps and not of values: 0 is continuous, 1 a switch, and 4 gives five values at
  // 0, 0.25, 0.5, 0.75 and 1.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

// Declared ahead because createView returns a pointer to it.
class IPlugView;

// setState and getState have the same signatures as in IComponent. A class deriving from both gets
// one override that serves both, and can't tell which interface the call came through.
class IEditController : public IPluginBase {
public:
  using Parent = IPluginBase;
  static constexpr Uid iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
  // Receives the state written by the component, so the controller can bring its values in line;
  // its own data goes through setState.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  // Normalized values are 0..1 and plain ones are in the parameter's own unit. This and the next
  // method should undo each other, or values drift when converted back and forth.
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller gets a reference of its own and releases it; null means there is no view.
  virtual IPlugView* createView(FIDString name) = 0;
};

enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

// Derives from FUnknown and not from IEditController, so it has a separate vtable pointer and is
// found only by its id.
class IEditController2 : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
  virtual tresult setKnobMode(KnobMode mode) = 0;
  // With onlyCheck set, the call just answers whether there is help and opens nothing.
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

// The counterpart of beginEdit and endEdit in IComponentHandler: here the host tells the plug-in
// that it is moving a parameter.
class IEditControllerHostEditing : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E};
  virtual tresult beginEditFromHost(ParamID paramID) = 0;
  virtual tresult endEditFromHost(ParamID paramID) = 0;
};

// Controllers don't arrive as input events in VST3; the host asks here for a parameter and sends
// changes to it. With 16 channels and 130 controllers it may ask 2080 times per bus, so the answer
// should be cheap.
class IMidiMapping : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                              ParamID& id) = 0;
};

// --- units ---

struct UnitInfo {
  UnitID id;
  // Units form a tree by these ids: the root has id 0 and parent -1.
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// Two kinds of number are in use: getUnitInfo and getProgramListInfo take a position in the list,
// while the other calls take the ids found in those records. They may differ, so one can't stand
// in for the other.
class IUnitInfo : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                 String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
  // The first number is a program list's id or a unit's id, depending on what the data is for.
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

// --- view ---

struct ViewRect {
  // right and bottom are edges and not sizes: the width is right - left and the height bottom -
  // top.
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// Compare by content: the host's string is at another address, so comparing pointers would fail.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

enum KeyModifier : int16 { kShiftKey = 1 << 0, kAlternateKey = 1 << 1, kCommandKey = 1 << 2, kControlKey = 1 << 3 };

// Views and frames refer to each other, so one of them has to be declared ahead.
class IPlugFrame;

// The host sets the frame and asks for the size before attached, and calls removed before it
// releases the view. The handlers and windows made in attached have to be gone when removed
// returns.
class IPlugView : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // For X11 the pointer's value is itself the window id; it must be cast back to a number and
  // never followed.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  // Changes the proposed rectangle in place to the nearest size the view accepts.
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
  // A request to the host, which answers by calling the view's onSize, possibly before this
  // returns. An onSize that asks again without checking for a change could loop.
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
  virtual tresult setContentScaleFactor(float factor) = 0;
};

namespace Linux {

class IEventHandler : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
  virtual void onTimer() = 0;
};

// Linux has no event loop common to the process, so the host lends its own. The view gets this
// interface from its frame with queryInterface, and has to unregister each handler before
// destroying it, or the host would call into a dead object.
class IRunLoop : public FUnknown {
public:
  using Parent = FUnknown;
  static constexpr Uid iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // The interval is 64-bit and in milliseconds, so about 60 calls a second is 16.
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

} // namespace Linux

// Layouts of the published records on 64-bit Linux.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
// 16 + 4 + 32 = 52: the fields before name leave no gaps.
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// samplesToNextClock ends at 108, and the 8-byte alignment of the doubles rounds the size up to
// 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// The five int32 fields take 20 bytes, and the pointers after them start at the next multiple of
// 8.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(PolyPressureEvent) == 12 &&
              sizeof(NoteExpressionValueEvent) == 16 && sizeof(NoteExpressionTextEvent) == 24 &&
              sizeof(LegacyMIDICCOutEvent) == 4);
// The header's fields end at 20, but the pointers and the double in the union need 8-byte
// alignment, so it starts at 24. Its largest member is 24 bytes, which makes 48.
static_assert(sizeof(Event) == 48 && offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16 &&
              offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
// Each String128 is 256 bytes, so stepCount lies at 4 + 3 * 256 = 772.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
// Two ids and the name: 8 + 256 = 264.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ViewRect) == 16);
// One vtable pointer each: nothing but the published slots.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IPluginFactory3) == sizeof(void*) &&
              sizeof(IComponent) == sizeof(void*) && sizeof(IPlugView) == sizeof(void*));

} // namespace KVPlug::VST3
