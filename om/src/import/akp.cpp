// Akai program files ("RIFF" form "APRG") as programs: key groups into groups and regions, the
// zones' samples loaded beside the file by name, the envelope, filter, LFO, tuning and
// modulation settings into sound shapes.
#include <om/import/akp.h>
#include <om/import/delegate.h>
#include <om/import/modentries.h>
#include <om/model/program.h>

#include <kvlib/io/riff.h>
#include <kvplug/startup/startup.h>
#include <kvplug/wave/types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace OM {

namespace {

using Mod = OMEngine::Modulation::Source;
using Dest = OMEngine::Modulation::Dest;

// Only the Program slot is filled; the slots of the other item kinds keep their default value, so
// this format names no file type for them.
Import::Format::KindTable akpKinds() {
  Import::Format::KindTable kinds;
  kinds[std::size_t(Bank::Item::Program)] = Import::Format::KindTypes{Bank::Item::Program, {KVUi::FileTypes{"AKAI AKP Files", {"akp"}}}};
  return kinds;
}

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// Reads a raw byte as two's complement: 0x0A gives 10 and 0xF6 gives -10. Signed settings need it,
// since the records hold unsigned bytes.
int s8(std::uint8_t b) { return std::int8_t(b); }

// 0 gives 0.01 ms, 100 gives 5000 ms.
float timeOf(std::uint8_t x) {
  // The exponent runs in a straight line from -2 at 0 to 3.69897, the logarithm of 5000, at 100,
  // so 50 gives about 7.07. Bytes over 100 go on up the curve until the clamp stops them at
  // 100000.
  return clampf(std::pow(10.0f, float(x) * 0.01f * (3.69897f + 2.0f) - 2.0f), 0.0f, 100000.0f);
}

// Turns a source code of the file into the model's source number. Different codes may share one,
// as 1 and 12 both give 16. Source 0 means none, and addEntry adds no row for it.
Mod sourceOf(std::uint8_t code) {
  static constexpr int table[15] = {0, 16, 15, 18, 21, 12, 9, 4, 5, 1, 2, 3, 16, 15, 21};
  // Codes past the table name no source.
  return Mod(code < 15 ? table[code] : 0);
}

// The first free row; nothing for a zero amount, source or destination, or a full shape.
OMEngine::Modulation::Entry& addEntry(SoundParams& shape, int amount, Mod source, Dest destination, float scale) {
  // A refused request returns this reset row, so callers can read or write the result without a
  // null test. It is shared by the calls of one thread, so nothing written to it lasts past the
  // next refusal.
  static thread_local OMEngine::Modulation::Entry scratch;
  if (amount == 0 || source == Mod(0) || destination == Dest::None) return scratch = {};
  for (auto& e : shape.modulation)
    if (e.source == Mod(0)) {
      e.source = source;
      e.destination = destination;
      // A nonzero scale multiplies the amount directly: 2 with scale 100 stores 200. Scale 0 first
      // maps -100..100 onto 0..1 (-100 gives 0, 0 gives 0.5, 100 gives 1) and lets typedAmount
      // turn that into the destination's unit.
      e.amount = scale != 0 ? float(amount) * scale : Import::typedAmount(destination, amount * 0.005 + 0.5);
      return e;
    }
  return scratch = {};
}

template <std::size_t N>
using Record = std::array<std::uint8_t, N>;

// Reads the file in one pass. Program-wide chunks build up m_group and m_shape, and each key group
// starts from copies of them, so a program-wide chunk affects only the key groups that follow it.
// An object serves one read(), which uses up its stream.
class Reader {
public:
  // The initialisers depend on the order in which the members are declared: m_in works on the
  // stream m_stream owns, and the group and shape take their names from m_program. The delegate is
  // held by reference and must outlive the reader.
  Reader(const KVLib::URL& url, const Import::LoadingDelegate& delegate)
      : m_delegate(delegate), m_stream(url.openInStream()), m_in(*m_stream),
        m_program(KVLib::makeRef<Program>(KVPlug::SoundItem(KVLib::URL(), KVPlug::SoundItem::nameFromUrl(url)))),
        m_group(m_program->name()), m_shape(m_program->name()) {}

