// The VST 2.4 plug-in object: one per host instance, embedding the AEffect record the host holds
// and acting as the plug-in core's dispatcher towards the host. The opcodes, the audio callbacks,
// the parameter callbacks and the bus and speaker-arrangement negotiation all go through it.
#pragma once

#include <kvplug/vst2/abi.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/instrument.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVPlug {

class VSTDispatcher final : public AudioPlugin::Dispatcher {
public:
  using AEffect = VST2::AEffect;

  // A new plug-in for the 'VST' format tag and its dispatcher; null, with a warning reported,
  // when either cannot be made.
  static VSTDispatcher* create(VST2::audioMasterCallback audioMaster) noexcept;
  static VSTDispatcher* from(AEffect* effect) noexcept;

  VSTDispatcher(KVLib::Ref<AudioPlugin> plugin, VST2::audioMasterCallback audioMaster);
  ~VSTDispatcher() override;

  AEffect* aeffect() noexcept { return &effect; }

  VST2::VstIntPtr dispatch(VST2::VstInt32 opcode, VST2::VstInt32 index, VST2::VstIntPtr value, void* ptr, float opt);
  void processBlock(float** inputs, float** outputs, VST2::VstInt32 frames, bool replacing) noexcept;
  void setParameter(VST2::VstInt32 index, float value) noexcept;
  float getParameter(VST2::VstInt32 index) noexcept;

  // AudioPlugin::Dispatcher
  void beginEdit(int index) override;
  void endEdit(int index) override;
  void performEdit(int index, double normalized) override;
  bool resizeEditor(int width, int height) override;
  void programListChanged() override;
  void unitProgramChanged(int unit) override;
  void unitProgramListChanged(int list) override;
  std::string hostName() override;
  void sendMidi(const MidiEvent* events, int count) override;
  bool hostCapability() override { return true; }
  void requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                             std::optional<std::string> name) override;

  // The VST 2.4 arrangement type of a bus mode; std::invalid_argument "bad busmode" for a mode
  // that has none.
  static VST2::VstInt32 arrangementFromBusMode(BusMode mode);
  // The opcode's published name, "[Invalid 80]" past the last.
  static std::string opcodeName(VST2::VstInt32 opcode);

  const std::vector<std::uint8_t>& chunk() const noexcept { return m_chunk; }

private:
  void setupEffect();
  // A zeroed record with room for the channels (at least eight).
  void makeArrangement(int direction, int channels);
  std::span<AudioPlugin::Bus> buses(int direction);
  VST2::VstIntPtr host(VST2::VstInt32 opcode, VST2::VstInt32 index = 0, VST2::VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0) noexcept;
  void reportException() noexcept;
  std::string chunkFile();

  VST2::VstIntPtr pinProperties(int direction, VST2::VstInt32 index, void* ptr);
  VST2::VstIntPtr setSpeakerArrangement(VST2::VstSpeakerArrangement* inputs, VST2::VstSpeakerArrangement* outputs);
  VST2::VstIntPtr getSpeakerArrangement(VST2::VstSpeakerArrangement** inputs, VST2::VstSpeakerArrangement** outputs);
  VST2::VstIntPtr parameterProperties(VST2::VstInt32 index, VST2::VstParameterProperties* p);
  VST2::VstIntPtr midiProgramName(VST2::VstInt32 channel, VST2::MidiProgramName* p, bool current);
  VST2::VstIntPtr midiProgramsChanged(VST2::VstInt32 channel);
  VST2::VstIntPtr midiKeyName(VST2::VstInt32 channel, VST2::MidiKeyName* p);
  VST2::VstIntPtr key(bool down, VST2::VstInt32 index, VST2::VstIntPtr value, float opt);

  AEffect effect;
  VST2::audioMasterCallback m_audioMaster;
  VST2::ERect m_editorRect{};
  std::vector<std::uint8_t> m_chunk;
  // Owned arrangement records, inputs then outputs, each with room for its direction's channels.
  std::unique_ptr<std::uint8_t[]> m_arrangements[2];
  int m_arrangementRoom[2] = {0, 0};
};

} // namespace KVPlug
