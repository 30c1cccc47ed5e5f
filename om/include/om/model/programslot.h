// One strip of a performance: a program played on one MIDI channel with everything that belongs
// to that placement rather than to the program (mixer settings, solo and mute, name, identifier,
// colour, the arpeggiator's eight patterns and its running state). The engine sees it as a
// channel strip and asks its program for layers, bounds and quality.
#pragma once

#include <om/model/mididest.h>
#include <om/model/program.h>

#include <omengine/channelstrip.h>

#include <kvlib/core/refcount.h>
#include <kvlib/core/uuid.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/soloable.h>
#include <kvui/types/color.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace OM {

class ProgramSlot : public KVLib::WeakRefCountedT<int, int>,
                    public KVLib::ModCounted,
                    public KVLib::MemUsage,
                    public OMEngine::ChannelStrip,
                    public KVPlug::Soloable,
                    public MidiDest {
public:
  static constexpr std::size_t patternCount = 8;

  // Only the low eight bits of the channel count; above 16 (all channels) std::out_of_range
  // "invalid array<T, N> subscript". Named "Ch01" .. "Ch17".
  ProgramSlot(unsigned channel, KVLib::Ref<Program> program, int output);
  ProgramSlot();
  // Same program, identifier and arpeggiator runtime.
  ProgramSlot(const ProgramSlot& other);
  ProgramSlot(ProgramSlot&& other) noexcept;
  ProgramSlot& operator=(ProgramSlot&& other) noexcept;
  ~ProgramSlot() override;

  // Channel 0, output 0, Program::none.
  static ProgramSlot* none();

  // Strip fields, the same program, name, identifier, colour and patterns; mute, solo, the
  // arpeggiator switches and runtime take no part.
  bool operator==(const ProgramSlot& other) const;

  bool acceptsChannel(Midi::Channel channel) const override {
    return channel == this->channel || this->channel == Midi::Channel::Omni;
  }

  // The engine's view.
  bool isMuted() const override { return mute != Muted::False; }
  const Muted* muteField() const override { return &mute; }
  bool isReal() const override { return this != none(); }
  bool accepts(Midi::Note note) const override;
  const Midi::Bounds* boundsRef() const override { return &program->bounds; }
  OMEngine::Quality effectiveQuality() const override;
  // std::bad_function_call for an empty predicate.
  OMEngine::Layer* forEachLayer(const std::function<bool(OMEngine::Layer&)>& f) override;
  const Midi::Bounds* programBounds() const override { return program ? &program->bounds : nullptr; }
  KVPlug::FX::Arpeggiator& arpeggiator() override { return *arpRuntime; }
  // The pattern at arpPattern, limited to the eight there are.
  const KVPlug::FX::Arpeggiator::Params* arpParams() const override;
  bool arpeggiatorOn() const override { return arpOn; }
  bool arpeggiatorHold() const override { return arpHold; }

  // Its own counter, or its program's.
  bool isModified() const override;
  // Its own counter only.
  void markSaved() override { KVLib::ModCounted::markSaved(); }
  std::uint64_t memUsage() const override { return sizeof(ProgramSlot); }

  std::string name;
  KVLib::Ref<Program> program;
  KVLib::UUID id;
  KVUi::Color color{0, 0, 255, 255};
  std::uint8_t arpPattern = 0;
  bool arpOn = false;
  bool arpHold = false;
  std::array<KVPlug::FX::Arpeggiator::Params, patternCount> arpPatterns{};
  std::shared_ptr<OMEngine::ArpRuntime> arpRuntime;
};

} // namespace OM