  LoadResult read() {
    if (m_in.readFourcc() != KVLib::fourcc("RIFF")) throw std::invalid_argument("Not a valid RIFF file");
    // The RIFF length is read and dropped. The loop below goes by the bytes left in the stream.
    m_in.read<std::uint32_t>();
    if (m_in.readFourcc() != KVLib::fourcc("APRG")) throw std::invalid_argument("Not a valid Akai program file");
    while (m_in.stream().remaining() > 0) {
      KVLib::IO::RiffChunk chunk(m_in);
      const KVLib::fourcc id = chunk.id();
      if (id == KVLib::fourcc("out ")) {
        // Kept as raw bytes until mods() turns them into rows, so this chunk counts only when it
        // comes before "mods".
        m_out = record<8>(chunk);
        m_outSeen = true;
      } else if (id == KVLib::fourcc("tune")) {
        tune(record<22>(chunk));
      } else if (id == KVLib::fourcc("lfo ")) {
        lfo(record<12>(chunk));
      } else if (id == KVLib::fourcc("mods")) {
        mods(record<38>(chunk));
      } else if (id == KVLib::fourcc("kgrp")) {
        keyGroup(chunk);
      }
      // Chunks with other ids, and bytes behind a record, are not read above. The loop relies on
      // close() to leave the stream at the next chunk.
      chunk.close();
    }
    m_program->mergeDuplicates(false, false);
    return m_program;
  }

private:
  // A known chunk shorter than its record is refused before it is read.
  template <std::size_t N>
  Record<N> record(KVLib::IO::RiffChunk& chunk) {
    // A longer chunk is accepted and just its first N bytes are used.
    if (chunk.remaining() < N)
      throw std::runtime_error("Invalid Akai program chunk '" + chunk.id().str() + "' (too short)");
    Record<N> r{};
    // The chunk's length is what its header claims; the file may still end earlier, and this
    // catches that.
    if (m_in.stream().read(r.data(), N) != N) throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
    return r;
  }

  // A tune in cents as the group's coarse and fine tune (the semitones within -127..127).
  static void setTune(Group& group, int cents) {
    // The limit of 12750 is 127 semitones and 50 cents, which keeps the coarse part within a
    // signed byte.
    const auto t = KVPlug::Wave::splitTune(std::clamp(cents, -12750, 12750));
    group.coarse = t.coarse;
    group.fine = t.fine;
  }

  // The source codes stand in every second byte from 5: slot 0 at byte 5, slot 16 at byte 37, the
  // last of the record. Before a "mods" chunk has been read the answer is source 0, so rows asked
  // for by slot are not added.
  Mod slotSource(int k) const { return m_modsSeen ? sourceOf(m_mods[std::size_t(5 + 2 * k)]) : Mod(0); }

  void tune(const Record<22>& t) {
    // The sum is kept as well as set on the group, because a key group adds its own cents to it
    // and splits the total anew. With t[1] = 2 and t[2] = 0xF6 it is 200 - 10 = 190.
    m_programCents = 100 * std::max(s8(t[1]), -127) + s8(t[2]);
    setTune(m_group, m_programCents);
    // One row serves both bytes, so the larger one is taken; a value of 2 becomes 200.
    addEntry(m_shape, std::max(t[15], t[16]), Mod(15), Dest::PitchRaw, 100);
    addEntry(m_shape, s8(t[18]), Mod(18), Dest::PitchRaw, 100);
  }

