// Host parameters over typed values: forwarding, identifiers, host-index reports, groups and
// lifetimes of the adaptors.
#include "typed_fixtures.h"

#include <kvplug/core/audioplugin.h>
#include <kvplug/param/parameter.h>
#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/builders.h>
#include <kvplug/param/typed/remapped.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace TypedTest;

namespace {

using PanImpl = _VParamImpl<T::Level_m1_1, call_wrapper_p<T::Level_m1_1, decltype(panOf)>>;
using CutoffImpl = _VParamImpl<T::FreqI_20_20000_d20000, call_wrapper_p<T::FreqI_20_20000_d20000, decltype(cutoffOf)>>;

// A VParam that keeps its own host index.
struct Assignable : _VParamImpl<T::Level_0_1, T::Level_0_1>, AssignableAutomation {
  Assignable() : _VParamImpl(T::Level_0_1{}, "Mix Level") {}
};

// Tells when it is destroyed.
struct Watched : _VParamImpl<T::Level_0_1, T::Level_0_1> {
  explicit Watched(bool* gone) : _VParamImpl(T::Level_0_1{}, "Watched"), gone(gone) {}
  // Takes the flag pointer along and leaves null behind, so that destroying the moved-from
  // temporary does not set the flag; the object that ends up holding the pointer does.
  Watched(Watched&& o) noexcept : _VParamImpl(std::move(o)), gone(std::exchange(o.gone, nullptr)) {}
  ~Watched() override {
    if (gone) *gone = true;
  }
  bool* gone;
};

// An insert that may hold an effect with named parameters, else a placeholder.
struct Insert {
  // Declared before mixParam, which is built on a reference to it.
  T::Level_0_1_d1 mix;
  _VParamImpl<T::Level_0_1_d1, T::Level_0_1_d1&> mixParam{mix, "Mix"};
  _VParamImpl<T::PercentI_0_100, T::PercentI_0_100> none{T::PercentI_0_100{}, "<none>"};
  bool hasEffect = false;
  // Chosen anew at each call, so a caller that keeps the reference stays with the earlier
  // parameter.
  VParam& first() { return hasEffect ? static_cast<VParam&>(mixParam) : none; }
};
inline constexpr auto firstOf = [](Insert& i) -> VParam& { return i.first(); };

} // namespace

