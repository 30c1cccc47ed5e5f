// Builds sound-model graphs for tests: waves made by sox in a scratch folder, contexts that
// count what they are asked, and (further down) mappings, regions, groups, programs, slots,
// performances and banks from a compact description. The reader, writer and state tests reuse
// it for their round trips.
#pragma once

#include "tempfolder.h"

#include <om/model/bank.h>
#include <om/model/buses.h>
#include <om/model/group.h>
#include <om/model/mapping.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/writer.h>
#include <kvplug/param/busnames.h>
#include <kvplug/wave/formats/wav.h>

#include "testutil.h"
#include "wavetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ModelTest {

// A sine of `frames` frames at 44100 Hz, 16 bits, made by sox.
inline void soxSine(const std::string& file, std::uint32_t frames, int channels = 1) {
  WaveTest::run("sox -r 44100 -c " + std::to_string(channels) + " -n -b 16 '" + file + "' synth " +
                std::to_string(frames) + "s sine 440 2>&1");
}

// Counts the buffers it makes and takes back; otherwise the default behaviour.
class CountingContext : public OM::WaveContext {
public:
  explicit CountingContext(std::uint32_t threshold = 65536) : threshold(threshold) {}
  std::uint32_t streamThreshold() const override { return threshold; }
  KVLib::Ref<OM::RangedWaveBuffer> makeBuffer(const std::shared_ptr<KVPlug::Wave::Source>& source,
                                              KVPlug::Wave::Range range) override {
    ++made;
    return OM::WaveContext::makeBuffer(source, range);
  }
  void releaseBuffer(OM::RangedWaveBuffer* buffer) noexcept override {
    ++released;
    OM::WaveContext::releaseBuffer(buffer);
  }

  std::uint32_t threshold;
  int made = 0;
  int released = 0;
};

// The frames sox reads from a wave written out as a WAV file `file`.
inline long long soxFramesOf(const OM::Wave& wave, const std::string& file) {
  {
    KVLib::IO::FileOutStream out(file);
    KVLib::IO::Writer w(out);
    KVPlug::Wave::WavSink sink(w);
    sink.put(*wave.source());
    sink.end();
    out.close();
  }
  return std::stoll(WaveTest::run("sox --i -s '" + file + "'"));
}

// A scratch folder with sox-made waves, each made once per name.
class Waves : public KVTest::TempDir {
protected:
  // A sine of `frames` frames at 44100 Hz, 16 bits.
  std::string soxWave(const std::string& name, std::uint32_t frames, int channels = 1) {
    const std::string file = path(name + ".wav");
    if (!made.count(file)) {
      soxSine(file, frames, channels);
      made[file] = frames;
    }
    return file;
  }
  // soxi's frame count: the witness that the file really has the frames asked for.
  static std::uint64_t soxiFrames(const std::string& file) { return std::stoull(WaveTest::run("soxi -s '" + file + "'")); }

  KVLib::Ref<OM::Wave> wave(const std::string& name, std::uint32_t frames, OM::WaveContext& context, int channels = 1) {
    return KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(soxWave(name, frames, channels)), context);
  }
  KVLib::Ref<OM::Wave> wave(const std::string& name, std::uint32_t frames = 1000, int channels = 1) {
    return wave(name, frames, context, channels);
  }

  // Held by the fixture, so it outlives the waves the test makes.
  KVLib::Ref<CountingContext> contextRef = KVLib::makeRef<CountingContext>();
  CountingContext& context = *contextRef;
  std::map<std::string, std::uint32_t> made;
};

// Builds model graphs from compact descriptions; waves are sox-made in its own scratch folder
// and shared by name, so two regions on "kick" play one wave object.
//
// Sources are texts: "kick" (a sox wave of 1000 frames) or "kick:200000" (of that many frames;
// the first mention decides), a built-in name ("OSC:Saw", "Noise:Pink", "<none>"), or "matrix:x"
// (a matrix made earlier with matrix()).
class Builder {
public:
  struct RegionDesc {
    std::string source;
    int lowKey = 0, highKey = 127, lowVelocity = 0, highVelocity = 127;
    OM::Mapping::Mode mode = OM::Mapping::Mode::Auto;
  };
  // A grid of sources, row by row; thresholds evenly spaced.
  struct MatrixDesc {
    std::string name;
    std::size_t columns = 1, rows = 1;
    std::vector<std::string> cells;
  };

  Builder() = default;
  ~Builder() {
    // Items first: they may still hold buffers of the context.
    performances.clear();
    programs.clear();
    waves.clear();
    matrices.clear();
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  KVLib::Ref<OM::Wave> wave(const std::string& desc) {
    const std::size_t colon = desc.find(':');
    const bool sized = colon != std::string::npos && desc.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    const std::string name = sized ? desc.substr(0, colon) : desc;
    if (!sized && (desc == "<none>" || colon != std::string::npos)) {
      const std::string text = desc == "<none>" ? desc : "builtin://#" + KVLib::URL::escape(desc);
      return OM::Wave::builtin(KVLib::URL(text));
    }
    auto& w = waves[name];
    if (!w) {
      const std::uint32_t frames = sized ? std::uint32_t(std::stoul(desc.substr(colon + 1))) : 1000;
      const std::string file = (dir / (name + ".wav")).string();
      soxSine(file, frames);
      w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *context);
    }
    return w;
  }