  void lfo(const Record<12>& l) {
    const std::size_t i = m_lfoCount++;
    // The model has two LFOs; a third chunk is ignored.
    if (i >= 2) return;
    // The raw bytes stay available because mods() takes the amounts of its LFO rows from bytes 9
    // to 11.
    m_lfo[i] = l;
    m_lfoSeen[i] = true;
    struct Wave {
      KVPlug::Modulation::LFO::Type type;
      float amp, pos;
    };
    using T = KVPlug::Modulation::LFO::Type;
    // An amp of -1 turns the wave over. It is carried by the sign of the depth: waveform 4 with
    // l[4] = 50 gives a depth of -0.5.
    static constexpr Wave waves[9] = {{T::Sinus, 1, 0},    {T::Triangle, 1, 0}, {T::Square, 1, 0},
                                      {T::Square, 1, 0.5},  {T::Square, -1, 0.5}, {T::Sawtooth, 1, 0},
                                      {T::Sawtooth, 1, 0.5}, {T::Sawtooth, -1, 0.5}, {T::Sinus, 1, 0}};
    auto& target = m_shape.lfo[i];
    // A waveform past the table is ignored: the LFO keeps its own.
    const float sign = l[1] < 9 ? waves[l[1]].amp : 1.0f;
    target.depth = clampf(float(l[4]) * sign * 0.01f, -1, 1);
    if (l[1] < 9) {
      target.type = waves[l[1]].type;
      target.pos = clampf(waves[l[1]].pos, 0, 1);
    }
    target.rate = clampf(float(l[2]) * 0.01f, 0, 500);
    target.fadeIn = clampf(float(l[3]) * 0.01f, 0, 100000);
    // Both calls run when l[6] is 0 and l[5] is not, and then the trigger 3 is set last.
    if (l[6] == 0) Import::setLfoTrigger(target, 0);
    if (l[5] != 0) Import::setLfoTrigger(target, 3);
    // These rows aim at the amplitude of the first LFO, so they are added for that one alone.
    if (i == 0) {
      addEntry(m_shape, s8(l[7]), Mod(16), Dest::Lfo1Amp, 0);
      addEntry(m_shape, s8(l[8]), Mod(18), Dest::Lfo1Amp, 0);
    }
  }

  void mods(const Record<38>& m) {
    m_mods = m;
    m_modsSeen = true;
    // A chunk that has not been read yet counts as amount 0, which addEntry turns away. So "lfo "
    // and "out " have to come before "mods" for their rows to appear.
    auto lfoAmount = [&](std::size_t lfo, std::size_t byte) { return m_lfoSeen[lfo] ? s8(m_lfo[lfo][byte]) : 0; };
    auto outAmount = [&](std::size_t byte) { return m_outSeen ? s8(m_out[byte]) : 0; };
    // Each line pairs a source slot with a destination and the byte holding its amount. The lines
    // with Dest::None add no row. The order matters when the matrix runs full: the later lines are
    // the ones left out.
    const struct {
      int k;
      Dest dest;
      int amount;
    } slots[] = {
        {5, Dest::Lfo1Rate, lfoAmount(0, 9)}, {6, Dest::None, lfoAmount(0, 10)}, {7, Dest::Lfo1Amp, lfoAmount(0, 11)},
        {8, Dest::Lfo2Rate, lfoAmount(1, 9)}, {9, Dest::None, lfoAmount(1, 10)}, {10, Dest::Lfo2Amp, lfoAmount(1, 11)},
        {0, Dest::AEGAmp, outAmount(2)},      {1, Dest::AEGAmp, outAmount(3)},   {2, Dest::Pan, outAmount(4)},
        {3, Dest::Pan, outAmount(5)},         {4, Dest::Pan, outAmount(6)},
    };
    for (const auto& s : slots) addEntry(m_shape, s.amount, slotSource(s.k), s.dest, 0);
  }