// Identifiers lose ASCII white space, including tab, vertical tab and form feed, and the bytes of
// non-ASCII letters; punctuation, capitals and even a NUL stay. An accented e is the two bytes c3
// a9, so both go. A name can end up empty, and different names can share one identifier.
TEST(TypedAdaptors, IdentifierRule) {
  // The literal with the accented letter is split because its hex escape would otherwise take in
  // the following "ca" as more digits.
  const std::pair<std::string, std::string> cases[] = {
      {"Filter 1 Cutoff", "Filter1Cutoff"},
      {"Volume", "Volume"},
      {"A\tB\nC", "ABC"},
      {"x\vy\fz\r", "xyz"},
      {"D\xc3\xa9" "cay", "Dcay"},
      {"\xc3\xa9\xc3\xa9", ""},
      {"   ", ""},
      {"", ""},
      {"Gain (dB) 2", "Gain(dB)2"},
      {"Dry - Wet", "Dry-Wet"},
      {"<none>", "<none>"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Seq 1 Step Interpolation", "Seq1StepInterpolation"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(makeParameterId(name), id) << name;
}

TEST(TypedAdaptors, ParameterImplForwardsAndKeepsItsIdentifier) {
  Sound a, b;
  Selection sel;
  sel.selected = &a;
  KVLib::Ref<ParameterImpl<PanImpl>> p = new ParameterImpl<PanImpl>(PanImpl(&sel, "Filter 1 Pan"));
  EXPECT_EQ(p->refCount(), 1);
  // Construction does not look up the selected sound. The lookup happens on access, which is why
  // the change of selection below takes effect without a new adaptor.
  EXPECT_EQ(sel.calls, 0);
  EXPECT_EQ(p->name(), "Filter 1 Pan");
  EXPECT_EQ(p->identifier(), "Filter1Pan");
  EXPECT_EQ(parameterName(*p, NameIdentifier), "Filter1Pan");
  EXPECT_EQ(parameterName(*p, NamePlain), "Filter 1 Pan");
  EXPECT_FALSE(p->group);

  // On -1..1, 0.75 is -1 + 0.75 * 2 = 0.5.
  p->setNormalized(0.75);
  EXPECT_EQ(a.pan.value, 0.5f);
  sel.selected = &b;
  EXPECT_EQ(p->get(), Value(0.f));
  p->set(-0.25);
  EXPECT_EQ(b.pan.value, -0.25f);
  EXPECT_EQ(p->range().steps, 100);
  EXPECT_EQ(p->toString(Value(0.5f)), "50%");
  EXPECT_EQ(p->fromString("25%"), Value(0.25f));
  p->assigned(3);  // nothing to record
  EXPECT_EQ(p->identifier(), "Filter1Pan");

  // A caller that must keep identifiers apart gives one.
  ParameterImpl<PanImpl> own(PanImpl(&sel, "Send Level 1"), {}, "SendLevel1_2");
  EXPECT_EQ(own.identifier(), "SendLevel1_2");
  EXPECT_EQ(own.name(), "Send Level 1");
}

TEST(TypedAdaptors, WrapParamAsParameter) {
  Sound s;
  // The adaptor works on s.volume itself, so a change made on either side is seen by the other,
  // and s must outlive it.
  WrapParamAsParameter<T::Gain_0_2_d1> volume(s.volume, "Slot Volume");
  EXPECT_EQ(volume.name(), "Slot Volume");
  EXPECT_EQ(volume.identifier(), "SlotVolume");
  volume.set(3.0);
  EXPECT_EQ(s.volume.value, 2.f);
  s.volume.value = 0.5f;
  EXPECT_EQ(volume.get(), Value(0.5f));
  EXPECT_EQ(volume.defaultValue(), Value(1.f));
  // A factor of 0.5 is 20 * log10(0.5) = -6.02 dB.
  EXPECT_EQ(volume.toString(volume.get()), "-6 dB");

  // The bypass switch the AAX wrapper adds.
  T::Bool bypass;
  WrapParamAsParameter<T::Bool> b(bypass, "bypass");
  b.setNormalized(1);
  EXPECT_TRUE(bypass.value);
  // The reported default is 1, in the std::uint8_t alternative, although a fresh T::Bool holds
  // false.
  EXPECT_EQ(b.range().defaultValue, Value(std::in_place_type<std::uint8_t>, std::uint8_t(1)));
}

TEST(TypedAdaptors, GroupMembershipIsCounted) {
  Sound s;
  struct Handler : DefaultParameterHandler {
    Handler() : DefaultParameterHandler(nullptr, 4) {}
  } handler;
  KVLib::Ref<AudioPlugin::ParameterGroup> group = new AudioPlugin::ParameterGroup(handler, "Amp", "Amplifier");
  {
    WrapParamAsParameter<T::Gain_0_2_d1> volume(s.volume, "Volume", group.get());
    EXPECT_EQ(group->parameterCount, 1);
    EXPECT_EQ(volume.group, group);
    // The prefix comes from the short name "Amp", not from "Amplifier".
    EXPECT_EQ(parameterName(volume, NameWithIdPrefix), "AmpVolume");
  }
  EXPECT_EQ(group->parameterCount, 0);
}

TEST(TypedAdaptors, RemappedParameterKeepsItsBasesIdentifier) {
  Sound s;
  Selection sel;
  sel.selected = &s;
  using Remapped = RemappedParameter<ParameterImpl<CutoffImpl>, KVLib::Math::RemapExpFixed<3>>;
  Remapped cutoff(CutoffImpl(&sel, "Filter 1 Cutoff"));
  ParameterImpl<CutoffImpl> plain(CutoffImpl(&sel, "Filter 1 Cutoff"));
  EXPECT_EQ(cutoff.identifier(), plain.identifier());
  EXPECT_EQ(cutoff.range().defaultValue, plain.range().defaultValue);
  cutoff.setNormalized(0.5);
  // The cubic curve turns 0.5 into 0.125, and 20 + 0.125 * 19980 = 2517.5 rounds to 2518. The
  // plain parameter is linear: 20 + 0.5 * 19980 = 10010. Both write the same cutoff, so each
  // result is checked before the next write.
  EXPECT_EQ(s.cutoff.value, 2518);
  plain.setNormalized(0.5);
  EXPECT_EQ(s.cutoff.value, 10010);
}

TEST(TypedAdaptors, WrapVParamAsParameter) {
  Assignable target;
  target.hostIndex = 7;
  {
    WrapVParamAsParameter w(target);
    // Here the identifier is the VParam's name as it stands, blank included, where ParameterImpl
    // strips it.
    EXPECT_EQ(w.identifier(), "Mix Level");
    // The pairs run in order on one target, so a result can depend on the one before. 3 and 5 are
    // recorded as they are; -1 and -9 clear the index to -1; -2 leaves what is there, which is 3
    // the first time and -1 the last.
    const std::pair<int, int> cases[] = {{3, 3}, {-2, 3}, {-1, -1}, {5, 5}, {-9, -1}, {-2, -1}};
    for (auto [index, recorded] : cases) {
      w.assigned(index);
      EXPECT_EQ(target.hostIndex, recorded) << index;
    }
    w.set(0.25f);
    EXPECT_EQ(target.accessor.value, 0.25f);
    EXPECT_EQ(w.fromString("50"), Value(0.5f));
  }
  // The wrapped VParam outlives its adaptor untouched.
  EXPECT_EQ(target.get(), Value(0.25f));

  T::Level_0_1 raw;
  _VParamImpl<T::Level_0_1, T::Level_0_1&> plain(raw, "Mix Level");
  WrapVParamAsParameter w(plain);
  w.assigned(4);  // not assignable: nothing happens
  EXPECT_EQ(w.identifier(), "Mix Level");
}

TEST(TypedAdaptors, ParameterOverAFoundVParam) {
  Insert insert;
  // Looks the parameter up through insert on access, so name, range and value follow hasEffect.
  ParameterImpl<call_wrapper<VParam, decltype(firstOf)>> p{call_wrapper<VParam, decltype(firstOf)>(&insert)};
  // Built while the insert is empty: the identifier stays the placeholder's.
  EXPECT_EQ(p.identifier(), "<none>");
  EXPECT_EQ(p.name(), "<none>");
  // The placeholder is an integer percentage, so half way is the integer 50, not 50.f.
  EXPECT_EQ(p.fromNormalized(0.5), Value(std::int32_t(50)));
  insert.hasEffect = true;
  EXPECT_EQ(p.name(), "Mix");
  EXPECT_EQ(p.identifier(), "<none>");
  p.setNormalized(0.25);
  EXPECT_EQ(insert.mix.value, 0.25f);
  EXPECT_EQ(p.range().defaultValue, Value(1.f));
}

TEST(TypedAdaptors, DestructionReleasesTheImplementationOnly) {
  bool gone = false;
  Sound s;
  {
    KVLib::Ref<AudioPlugin::Parameter> p = new ParameterImpl<Watched>(Watched(&gone));
    KVLib::Ref<AudioPlugin::Parameter> q = p;
    EXPECT_EQ(p->refCount(), 2);
  }
  EXPECT_TRUE(gone);
  {
    KVLib::Ref<AudioPlugin::Parameter> w = new WrapParamAsParameter<T::Gain_0_2_d1>(s.volume, "Volume");
    w->set(0.5);
  }
  EXPECT_EQ(s.volume.value, 0.5f);
}

// A parameter that tells where it was destroyed.
struct CountedGain : WrapParamAsParameter<T::Gain_0_2_d1> {
  using WrapParamAsParameter::WrapParamAsParameter;
  ~CountedGain() override {
    // Runs on whichever thread drops the last reference, hence the atomic counters; they are
    // static because the object is gone by the time the test reads them.
    ++destroyed;
    if (std::this_thread::get_id() != creator) ++elsewhere;
  }
  static inline std::thread::id creator;
  static inline std::atomic<int> destroyed{0}, elsewhere{0};
};

TEST(TypedAdaptors, LastReferenceMayGoOnAnyThread) {
  Sound s;
  // Set before the first worker starts, so the workers can read it without a lock.
  CountedGain::creator = std::this_thread::get_id();
  // Counted from nought in every run, so that the test may be repeated in one process.
  CountedGain::destroyed = 0;
  CountedGain::elsewhere = 0;
  constexpr int rounds = 50;
  for (int round = 0; round < rounds; ++round) {
    KVLib::Ref<AudioPlugin::Parameter> p = new CountedGain(s.volume, "Volume");
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Four workers hold references and drop them together, after the creating thread has
    // dropped its own: the last one always goes on a worker, the counts race.
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([q = p, &go]() mutable {
        while (!go.load()) std::this_thread::yield();
        q.reset();
      });
    // The workers still hold four references and wait for go, so the object must survive this. One
    // object is destroyed per finished round, so the count at this point equals round.
    p.reset();
    EXPECT_EQ(CountedGain::destroyed.load(), round) << "destroyed while referenced";
    go = true;
    // Once the workers are joined, their four references are gone and the count is final.
    for (auto& t : threads) t.join();
    EXPECT_EQ(CountedGain::destroyed.load(), round + 1) << "destroyed once";
  }
  EXPECT_EQ(CountedGain::elsewhere.load(), rounds);
}

TEST(TypedAdaptors, UniqueIdentifiers) {
  // The sound sends and the slot sends share their display names.
  const std::vector<std::string_view> names = {"Send Level 1", "Send Pre Fader 1", "Slot Volume", "Send Level 1",
                                               "Send Level 2", "Send Level 2", "SendLevel1_2", "Send Level 1"};
  // A repeated identifier gets the lowest free suffix, from _2 on. The second "Send Level 1"
  // cannot take _2, because the seventh name already has that identifier, even though it comes
  // later in the list; it gets _3, and the last one gets _4.
  const std::vector<std::string> ids = uniqueParameterIds(names);
  const std::vector<std::string> expected = {"SendLevel1", "SendPreFader1", "SlotVolume", "SendLevel1_3",
                                             "SendLevel2", "SendLevel2_2",  "SendLevel1_2", "SendLevel1_4"};
  EXPECT_EQ(ids, expected);
}

TEST(TypedBuilders, TimesAndFrequenciesGetTheirHostCurve) {
  Sound s;
  Selection sel;
  sel.selected = &s;
  ParameterPtr cutoff = bindParameter<T::FreqI_20_20000_d20000, std::remove_const_t<decltype(cutoffOf)>>(&sel, "Filter 1 Cutoff");
  ParameterPtr pan = bindParameter<T::Level_m1_1, std::remove_const_t<decltype(panOf)>>(&sel, "Pan");
  EXPECT_EQ(cutoff->refCount(), 1);
  EXPECT_EQ(sel.calls, 0);
  cutoff->setNormalized(0.5);
  pan->setNormalized(0.5);
  EXPECT_EQ(s.cutoff.value, 2518);
  EXPECT_EQ(s.pan.value, 0.f);
  EXPECT_EQ(cutoff->identifier(), "Filter1Cutoff");

  ParameterPtr glide = wrapValue(s.glide, "Glide");
  glide->setNormalized(0.5);
  // The fifth-power curve gives 100000 * 0.5^5 = 3125. The text shows this in seconds, rounded to
  // three digits.
  EXPECT_EQ(s.glide.value, 3125.f);
  EXPECT_EQ(glide->toString(glide->get()), "3.13s");
  ParameterPtr volume = wrapValue(s.volume, "Volume");
  volume->setNormalized(0.25);
  EXPECT_EQ(s.volume.value, 0.5f);
  ParameterPtr start = wrapValue(s.start, "Start");
  start->setNormalized(0.5);
  EXPECT_EQ(std::get<StartOffset::Time>(s.start.value), 3125.f);
  static_assert(host_remap<T::Freq_0_500_d500>::exponent == 3 && host_remap<T::Time_0_100000>::exponent == 5 &&
                host_remap<StartOffsetParam>::exponent == 0 && host_remap<T::Level_0_1>::exponent == 0);
}

TEST(TypedBuilders, ArpeggiatorAndForwardedParameters) {
  ArpBlock block;
  ParameterPtr length = wrapArp<T::Level_0_1_d1>(&block, "ArpLength", ArpField::Length);
  // Changed after the parameter was made: the pattern is looked up when the value is set.
  block.current = 6;
  length->set(0.5f);
  EXPECT_EQ(block.patterns[6].length, 0.5f);
  EXPECT_EQ(block.patterns[0].length, 1.f);
  EXPECT_EQ(length->identifier(), "ArpLength");

  Insert insert;
  insert.hasEffect = true;
  ParameterPtr first = bindForwardingParameter<std::remove_const_t<decltype(firstOf)>>(&insert);
  EXPECT_EQ(first->identifier(), "Mix");
  first->set(0.75f);
  EXPECT_EQ(insert.mix.value, 0.75f);

  T::Level_0_1 raw;
  _VParamImpl<T::Level_0_1, T::Level_0_1&> effectParam(raw, "Wet");
  ParameterPtr wet = wrapVParam(effectParam);
  wet->set(0.5f);
  // The value travels from wet through effectParam to raw, so both of these must outlive wet.
  EXPECT_EQ(raw.value, 0.5f);
  EXPECT_EQ(wet->identifier(), "Wet");
}
