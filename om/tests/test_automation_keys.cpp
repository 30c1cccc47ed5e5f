// Automation keys as host parameters: every key over a sound or slot and over a selection that
// moves, ranges and host curves, identity and hash of mapping keys (FNV-1a checked by Python),
// channel acceptance, the arpeggiator's current pattern and targets that change or go away.
#include <om/automation/automationparams.h>
#include <om/automation/mappingkey.h>
#include <om/model/performance.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

using KVLib::Ref;
using OM::Mapped;
using OM::mapping_key;
using OM::ProgramSlot;
using OM::SoundParams;

namespace {

// Stands for one object at a time, as the editor's slot editor does.
template <typename T>
struct Selection : OM::Indirect<T> {
  T* get() override {
    ++calls;
    // Returned as it stands, null included; what a parameter made from this object reaches depends
    // on whatever selected points to at the moment of the call.
    return selected;
  }
  T* selected = nullptr;
  int calls = 0;
};

// An indirect sound that is a MIDI destination too, answering for the slot it edits.
struct SlotEditor : Selection<SoundParams>, OM::MidiDest {
  // With no slot set it refuses each channel, since the null check comes first. The channel answer
  // comes from slot while the edited sound comes from selected, so a test has to set both.
  bool acceptsChannel(Midi::Channel c) const override { return slot && slot->acceptsChannel(c); }
  ProgramSlot* slot = nullptr;
};

// Brings whichever alternative the value holds to double, so integer fields such as Detune and
// float fields such as Pan can go through the same comparisons.
double num(const KVPlug::Value& v) {
  return std::visit([](auto x) { return double(x); }, v);
}

// Drops the space character alone; tabs and other white space stay. "Slot Volume" becomes
// "SlotVolume", the form in which most keys give their identifier.
std::string withoutBlanks(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// Rests on the order of the Mapped enumeration: keys from Transpose upwards belong to a slot,
// those below it to a sound. A sound key added after Transpose would be paired with the wrong
// target in direct() and indirect().
bool isSlotKey(int k) { return k >= int(Mapped::Transpose); }
// The two ends enclose the Lo and Hi keys of 16 rows, 32 keys in a row, which the count check in
// EveryKeyDirectAndIndirect adds as a number.
bool isModKey(int k) { return k >= int(Mapped::Modulation_1_Lo) && k <= int(Mapped::Modulation_16_Hi); }
bool isInsertKey(int k) { return k == int(Mapped::Insert_Param_1) || k == int(Mapped::Insert_Param_2); }
bool isStartKey(int k) { return k == int(Mapped::Start) || k == int(Mapped::Unison_start); }

struct Expect {
  double min, max, def;
  int curve;  // the host curve's exponent, 0 for none
};

// The expected range of every key with a plain scalar or enumerated field.
std::map<int, Expect> expectedRanges() {
  using M = Mapped;
  // Keyed by the number of the Mapped key. Assigning a key twice keeps the later entry and does
  // not raise the size, so a key listed in two groups shows up as a wrong total in the count
  // check.
  std::map<int, Expect> e;
  auto set = [&](std::initializer_list<M> keys, Expect x) {
    for (M k : keys) e[int(k)] = x;
  };
  // The values are in the order minimum, maximum, default, curve exponent. Time, for example, runs
  // from 0 to 100000 with default 0 and exponent 5.
  const Expect bipolar{-1, 1, 0, 0}, gain1{0, 1, 1, 0}, gain2{0, 2, 1, 0}, time{0, 100000, 0, 5},
      level1{0, 1, 1, 0}, cutoff{20, 20000, 20000, 3}, rate{0, 500, 500, 3}, beat{0, 44, 0, 0};
  set({M::Volume, M::Send_Level_1, M::Send_Level_2, M::Send_Level_3, M::Slot_Volume, M::Slot_Send_Level_1,
       M::Slot_Send_Level_2, M::Slot_Send_Level_3},
      gain2);
  set({M::Pan, M::Velocity, M::Pulse_Width, M::Filter_1_Drive, M::Filter_2_Drive, M::AEG_Attack_Curve,
       M::AEG_Decay_1_Curve, M::AEG_Decay_2_Curve, M::AEG_Release_Curve, M::Filter_Balance, M::Slot_Pan},
      bipolar);
  set({M::Glide, M::Delay, M::AEG_Attack, M::AEG_Decay_1, M::AEG_Decay_2, M::AEG_Release}, time);
  set({M::VelocityOffset}, {0, 127, 0, 0});
  set({M::Filter_1_Cutoff, M::Filter_2_Cutoff}, cutoff);
  set({M::Filter_1_Resonance, M::Filter_2_Resonance}, {0, 1, 0, 0});
  set({M::Filter_1_Type}, {0, 10, 0, 0});
  set({M::Filter_2_Type}, {0, 9, 0, 0});
  set({M::Filter_1_Slope, M::Filter_2_Slope}, {0, 2, 0, 0});
  set({M::AEG_Amp, M::AEG_Level_1, M::AEG_Sustain, M::Env_1_Amp, M::Env_2_Amp}, gain1);
  for (int n = 0; n < 2; ++n) {
    // Each envelope takes 11 consecutive numbers, of which the loop fills offsets 0 to 9: for i =
    // 2 it writes b + 7, b + 8 and b + 9. The amps are set by name above because their range is 0
    // to 1 and not bipolar.
    const int b = int(M::Env_1_Level_0) + 11 * n;  // Level 0, then (Level i, Time i, Curve i) for i = 1..3
    e[b] = bipolar;
    for (int i = 0; i < 3; ++i) {
      e[b + 1 + 3 * i] = bipolar;
      e[b + 2 + 3 * i] = time;
      e[b + 3 + 3 * i] = bipolar;
    }
  }
  // The modulators: Mode, Rate, Beat, Fade In, Pos, Sync, then Type (LFOs) or Sync Mode and
  // Step Interpolation (sequencers), then Amp.
  for (int n = 0; n < 5; ++n) {
    // An LFO spans 8 keys and a sequencer 9, so the second LFO starts at Lfo_1_Mode + 8 and the
    // third sequencer (n = 4) at Seq_1_Mode + 18. Together the five modulators fill 2 * 8 + 3 * 9
    // = 43 entries. The offsets must move along with the enumeration.
    const int b = n < 2 ? int(M::Lfo_1_Mode) + 8 * n : int(M::Seq_1_Mode) + 9 * (n - 2);
    e[b] = {0, 1, 0, 0};
    e[b + 1] = rate;
    e[b + 2] = beat;
    e[b + 3] = time;
    e[b + 4] = level1;
    e[b + 5] = {0, 3, 0, 0};
    if (n < 2) {
      e[b + 6] = {0, 4, 0, 0};
      e[b + 7] = bipolar;
    } else {
      e[b + 6] = {0, 1, 0, 0};
      e[b + 7] = {0, 1, 0, 0};
      e[b + 8] = bipolar;
    }
  }
  set({M::Send_Pre_Fader_1, M::Send_Pre_Fader_2, M::Send_Pre_Fader_3, M::ArpOn, M::ArpHold}, {0, 1, 0, 0});
  set({M::Unison}, {1, 6, 1, 0});
  set({M::Unison_spread}, {0, 150, 0, 0});
  set({M::Unison_pan, M::Unison_depth, M::ArpLength, M::ArpShuffle, M::ArpStrum}, level1);
  set({M::Transpose}, {-127, 127, 0, 0});
  set({M::Detune}, {-50, 50, 0, 0});
  set({M::ArpPattern}, {0, 7, 0, 0});
  set({M::ArpRate}, beat);
  set({M::ArpSize}, {1, 32, 1, 0});  // the declared default 0 is raised to the minimum
  set({M::ArpMode}, {0, 5, 0, 0});
  set({M::ArpOctave}, {0, 4, 0, 0});
  return e;
}

class AutomationKeys : public ::testing::Test {
protected:
  // Picks the target type by the key's number, because a sound key on a slot, or the reverse,
  // makes key_to_parameter throw, as RefusedKeys shows.
  mapping_key direct(int k) {
    return isSlotKey(k) ? mapping_key{slotA.get(), Mapped(k)} : mapping_key{soundA.get(), Mapped(k)};
  }
  // The key points at the selection object itself, not at what it currently selects, so moving the
  // selection redirects parameters that already exist.
  mapping_key indirect(int k) {
    return isSlotKey(k) ? mapping_key{&slotSel, Mapped(k)} : mapping_key{&soundSel, Mapped(k)};
  }

  Ref<SoundParams> soundA = KVLib::makeRef<SoundParams>("A");
  Ref<SoundParams> soundB = KVLib::makeRef<SoundParams>("B");
  // The first argument is the MIDI channel. A and B get different ones, 3 and 4, so
  // ChannelAcceptance can tell which slot answered.
  Ref<ProgramSlot> slotA = KVLib::makeRef<ProgramSlot>(3, Ref<OM::Program>(OM::Program::none()), 0);
  Ref<ProgramSlot> slotB = KVLib::makeRef<ProgramSlot>(4, Ref<OM::Program>(OM::Program::none()), 0);
  Selection<SoundParams> soundSel;
  Selection<ProgramSlot> slotSel;

  void SetUp() override {
    soundSel.selected = soundA.get();
    slotSel.selected = slotA.get();
  }
};

TEST_F(AutomationKeys, EveryKeyDirectAndIndirect) {
  const auto ranges = expectedRanges();
  // The table has 121 entries; adding 32 modulation amounts, 2 insert parameters and 2 starts
  // gives 157, so the valid numbers are 0 to 156. A new key without an expected range breaks this
  // sum and stops the test before the loop.
  ASSERT_EQ(ranges.size() + 32 + 2 + 2, OM::automationKeyCount);
  for (int k = 0; k < int(OM::automationKeyCount); ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    // The end of the loop body leaves both selections on B, so each pass has to bring them back to
    // A before it compares the direct and the indirect parameter.
    soundSel.selected = soundA.get();
    slotSel.selected = slotA.get();
    const auto d = OM::key_to_parameter(direct(k));
    const auto i = OM::key_to_parameter(indirect(k));
    ASSERT_TRUE(d && i);
    if (isInsertKey(k)) continue;  // the insert's own parameter: below
    const std::string name(OM::automationParameterNames(Mapped(k)));
    EXPECT_EQ(d->name(), name);
    EXPECT_EQ(i->name(), name);
    // Modulation amounts keep their label as identifier.
    const std::string id = isModKey(k) ? name : withoutBlanks(name);
    EXPECT_EQ(d->identifier(), id);
    EXPECT_EQ(i->identifier(), id);

    // Modulation amounts and the two starts have no entry and skip the range checks; their name
    // and identifier have been compared by now.
    if (auto r = ranges.find(k); r != ranges.end()) {
      const KVPlug::Range range = d->range();
      EXPECT_DOUBLE_EQ(num(range.minimum), r->second.min);
      EXPECT_DOUBLE_EQ(num(range.maximum), r->second.max);
      EXPECT_DOUBLE_EQ(num(d->defaultValue()), r->second.def);
      EXPECT_DOUBLE_EQ(num(i->range().maximum), r->second.max);
      // The host curve bends the normalised scale only.
      const double inner = r->second.curve ? std::pow(0.5, r->second.curve) : 0.5;
      // Half way on the host's scale is 0.5 raised to the exponent on the inner one. For the
      // cutoff, 0.5^3 = 0.125 gives 20 + 19980 * 0.125 = 2517.5; for a time, 0.5^5 = 0.03125 gives
      // 3125.
      const double expected = num(range.minimum) + (num(range.maximum) - num(range.minimum)) * inner;
      if (r->second.curve) {
        // The tolerance leaves room for integer fields: a cutoff of 2517.5 rounded to 2518 is just
        // 0.5 away.
        EXPECT_NEAR(num(d->fromNormalized(0.5)), expected, 0.5);
      }
    }

    // Both kinds reach the same field; the indirect one follows the selection.
    if (!isStartKey(k) && !isModKey(k)) {
      // The writes alternate: the direct parameter sets 1 and the indirect one reads it, then the
      // indirect one sets 0 and the direct one reads that. A parameter with a private copy of the
      // value would fail one of the two.
      d->setNormalized(1.0);
      EXPECT_DOUBLE_EQ(i->getNormalized(), d->getNormalized());
      i->setNormalized(0.0);
      EXPECT_DOUBLE_EQ(d->getNormalized(), 0.0);
      soundSel.selected = soundB.get();
      slotSel.selected = slotB.get();
      // A holds 0 at this point, so writing 1 to B makes the two objects differ. Had the write
      // gone to A, the direct parameter would read 1 below.
      i->setNormalized(1.0);
      EXPECT_DOUBLE_EQ(d->getNormalized(), 0.0) << "the direct one stays with A";
      EXPECT_DOUBLE_EQ(i->getNormalized(), 1.0);
    }
  }
}

TEST_F(AutomationKeys, HostCurvesAndStoredFields) {
  const auto cutoff = OM::key_to_parameter({soundA.get(), Mapped::Filter_1_Cutoff});
  cutoff->setNormalized(0.5);
  EXPECT_EQ(soundA->filter1.cutoff, 2518);  // 20 + 19980 / 8, stored as an integer
  // The stored 2518 no longer matches 0.5 exactly: the cube root of 2498 / 19980 is about 0.50003,
  // hence a tolerance and not equality.
  EXPECT_NEAR(cutoff->getNormalized(), 0.5, 1e-4);
  const auto attack = OM::key_to_parameter({soundA.get(), Mapped::AEG_Attack});
  attack->setNormalized(0.5);
  EXPECT_FLOAT_EQ(soundA->aeg.time[OMEngine::SoundParameters::Aeg::Attack], 3125.0f);
  EXPECT_DOUBLE_EQ(attack->toNormalized(attack->get()), 0.5);
  // One above the maximum, to show that set() limits plain values too and not just normalised
  // ones.
  attack->set(100001.0f);
  EXPECT_FLOAT_EQ(soundA->aeg.time[0], 100000.0f);

  // A sample of fields, each where the key says it lives.
  OM::key_to_parameter({soundA.get(), Mapped::Env_2_Time_3})->set(250.0f);
  // Keys count from 1 and the arrays from 0, so Env_2_Time_3 is env[1].time[2]. The same shift
  // holds for the sequencer, LFO and send checks that follow.
  EXPECT_FLOAT_EQ(soundA->env[1].time[2], 250.0f);
  OM::key_to_parameter({soundA.get(), Mapped::Seq_3_Amp})->set(-0.25f);
  EXPECT_FLOAT_EQ(soundA->seq[2].depth, -0.25f);
  OM::key_to_parameter({soundA.get(), Mapped::Lfo_2_Rate})->set(7.0f);
  EXPECT_FLOAT_EQ(soundA->lfo[1].rate, 7.0f);
  OM::key_to_parameter({soundA.get(), Mapped::Send_Level_2})->set(0.5f);
  EXPECT_FLOAT_EQ(soundA->sends[1].level, 0.5f);
  OM::key_to_parameter({slotA.get(), Mapped::Slot_Send_Level_2})->set(0.25f);
  EXPECT_FLOAT_EQ(slotA->sends[1].level, 0.25f);
  // Sound and slot each have their own sends; writing the slot's second level must leave the 0.5
  // set on the sound two steps earlier.
  EXPECT_FLOAT_EQ(soundA->sends[1].level, 0.5f);
  OM::key_to_parameter({slotA.get(), Mapped::Detune})->set(std::int32_t(-60));
  EXPECT_EQ(slotA->detune, -50);
  const auto slotVolume = OM::key_to_parameter({slotA.get(), Mapped::Slot_Volume});
  EXPECT_EQ(slotVolume->name(), "Slot Volume");
  EXPECT_DOUBLE_EQ(num(slotVolume->range().maximum), 2.0);

  // The start keeps the alternative the sound holds.
  soundA->start = KVPlug::StartOffset::Value(std::in_place_index<1>, 10.0f);
  const auto start = OM::key_to_parameter({soundA.get(), Mapped::Start});
  EXPECT_DOUBLE_EQ(num(start->range().maximum), 100.0);
  start->set(25.0f);
  EXPECT_EQ(soundA->start.index(), 1u);
  EXPECT_FLOAT_EQ(std::get<1>(soundA->start), 25.0f);
}

TEST_F(AutomationKeys, ModulationRowsAndInserts) {
  soundA->modulation[4].destination = OMEngine::Modulation::Dest::Pan;
  const auto lo = OM::key_to_parameter({&soundSel, Mapped::Modulation_5_Lo});
  const auto hi = OM::key_to_parameter({soundA.get(), Mapped::Modulation_5_Hi});
  // Lo writes the row's amount and Hi its amountVia. Opposite extremes give them opposite signs,
  // so mixing up the two fields would be noticed.
  lo->setNormalized(1.0);
  hi->setNormalized(0.0);
  EXPECT_GT(soundA->modulation[4].amount, 0.0f);
  EXPECT_LT(soundA->modulation[4].amountVia, 0.0f);
  // Row 5 is index 4; a key mapped one row too low would change this neighbour.
  EXPECT_EQ(soundA->modulation[3].amount, 0.0f);

  // An insert's parameter is found anew at every access, also after its type changed.
  const auto insert = OM::key_to_parameter({soundA.get(), Mapped::Insert_Param_1});
  // The sound starts with an insert that offers no parameter, which the placeholder name stands
  // for. The same parameter object is used across both type changes below.
  EXPECT_EQ(insert->name(), "<none>");
  soundA->insert.setType(OMEngine::Insert::Type::Chorus);
  // An assertion that ends the test, because firstParam() is used straight after it.
  ASSERT_GE(soundA->insert.paramCount(), 1u);
  EXPECT_EQ(insert->name(), soundA->insert.firstParam().name());
  insert->setNormalized(0.75);
  EXPECT_NEAR(soundA->insert.firstParam().getNormalized(), 0.75, 1e-3);
  soundA->insert.setType(OMEngine::Insert::Type::Tremolo);
  insert->setNormalized(0.25);  // the new unit's parameter; ASan watches the old one
  EXPECT_NEAR(soundA->insert.firstParam().getNormalized(), 0.25, 1e-3);
}

TEST_F(AutomationKeys, EffectParameters) {
  OMEngine::Effect effect(OMEngine::FxType::Chorus);
  ASSERT_GE(effect.paramCount(), 2u);
  // An effect's key carries a plain parameter number, counted from 0, in place of a Mapped value.
  const auto p = OM::key_to_parameter({&effect, std::int32_t(1)});
  EXPECT_EQ(p->name(), effect.param(1).name());
  EXPECT_EQ(p->identifier(), effect.param(1).name());
  p->setNormalized(0.5);
  EXPECT_NEAR(effect.param(1).getNormalized(), 0.5, 1e-3);
  effect.setType(OMEngine::FxType::Tremolo);  // the unit is replaced
  p->setNormalized(0.25);
  EXPECT_NEAR(effect.param(1).getNormalized(), 0.25, 1e-3);

  Selection<OMEngine::Effect> sel;
  OMEngine::Effect other(OMEngine::FxType::Phaser);
  sel.selected = &other;
  const auto followed = OM::key_to_parameter({&sel, std::int32_t(0)});
  // Copied into a string of its own, so the later comparison is against the text from the first
  // selection. The name follows the selection to the other effect, while the identifier keeps the
  // one made from the Phaser.
  const std::string id(followed->identifier());
  EXPECT_EQ(id, withoutBlanks(other.param(0).name()));
  sel.selected = &effect;
  EXPECT_EQ(followed->name(), effect.param(0).name());
  EXPECT_EQ(followed->identifier(), id) << "made once";
  // Past the unit's parameters: the placeholder, never a fault.
  const auto past = OM::key_to_parameter({&effect, std::int32_t(999)});
  // Writing to the placeholder must simply return.
  past->setNormalized(1.0);
  EXPECT_EQ(past->name(), "<none>");
}

TEST_F(AutomationKeys, ArpeggiatorFollowsItsPattern) {
  const auto pattern = OM::key_to_parameter({slotA.get(), Mapped::ArpPattern});
  const auto rate = OM::key_to_parameter({&slotSel, Mapped::ArpRate});
  const auto size = OM::key_to_parameter({slotA.get(), Mapped::ArpSize});
  const auto strum = OM::key_to_parameter({slotA.get(), Mapped::ArpStrum});
  // The other three parameters were made while another pattern number was set, yet their writes
  // below land in pattern 3: the pattern is looked up at each access and not when the parameter is
  // made.
  pattern->set(std::int32_t(3));
  EXPECT_EQ(slotA->arpPattern, 3);
  rate->set(std::int32_t(10));
  size->set(std::int32_t(5));
  strum->set(0.5f);
  EXPECT_EQ(int(slotA->arpPatterns[3].rate), 10);
  EXPECT_EQ(slotA->arpPatterns[3].size, 5);
  EXPECT_FLOAT_EQ(slotA->arpPatterns[3].strum, 0.5f);
  EXPECT_FLOAT_EQ(slotA->arpPatterns[0].strum, 1.0f);
  size->set(std::int32_t(0));
  EXPECT_EQ(slotA->arpPatterns[3].size, 1) << "limited to the minimum";
  // A number past the eight patterns (from a file) reaches the last one.
  slotA->arpPattern = 200;
  strum->set(0.25f);
  EXPECT_FLOAT_EQ(slotA->arpPatterns[7].strum, 0.25f);
}

TEST_F(AutomationKeys, RefusedKeys) {
  EXPECT_THROW(OM::key_to_parameter({soundA.get(), Mapped::Slot_Volume}), std::bad_variant_access);
  EXPECT_THROW(OM::key_to_parameter({slotA.get(), Mapped::Filter_1_Cutoff}), std::bad_variant_access);
  EXPECT_THROW(OM::key_to_parameter({&slotSel, Mapped::Volume}), std::bad_variant_access);
  // Valid numbers end at 156, so 157 is the first one past the end.
  EXPECT_THROW(OM::key_to_parameter({soundA.get(), Mapped(157)}), std::out_of_range);
  EXPECT_THROW(OM::key_to_parameter({soundA.get(), Mapped(-1)}), std::out_of_range);
  // A plain number is a key for effects; with a sound as target it is refused by type, although 0
  // would be a valid Mapped value.
  EXPECT_THROW(OM::key_to_parameter({soundA.get(), std::int32_t(0)}), std::bad_variant_access);
  // The cast gives the null pointer a type, which selects the sound alternative of the target; a
  // bare nullptr would not say which one is meant.
  EXPECT_THROW(OM::key_to_parameter({static_cast<SoundParams*>(nullptr), Mapped::Volume}), std::invalid_argument);
}

TEST_F(AutomationKeys, IdentityFollowsTheSelection) {
  const mapping_key viaSel{&soundSel, Mapped::Filter_1_Cutoff};
  const mapping_key onA{soundA.get(), Mapped::Filter_1_Cutoff};
  EXPECT_EQ(viaSel, onA);
  EXPECT_EQ(OM::hashOf(viaSel), OM::hashOf(onA));
  // resolved() replaces the selection by the sound it points to, which is alternative 0 of the
  // target.
  EXPECT_EQ(viaSel.resolved().target.index(), 0u);
  soundSel.selected = soundB.get();
  // Neither key object was changed; moving the selection alone alters equality and hash. A
  // container hashed by such a key would lose it after a move, so a lasting entry needs the
  // resolved form.
  EXPECT_NE(viaSel, onA);
  EXPECT_NE(OM::hashOf(viaSel), OM::hashOf(onA));
  EXPECT_EQ(viaSel, (mapping_key{soundB.get(), Mapped::Filter_1_Cutoff}));

  // Same slot, keys 5 and 6; key 7 and effect parameter 7: equal hashes, different keys.
  EXPECT_NE((mapping_key{slotA.get(), Mapped(5)}), (mapping_key{slotA.get(), Mapped(6)}));
  const mapping_key k7{slotA.get(), Mapped(7)}, p7{slotA.get(), std::int32_t(7)};
  EXPECT_NE(k7, p7);
  EXPECT_EQ(OM::hashOf(k7), OM::hashOf(p7));
}

// Python's own FNV-1a over the same bytes is the witness.
TEST_F(AutomationKeys, HashAgainstPython) {
  EXPECT_EQ(OM::fnv1a64("", 0), 0xcbf29ce484222325ull);
  // An invented address that must not be dereferenced: the hash of a direct key takes just the
  // pointer's value. Being fixed, it gives the same result in each run.
  const std::uintptr_t address = 0x00007f12345678a0ull;
  const mapping_key key{reinterpret_cast<SoundParams*>(address), Mapped::Filter_1_Cutoff};
  // The script hashes the address as 8 little-endian bytes and the key number as 4, then combines
  // them with shifts and a constant. Python's integers do not wrap, so the modulo by 1<<64 stands
  // in for unsigned 64-bit overflow. The literal 8 is the number of Filter_1_Cutoff and has to
  // change if the enumeration is renumbered.
  const std::string script =
      "python3 -c \"\n"
      "def f(b):\n"
      "  h=0xcbf29ce484222325\n"
      "  for x in b: h=((h^x)*0x100000001b3)%(1<<64)\n"
      "  return h\n"
      "h=f((" + std::to_string(address) + ").to_bytes(8,'little'))\n"
      "c=f((8).to_bytes(4,'little'))\n"
      "print((h+((c<<6)%(1<<64))+(c>>2)+0x9e3779b9)%(1<<64))\"";
  const std::string out = WaveTest::run(script);
  // stoull stops at the line end that print adds, and throws if the output holds no number, so a
  // failed script fails the test as well.
  EXPECT_EQ(std::stoull(out), OM::hashOf(key));
}

TEST_F(AutomationKeys, ChannelAcceptance) {
  const auto ch = [](unsigned c) { return std::optional<Midi::Channel>(Midi::Channel(c)); };
  const std::any onSlot = mapping_key{slotA.get(), Mapped::Transpose};
  EXPECT_TRUE(OM::acceptsChannel(onSlot, ch(3)));
  EXPECT_FALSE(OM::acceptsChannel(onSlot, ch(4)));
  // A message without a channel is accepted even by a slot bound to channel 3.
  EXPECT_TRUE(OM::acceptsChannel(onSlot, std::nullopt));
  slotSel.selected = slotB.get();
  const std::any viaSlot = mapping_key{&slotSel, Mapped::Transpose};
  EXPECT_TRUE(OM::acceptsChannel(viaSlot, ch(4)));
  EXPECT_FALSE(OM::acceptsChannel(viaSlot, ch(3)));
  // Channels run from 0 to 15, and 16 makes the slot accept any of them.
  const ProgramSlot omni(16, Ref<OM::Program>(OM::Program::none()), 0);
  // The key takes a pointer to a non-const slot, hence the cast. The object itself is const, so no
  // parameter that writes may be made from this key.
  const std::any onOmni = mapping_key{const_cast<ProgramSlot*>(&omni), Mapped::Transpose};
  EXPECT_TRUE(OM::acceptsChannel(onOmni, ch(9)));
  EXPECT_TRUE(OM::acceptsChannel(std::any(mapping_key{soundA.get(), Mapped::Volume}), ch(9)));
  // A plain sound target has no channel and accepts 9 above. The editor also leads to a sound, but
  // as a MidiDest it is asked first and answers for slotA, so 3 passes and 5 does not.
  SlotEditor editor;
  editor.slot = slotA.get();
  editor.selected = soundA.get();
  const std::any viaEditor = mapping_key{&editor, Mapped::Volume};
  EXPECT_TRUE(OM::acceptsChannel(viaEditor, ch(3)));
  EXPECT_FALSE(OM::acceptsChannel(viaEditor, ch(5)));
  EXPECT_THROW(OM::acceptsChannel(std::any(5), ch(1)), std::bad_any_cast);
}

// Direct parameters hold their sound or slot: dropping every other reference and automating
// afterwards is safe (ASan is the witness).
TEST_F(AutomationKeys, ParametersOutliveTheirModel) {
  // Made here and not taken from the fixture, whose members would keep their objects alive and
  // hide a parameter that holds no reference.
  auto sound = KVLib::makeRef<SoundParams>("gone");
  auto slot = KVLib::makeRef<ProgramSlot>(0, Ref<OM::Program>(OM::Program::none()), 0);
  const auto p = OM::key_to_parameter({sound.get(), Mapped::Volume});
  const auto q = OM::key_to_parameter({slot.get(), Mapped::ArpStrum});
  // Both keys were built from raw pointers, so from here on the references inside p and q are what
  // keeps the sound and the slot alive.
  sound.reset();
  slot.reset();
  p->setNormalized(0.5);
  q->setNormalized(0.5);
  EXPECT_NEAR(p->getNormalized(), 0.5, 1e-6);
  EXPECT_NEAR(q->getNormalized(), 0.5, 1e-6);
}

} // namespace