  // Works on copies, so nothing set here reaches the next key group. A zone takes the group, shape
  // and region as they stand when its chunk is read, so the "kloc", "env " and "filt" settings
  // affect only zones behind them. A key group without zones adds nothing to the program.
  void keyGroup(KVLib::IO::RiffChunk& outer) {
    Group group = m_group;
    SoundParams shape = m_shape;
    Region region;
    int envelopes = 0;
    int cents = m_programCents;
    while (outer.remaining() > 0) {
      KVLib::IO::RiffChunk chunk(m_in);
      const KVLib::fourcc id = chunk.id();
      if (id == KVLib::fourcc("kloc")) {
        const auto k = record<16>(chunk);
        // Capped before it is narrowed: a byte of 200 would otherwise turn into a negative key.
        region.setLowKey(std::int8_t(std::min<int>(k[4], 127)));
        region.setHighKey(std::int8_t(std::min<int>(k[5], 127)));
        // With 190 cents from the program, k[6] = -1 and k[7] = 5, the group gets 190 - 100 + 5 =
        // 95.
        cents += 100 * s8(k[6]) + s8(k[7]);
        setTune(group, cents);
        group.chokeGroup = std::uint8_t(std::min<int>(k[14], 127));
        addEntry(shape, s8(k[10]), slotSource(11), Dest::Pitch, 1);
        addEntry(shape, s8(k[11]), slotSource(12), Dest::Pitch, 1);
        addEntry(shape, s8(k[12]), slotSource(13), Dest::Volume, 0);
      } else if (id == KVLib::fourcc("env ")) {
        const auto e = record<18>(chunk);
        envelope(shape, e, envelopes++);
      } else if (id == KVLib::fourcc("filt")) {
        filter(shape, record<10>(chunk));
      } else if (id == KVLib::fourcc("zone")) {
        zone(group, shape, region, record<46>(chunk));
      }
      chunk.close();
    }
  }

  // The position of the chunk in its key group picks the target: the first sets the amplitude
  // envelope, the second and third set env[0] and env[1], and later ones are ignored.
  void envelope(SoundParams& shape, const Record<18>& e, int n) {
    using Aeg = OMEngine::SoundParameters::Aeg;
    if (n == 0) {
      shape.aeg.level[Aeg::Level1] = clampf(float(e[6]) * 0.01f, 0, 1);
      shape.aeg.level[Aeg::Sustain] = clampf(float(e[7]) * 0.01f, 0, 1);
      shape.aeg.time[Aeg::Attack] = timeOf(e[1]);
      shape.aeg.time[Aeg::Decay1] = timeOf(e[2]);
      shape.aeg.time[Aeg::Decay2] = timeOf(e[3]);
      shape.aeg.time[Aeg::Release] = timeOf(e[4]);
      addEntry(shape, s8(e[10]), Mod(12), Dest::AEGAttack, 0);
      addEntry(shape, s8(e[12]), Mod(9), Dest::AEGTime, 0);
      addEntry(shape, s8(e[14]), Mod(12), Dest::AEGTime, 0);
      addEntry(shape, s8(e[15]), Mod(18), Dest::AEGTime, 0);
    } else if (n <= 2) {
      auto& env = shape.env[std::size_t(n - 1)];
      env.level.fill(clampf(float(e[5]) * 0.01f, -1, 1));
      env.time = {timeOf(e[1]), timeOf(e[2]), timeOf(e[4])};
      if (n == 1) addEntry(shape, s8(e[9]), Mod(2), Dest::Filter1Freq, 0);
    }
  }

