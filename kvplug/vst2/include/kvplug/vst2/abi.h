// The VST 2.4 binary interface as this wrapper and its test host use it, LP64 layout: the
// effect record, the host callback, opcodes, events, time information, pin, parameter and
// speaker records, MIDI program and key names. Our own definitions of the published interface;
// each record's size and the offsets hosts rely on are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVPlug::VST2 {

extern "C" {

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead because the function types below take an AEffect pointer and the record itself
// holds members of those types.
struct AEffect;
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// The characters run from the high byte down: 0x56 V, 0x73 s, 0x74 t, 0x50 P. On a little-endian
// machine the bytes therefore lie in memory as PtsV.
inline constexpr VstInt32 kEffectMagic = 0x56737450;  // 'VstP'

// Plug-in and host both access this record directly, so member order and types are the contract:
// nothing may be inserted, moved or resized. The compiler pads after magic and after flags, to
// align the 8-byte members that follow them.
struct AEffect {
  VstInt32 magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // the accumulating process of older hosts
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Fills the record from offset 136 to its full 192 bytes.
  char future[56];
};

// Bits to be combined in AEffect::flags. The values jump from bit 0 to bit 4 and again from bit 5
// to bit 8, so a new entry needs its published bit, not the next free one.
enum : VstInt32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// The effect's opcodes, effOpen (0) to effGetNumMidiOutputChannels (79).
enum : VstInt32 {
  // Only effOpen has a written value; the others count up from it by position. Adding or dropping
  // a name would shift every opcode after it.
  effOpen = 0, effClose, effSetProgram, effGetProgram, effSetProgramName, effGetProgramName, effGetParamLabel,
  effGetParamDisplay, effGetParamName, effGetVu, effSetSampleRate, effSetBlockSize, effMainsChanged, effEditGetRect,
  effEditOpen, effEditClose, effEditDraw, effEditMouse, effEditKey, effEditIdle, effEditTop, effEditSleep,
  effIdentify, effGetChunk, effSetChunk, effProcessEvents, effCanBeAutomated, effString2Parameter,
  effGetNumProgramCategories, effGetProgramNameIndexed, effCopyProgram, effConnectInput, effConnectOutput,
  effGetInputProperties, effGetOutputProperties, effGetPlugCategory, effGetCurrentPosition, effGetDestinationBuffer,
  effOfflineNotify, effOfflinePrepare, effOfflineRun, effProcessVarIo, effSetSpeakerArrangement,
  effSetBlockSizeAndSampleRate, effSetBypass, effGetEffectName, effGetErrorText, effGetVendorString,
  effGetProductString, effGetVendorVersion, effVendorSpecific, effCanDo, effGetTailSize, effIdle, effGetIcon,
  effSetViewPosition, effGetParameterProperties, effKeysRequired, effGetVstVersion, effEditKeyDown, effEditKeyUp,
  effSetEditKnobMode, effGetMidiProgramName, effGetCurrentMidiProgram, effGetMidiProgramCategory,
  effHasMidiProgramsChanged, effGetMidiKeyName, effBeginSetProgram, effEndSetProgram, effGetSpeakerArrangement,
  effShellGetNextPlugin, effStartProcess, effStopProcess, effSetTotalSampleToProcess, effSetPanLaw,
  effBeginLoadBank, effBeginLoadProgram, effSetProcessPrecision, effGetNumMidiInputChannels,
  effGetNumMidiOutputChannels,
};
// Catches a name added or lost in the list above. Two names that changed places would still pass.
static_assert(effGetNumMidiOutputChannels == 79);

// The host's opcodes.
enum : VstInt32 {
  // These carry explicit values because the list has gaps, such as 3 to 6, where counting up would
  // give wrong opcodes.
  audioMasterAutomate = 0, audioMasterVersion = 1, audioMasterCurrentId = 2, audioMasterIdle = 3,
  audioMasterWantMidi = 6, audioMasterGetTime = 7, audioMasterProcessEvents = 8, audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15, audioMasterGetSampleRate = 16, audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23, audioMasterGetVendorString = 32, audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34, audioMasterCanDo = 37, audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43, audioMasterEndEdit = 44, audioMasterGetChunkFile = 48,
};

enum : VstInt32 { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };
// To be compared with the host's answer to audioMasterGetCurrentProcessLevel.
enum : VstInt32 { kVstProcessLevelOffline = 4 };

// The order is top, left, bottom, right, which matters for positional initialisation: a 300 wide,
// 200 high editor is {0, 0, 200, 300}.
struct ERect {
  VstInt16 top, left, bottom, right;
};

// The type field comes first in each event record, so it can be read through a VstEvent pointer
// before choosing the record to cast to.
inline constexpr VstInt32 kVstMidiType = 1;
inline constexpr VstInt32 kVstSysExType = 6;

// The common head of the event records: type, byteSize, deltaFrames and flags lie at the same
// offsets in each. A MIDI event has the same 32 bytes, but a SysEx event has 48, so copying one as
// a VstEvent would cut it short.
struct VstEvent {
  VstInt32 type;
  VstInt32 byteSize;
  // The event's position in samples from the start of the block it belongs to.
  VstInt32 deltaFrames;
  VstInt32 flags;
  char data[16];
};

// A variable-length record: the entries start at offset 16 and take 8 bytes each. Three events
// need 16 + 3 × 8 = 40 bytes, more than sizeof gives, so longer lists need their own allocation.
struct VstEvents {
  VstInt32 numEvents;
  VstIntPtr reserved;
  VstEvent* events[2];  // numEvents of them in truth
};

struct VstMidiEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 noteLength;
  VstInt32 noteOffset;
  // Plain char is signed on some platforms, where a status byte of 0x90 reads as -112. Convert to
  // unsigned char before comparing or shifting.
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// The message bytes are not in the record: sysexDump points to dumpBytes of them. Copying the
// record copies the pointer alone, so whoever keeps the message must copy the bytes too.
struct VstMidiSysexEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 dumpBytes;
  VstIntPtr resvd1;
  char* sysexDump;
  VstIntPtr resvd2;
};