  OM::Mapping::Source source(const std::string& desc) {
    if (desc.rfind("matrix:", 0) == 0) return OM::Mapping::Source(std::in_place_index<1>, matrices.at(desc.substr(7)));
    return OM::Mapping::Source(std::in_place_index<0>, wave(desc));
  }

  KVLib::Ref<OM::Region> region(const RegionDesc& r) {
    const Midi::Bounds b{{std::int8_t(r.lowKey), std::int8_t(r.lowVelocity)},
                         {std::int8_t(r.highKey), std::int8_t(r.highVelocity)}};
    return KVLib::makeRef<OM::Region>(source(r.source), r.mode, std::nullopt, b);
  }

  KVLib::Ref<OM::WaveMatrix> matrix(const MatrixDesc& m) {
    auto made = KVLib::makeRef<OM::WaveMatrix>();
    made->setName(std::string(m.name));
    made->setColumnCount(m.columns, false);
    made->setRowCount(m.rows, false);
    for (std::size_t i = 0; i < m.cells.size(); ++i)
      made->cell(i % m.columns, i / m.columns).setSource(source(m.cells[i]));
    made->markSaved();
    matrices[m.name] = made;
    return made;
  }

  struct GroupDesc {
    std::string name;
    std::string shape;  // shapes of one program are shared by name; empty: none
    std::vector<RegionDesc> regions;
  };
  struct ProgramDesc {
    std::string name;
    std::vector<GroupDesc> groups;
  };
  struct SlotDesc {
    unsigned channel = 0;
    std::string program;  // made earlier with program(), or "<none>"
  };
  struct PerformanceDesc {
    std::string name;
    std::vector<SlotDesc> slots;
  };

  // Saved when made, shared by name afterwards.
  KVLib::Ref<OM::Program> program(const ProgramDesc& desc) {
    auto p = KVLib::makeRef<OM::Program>();
    p->setName(std::string(desc.name));
    std::map<std::string, KVLib::Ref<OM::SoundParams>> shapes;
    for (const GroupDesc& g : desc.groups) {
      auto group = KVLib::makeRef<OM::Group>(g.name);
      if (!g.shape.empty()) {
        auto& shape = shapes[g.shape];
        if (!shape) {
          shape = KVLib::makeRef<OM::SoundParams>(g.shape);
          p->soundShapes.push_back(shape);
        }
        group->sound = shape;
      }
      for (const RegionDesc& r : g.regions) group->regions.push_back(region(r));
      p->groups.push_back(group);
    }
    p->markSaved();
    programs[desc.name] = p;
    return p;
  }

  KVLib::Ref<OM::Performance> performance(const PerformanceDesc& desc) {
    auto perf = KVLib::makeRef<OM::Performance>();
    perf->setName(std::string(desc.name));
    for (const SlotDesc& s : desc.slots) {
      KVLib::Ref<OM::Program> p = s.program == "<none>" ? KVLib::Ref<OM::Program>(OM::Program::none())
                                                        : programs.at(s.program);
      perf->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(s.channel, p, 0));
    }
    perf->markSaved();
    performances[desc.name] = perf;
    return perf;
  }

  // A bank of the performances (with everything they play), saved.
  KVLib::Ref<OM::Bank> bank(const std::vector<PerformanceDesc>& perfs) {
    auto b = KVLib::makeRef<OM::Bank>();
    for (const PerformanceDesc& p : perfs) b->addPerformance(performance(p));
    if (!b->performances.empty()) b->currentPerformance = b->performances.front();
    b->markSaved();
    return b;
  }

  KVTest::TempFolder dir{"omtest"};
  KVLib::Ref<CountingContext> context = KVLib::makeRef<CountingContext>();
  std::map<std::string, KVLib::Ref<OM::Wave>> waves;
  std::map<std::string, KVLib::Ref<OM::WaveMatrix>> matrices;
  std::map<std::string, KVLib::Ref<OM::Program>> programs;
  std::map<std::string, KVLib::Ref<OM::Performance>> performances;
};

// The product's buses installed for the parameter texts that read the installed layout; the
// documents name buses by the product's table in any case.
struct ProductBuses {
  ProductBuses() : previous(&KVPlug::BusSelection::layout()) { KVPlug::BusSelection::setLayout(&OM::productBuses()); }
  ~ProductBuses() { KVPlug::BusSelection::setLayout(previous); }
  ProductBuses(const ProductBuses&) = delete;
  ProductBuses& operator=(const ProductBuses&) = delete;
  const KVPlug::BusLayout* previous;
};

// Gives the wave (and its data, so that the wave still matches it) these segments.
inline void setSegments(OM::Wave& wave, const std::vector<KVPlug::Wave::Segment>& segments) {
  wave.info().loops = segments;
  wave.source()->info().loops = segments;
}

using SegMode = KVPlug::Wave::SegmentBase::Mode;
inline KVPlug::Wave::Segment seg(std::uint32_t start, std::uint32_t end, SegMode mode, std::string name = {}) {
  return KVPlug::Wave::Segment(std::move(name), start, end, mode);
}

} // namespace ModelTest