  void filter(SoundParams& shape, const Record<10>& f) {
    using Type = KVPlug::Filters::Biquad::Type;
    using Poles = KVPlug::Filters::Biquad::Poles;
    auto& f1 = shape.filter1;
    // Steps of 200: 0 is lifted to 20, 50 gives 10000 and 100 gives 20000, the top.
    f1.cutoff = std::clamp(int(f[2]) * 200, 20, 20000);
    f1.resonance = clampf(float(f[3]) * 0.01f, 0, 1);
    const int mode = f[1];
    auto set = [&](Type t, Poles p) {
      f1.type = t;
      f1.slope = p;
    };
    // The tests are read in order, and the ones with <= rely on the earlier ones having taken the
    // lower modes: 6 to 8 are high-pass, 12 to 16 notch, 17 to 21 peak. Modes 22 to 25 set up the
    // insert effect and, like modes above 25, leave the filter type as it was.
    if (mode == 0 || mode == 2) set(Type::LowPass, Poles::dB12);
    else if (mode == 1) set(Type::LowPass, Poles::dB24);
    else if (mode == 3 || mode == 5) set(Type::BandPass, Poles::dB12);
    else if (mode == 4) set(Type::BandPass, Poles::dB24);
    else if (mode <= 8) set(Type::HighPass, Poles::dB12);
    else if (mode == 9) set(Type::Notch, Poles::dB12);
    else if (mode == 10) set(Type::LowShelf, Poles::dB12);
    else if (mode == 11) set(Type::HighShelf, Poles::dB12);
    else if (mode <= 16) set(Type::Notch, Poles::dB12);
    else if (mode <= 21) set(Type::Peak, Poles::dB12);
    else if (mode <= 25) {
      shape.insert.setType(OMEngine::Insert::Type::Phaser);
      OMEngine::FXWrapper& unit = shape.insert;
      for (std::size_t i = 0; i < 2 && i < unit.paramCount(); ++i) {
        KVPlug::VParam& p = unit.param(i);
        p.set(p.fromNormalized(float(f[2 + i]) * 0.01f));
      }
    }
    if (f1.type == Type::Off) return;
    auto& tracking = addEntry(shape, s8(f[4]), Mod(9), Dest::Filter1Freq, 0);
    // A refused row comes back with source 0, and its amount is left alone. A real row gets an
    // amount that depends on the cutoff set above.
    if (tracking.source != Mod(0))
      tracking.amount = Import::typedAmount(Dest::Filter1Freq, s8(f[4]) * f1.cutoff * 0.01 + 0.5);
    for (int k = 14; k <= 16; ++k) addEntry(shape, s8(f[std::size_t(5 + k - 14)]), slotSource(k), Dest::Filter1Freq, 0);
  }