// The bits up to 1 << 3 describe the transport itself. Those from 1 << 8 tell which fields of
// VstTimeInfo are filled in, so tempo, for one, is to be read only when kVstTempoValid is set.
enum : VstInt32 {
  kVstTransportChanged = 1, kVstTransportPlaying = 1 << 1, kVstTransportCycleActive = 1 << 2,
  kVstTransportRecording = 1 << 3, kVstNanosValid = 1 << 8, kVstPpqPosValid = 1 << 9, kVstTempoValid = 1 << 10,
  kVstBarsValid = 1 << 11, kVstCyclePosValid = 1 << 12, kVstTimeSigValid = 1 << 13,
};

// Eight doubles take 64 bytes and six 32-bit integers 24, which makes 88 without padding.
// samplePos and sampleRate have no validity bit in the list above.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  VstInt32 timeSigNumerator;
  VstInt32 timeSigDenominator;
  VstInt32 smpteOffset;
  VstInt32 smpteFrameRate;
  VstInt32 samplesToNextClock;
  VstInt32 flags;
};

enum : VstInt32 { kVstPinIsActive = 1 << 0, kVstPinIsStereo = 1 << 1, kVstPinUseSpeaker = 1 << 2 };

struct VstPinProperties {
  // The text fields in these records have a fixed size that includes the closing zero, so 63
  // characters fit here and 7 in shortLabel.
  char label[64];
  VstInt32 flags;
  VstInt32 arrangementType;
  char shortLabel[8];
  char future[48];
};

// These bits tell the reader which of the VstParameterProperties fields carry a value, so a field
// and its bit have to be set together.
enum : VstInt32 {
  kVstParameterIsSwitch = 1 << 0, kVstParameterUsesIntegerMinMax = 1 << 1, kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3, kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5, kVstParameterCanRamp = 1 << 6,
};

// The 64-byte label follows three floats, which puts flags at 12 + 64 = 76. The four 16-bit fields
// together take 8 bytes, so categoryLabel starts at 112 with no padding before it.
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  VstInt32 flags;
  VstInt32 minInteger;
  VstInt32 maxInteger;
  VstInt32 stepInteger;
  VstInt32 largeStepInteger;
  char shortLabel[8];
  VstInt16 displayIndex;
  VstInt16 category;
  VstInt16 numParametersInCategory;
  VstInt16 reserved;
  char categoryLabel[24];
  char future[16];
};

struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  VstInt32 type;
  char future[28];
};

// Also of variable length: 8 bytes of head and 112 for each speaker. Stereo uses 8 + 2 × 112 = 232
// bytes; the twelve channels of a 10.2 layout need 1352, beyond the 904 this declaration reserves.
struct VstSpeakerArrangement {
  VstInt32 type;
  VstInt32 numChannels;
  VstSpeakerProperties speakers[8];  // numChannels of them in truth
};

enum : VstInt32 {
  // Counted up by position from kSpeakerM at 0, so kSpeakerS is 9 and kSpeakerLfe2 is 19. Order
  // matters here as it does for the effect opcodes.
  kSpeakerM = 0, kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc,
  kSpeakerS, kSpeakerSl, kSpeakerSr, kSpeakerTm, kSpeakerTfl, kSpeakerTfc, kSpeakerTfr, kSpeakerTrl, kSpeakerTrc,
  kSpeakerTrr, kSpeakerLfe2,
};
inline constexpr VstInt32 kSpeakerCs = kSpeakerS;

// Two of the values are negative, so an arrangement type has to stay in a signed integer.
enum : VstInt32 {
  kSpeakerArrUserDefined = -2, kSpeakerArrEmpty = -1, kSpeakerArrMono = 0, kSpeakerArrStereo = 1,
  kSpeakerArr50 = 14, kSpeakerArr51 = 15, kSpeakerArr70Cine = 20, kSpeakerArr70Music = 21, kSpeakerArr71Cine = 22,
  kSpeakerArr71Music = 23, kSpeakerArr102 = 28,
};

// The caller sets thisProgramIndex to say which program it asks about, and the answer is written
// into the same record.
struct MidiProgramName {
  VstInt32 thisProgramIndex;
  char name[64];
  char midiProgram;
  char midiBankMsb;
  char midiBankLsb;
  char reserved;
  VstInt32 parentCategoryIndex;
  VstInt32 flags;
};

// Here the question has two parts, program index and key number, both set by the caller before the
// name is filled in.
struct MidiKeyName {
  VstInt32 thisProgramIndex;
  VstInt32 thisKeyNumber;
  char keyName[64];
  VstInt32 reserved;
  VstInt32 flags;
};

enum : VstInt32 { MODIFIER_SHIFT = 1 << 0, MODIFIER_ALTERNATE = 1 << 1, MODIFIER_COMMAND = 1 << 2, MODIFIER_CONTROL = 1 << 3 };

} // extern "C"

// These sizes hold for 8-byte pointers, so a 32-bit build stops here instead of producing a record
// with a different layout. Most of the checked offsets follow a change of member size, where
// padding could move them.
static_assert(sizeof(AEffect) == 192 && offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, numPrograms) == 40 &&
              offsetof(AEffect, flags) == 56 && offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, initialDelay) == 80 &&
              offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, future) == 136);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24 &&
              offsetof(VstMidiEvent, detune) == 28);
static_assert(sizeof(VstMidiSysexEvent) == 48 && offsetof(VstMidiSysexEvent, sysexDump) == 32);
// Offset 16 for the entries includes the 4 bytes of padding between numEvents and reserved.
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, timeSigNumerator) == 64 && offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64 &&
              offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstParameterProperties) == 152 && offsetof(VstParameterProperties, flags) == 76 &&
              offsetof(VstParameterProperties, shortLabel) == 96 && offsetof(VstParameterProperties, displayIndex) == 104 &&
              offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstSpeakerProperties) == 112 && offsetof(VstSpeakerProperties, name) == 16 &&
              offsetof(VstSpeakerProperties, type) == 80);
// Written as head plus eight speakers, the same sum that gives the size for any other number of
// channels.
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);
static_assert(sizeof(MidiProgramName) == 80 && offsetof(MidiProgramName, parentCategoryIndex) == 72);
static_assert(sizeof(MidiKeyName) == 80 && offsetof(MidiKeyName, keyName) == 8);

} // namespace KVPlug::VST2