  // Adds one group with one region for the zone. When the sample does not load, they are added all
  // the same, but without the wave and the zone's settings.
  void zone(const Group& keyGroup, const SoundParams& keyShape, const Region& keyRegion, const Record<46>& z) {
    if (z[1] == 0) return;
    Group group = keyGroup;
    Region region = keyRegion;
    SoundParams shape = keyShape;
    std::string name;
    // z[1] is the length of the name; at most 20 characters are taken, and a zero byte ends it
    // sooner.
    for (std::size_t i = 0; i < std::min<std::size_t>(z[1], 20) && z[2 + i] != 0; ++i) name += char(z[2 + i]);
    // A name, never a path: one that leaves the program's folder plays nothing.
    const bool isName = name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                        name.find("..") == std::string::npos;
    const LoadResult r = isName ? m_delegate.loadItem(Bank::Item::Wave, name + ".wav") : LoadResult();
    // Index 5 is the wave alternative of LoadResult, the one std::get takes below.
    if (r.index() == 5) {
      region.setWave(std::get<5>(r));
      region.setLowVelocity(std::int8_t(std::min<int>(z[34], 127)));
      region.setHighVelocity(std::int8_t(std::min<int>(z[35], 127)));
      // The zone's tune goes to the region, over the wave's own fine tune; the program's and
      // key group's stay with the group, so each is heard once. The root key stays the
      // wave's: a transpose moved into it would play the other way.
      const auto tune = KVPlug::Wave::splitTune(
          std::clamp(100 * (region.shift[0] + s8(z[37])) + region.fine() + s8(z[36]), -12750, 12750));
      // With no shift, a wave fine tune of 10, z[37] = 1 and z[36] = -20, the total is 100 + 10 -
      // 20 = 90 cents. setWave has to run first, because fine() is read after it.
      region.setFine(tune.fine);
      region.shift[0] = tune.coarse;
      // A linear gain: -100 gives 0, 0 gives 1 and 100 gives 2.
      group.volume = clampf(float(s8(z[42]) + 100) / 100.0f, 0, 2);
      // The zone moves the key group's cutoff: -10 on 10000 gives 8000.
      shape.filter1.cutoff = std::clamp(s8(z[38]) * 200 + shape.filter1.cutoff, 20, 20000);
      group.pan = clampf(float(s8(z[39])) * 0.02f, -1, 1);
      shape.velocity = clampf(float(z[45] * 256 + z[44]) * 0.00010001f, -1, 1);
      if (z[43] == 0) Import::setKeyScale(group, 0);
      switch (z[40]) {
        case 0: break;
        case 1: group.playMode = OMEngine::Layer::PlayMode::Oneshot; break;
        case 2:
          region.setRelease(0);
          region.setLoop(Mapping::noSegment);
          break;
        case 3:
          region.setLoop(0);
          region.setRelease(Mapping::noSegment);
          break;
        default:
          region.setLoop(0);
          region.setRelease(0);
          break;
      }
      // Outputs 1 to 4 become 0 to 3, while 9 to 16 and 17 to 24 both become 4 to 11. Other values
      // keep the group's output.
      const int out = z[41];
      if (out >= 1 && out <= 4) group.output = out - 1;
      else if (out >= 9 && out <= 16) group.output = out - 5;
      else if (out >= 17 && out <= 24) group.output = out - 13;
    }
    auto added = KVLib::makeRef<Region>(region);
    bool chosen = false;
    // A zone whose modulation rows equal those of the program's shape, or else of its key group's,
    // shares that shape and keeps its differences as offsets on the region. When neither base can
    // express the differences, the zone's full shape is added.
    for (const SoundParams* base : {static_cast<const SoundParams*>(&m_shape), &keyShape}) {
      if (shape.modulation != base->modulation) continue;
      if (auto o = shape.offsetsFrom(*base)) {
        group.sound = m_program->findOrAddSoundShape(*base);
        if (!o->isZero()) added->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*o));
        chosen = true;
        break;
      }
    }
    if (!chosen) group.sound = m_program->findOrAddSoundShape(shape);
    group.clearRegions();
    group.regions.push_back(added);
    m_program->findOrAddGroup(group, false);
  }

  const Import::LoadingDelegate& m_delegate;
  std::unique_ptr<KVLib::IO::InStream> m_stream;
  KVLib::IO::Reader m_in;
  KVLib::Ref<Program> m_program;
  Group m_group;
  SoundParams m_shape;
  // The program's transpose and fine tune in cents, to which each key group adds its own.
  int m_programCents = 0;
  Record<8> m_out{};
  bool m_outSeen = false;
  std::array<Record<12>, 2> m_lfo{};
  std::array<bool, 2> m_lfoSeen{};
  std::size_t m_lfoCount = 0;
  Record<38> m_mods{};
  bool m_modsSeen = false;
};

} // namespace

AKPFormat::AKPFormat() : Import::Format(akpKinds()) {}

LoadResult AKPFormat::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  // The reader lives for this one call. Its exceptions for a wrong header, a short chunk or an
  // early end of file pass on to the caller.
  return Reader(url, delegate).read();
}

namespace {
constexpr KVPlug::Startup::Row akpRow{KVPlug::Startup::Phase::ImportFormats, 5, KVPlug::Startup::Kind::Registration,
                                      "import format Akai program (\"akp\")"};
KVP_STARTUP(akpRow) const KVLib::AutoRegistered<AKPFormat> akpFormat;
} // namespace

} // namespace OM
