// The convolution reverb: the input filtered (high cut, then low cut) and pre-delayed, each
// channel convolved with its own impulse, scaled, widened and mixed with the dry input.
//
// Impulses are loaded off the audio thread: once when the processor is made, on the notifying
// thread when the reverb's listeners are told, and on the loader thread when the audio thread
// finds that the name or length changed (in place while rendering offline). A load publishes
// its impulse set through an atomic pointer; the audio thread alone takes it, and hands the
// set it replaces back to the loader to free.
#include "fastsine.h"

#include <kvplug/fx/convolver.h>
#include <kvplug/fx/effects.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/process.h>
#include <kvplug/wave/transform.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

namespace KVPlug::FX {

using detail::fastSine;

namespace {

// The convolvers of one impulse and what it was built from.
struct ImpulseSet {
  std::array<Convolver, 2> conv;
  std::uint64_t version = 0;
  float length = 0;
  std::size_t head = 0;
  bool valid = true;
};

// The state a load works on, shared between a processor and the loads it started, so that a
// load outliving its processor stays sound.
struct Shared {
  Shared(std::shared_ptr<ImpulseName> n, double rate) : name(std::move(n)), sampleRate(rate) {}
  ~Shared() {
    delete pending.load();
    delete retired.load();
  }

  std::shared_ptr<ImpulseName> name;
  double sampleRate;
  std::atomic<std::size_t> maxBlock{512};
  std::atomic<ImpulseSet*> pending{nullptr};
  std::atomic<ImpulseSet*> retired{nullptr};  // replaced on the audio thread, freed by the loader
  std::atomic<bool> requested{false};          // a load posted to the loader, not yet finished
  std::atomic<float> requestedLength{0};
  std::atomic<bool> dead{false};

  void load(float length) noexcept;
  void freeRetired() noexcept { delete retired.exchange(nullptr); }
};

// The length exponent as loads use it: within its bounds, 0 for a value that is no number.
float lengthOf(float length) noexcept { return std::isfinite(length) ? std::clamp(length, -2.0f, 2.0f) : 0.0f; }

std::size_t headFor(std::size_t maxBlock) noexcept {
  std::size_t h = 1;
  while (h < maxBlock) h *= 2;
  return h;
}

// ---- reading impulses ------------------------------------------------------------------------

using Channels = std::vector<std::vector<float>>;

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The partner of an ending in the ending's own case pattern.
std::string partnerLike(std::string_view ending, std::string_view partner) {
  std::string out(partner);
  const bool allUpper = std::all_of(ending.begin(), ending.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  if (allUpper) {
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  } else if (std::isupper(static_cast<unsigned char>(ending[0]))) {
    out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  }
  return out;
}

// The files beside `path` whose stems end in the partner of this one's ending ("left" and
// "right", "l" and "r"), same folder and extension, that exist.
std::vector<std::string> companions(const std::string& path) {
  const KVLib::FS::Filename file(path);
  const std::string name(file.name());
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot), rest = dot == std::string::npos ? "" : name.substr(dot);
  static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
      {"left", "right"}, {"right", "left"}, {"l", "r"}, {"r", "l"}};
  std::vector<std::string> found;
  for (const auto& [ending, partner] : pairs) {
    if (stem.size() < ending.size() || !equalsIgnoringCase(std::string_view(stem).substr(stem.size() - ending.size()), ending))
      continue;
    const std::string_view own = std::string_view(stem).substr(stem.size() - ending.size());
    const std::string other = stem.substr(0, stem.size() - ending.size()) + partnerLike(own, partner) + rest;
    const KVLib::FS::Filename candidate = KVLib::FS::Filename::join(file.directory(), other);
    if (candidate.isFile()) found.push_back(candidate.str());
  }
  return found;
}

// Linear interpolation from `from` Hz to `to` Hz.
std::vector<float> resample(const float* x, std::uint32_t frames, double from, double to) {
  const auto n = std::size_t(double(frames) * to / from);
  std::vector<float> y(n);
  const double step = from / to;
  for (std::size_t j = 0; j < n; ++j) {
    const double p = double(j) * step;
    const auto i = std::size_t(p);
    const float t = float(p - double(i));
    const float a = i < frames ? x[i] : 0.0f, b = i + 1 < frames ? x[i + 1] : a;
    y[j] = a + t * (b - a);
  }
  return y;
}

// All frames of the file, stretched by `factor` and converted to `rate`.
Channels readImpulse(const std::string& path, float factor, double rate, std::uint8_t& channels) {
  std::shared_ptr<Wave::Source> source = Wave::File::parse(path);
  std::shared_ptr<Wave::Source> stretched;
  std::unique_ptr<Wave::TransformImpl> transform;
  if (factor != 1.0f) {
    transform = std::make_unique<Wave::TransformImpl>(*source);
    stretched = Wave::Processing(*transform).time_stretch(1.0f / factor);
  }
  const Wave::Source& wave = stretched ? *stretched : *source;
  const Wave::Data data = wave.read(0, wave.info().frames);
  channels = data.channels();
  const std::uint32_t fileRate = wave.info().sampleRate;
  Channels out(channels);
  for (std::uint8_t c = 0; c < channels; ++c) {
    const float* x = data.channel(c);
    if (fileRate != Wave::Info::NoSampleRate && fileRate != 0 && double(fileRate) != rate)
      out[c] = resample(x, data.frames(), double(fileRate), rate);
    else
      out[c].assign(x, x + data.frames());
  }
  return out;
}

void Shared::load(float length) noexcept {
  std::string path;
  std::uint64_t version;
  {
    std::lock_guard<std::mutex> hold(name->lock);
    path = name->name.str();
    version = name->version.load(std::memory_order_relaxed);
  }
  if (path.empty()) return;
  std::unique_ptr<ImpulseSet> set;
  try {
    set = std::make_unique<ImpulseSet>();
  } catch (...) {
    return;  // out of memory: the next block asks again
  }
  set->version = version;
  set->length = length;
  set->head = headFor(maxBlock.load(std::memory_order_relaxed));
  try {
    const float factor = std::pow(2.0f, length);
    std::deque<std::string> queue{path};
    std::vector<Channels> blocks;
    while (!queue.empty() && blocks.size() < 2) {
      const std::string file = queue.front();
      queue.pop_front();
      std::uint8_t channels = 0;
      Channels c = readImpulse(file, factor, sampleRate, channels);
      if (channels == 0) throw std::runtime_error("No channels");
      if (blocks.empty() && channels == 1)
        for (std::string& other : companions(file)) queue.push_back(std::move(other));
      blocks.push_back(std::move(c));
    }
    const std::size_t tail = std::max<std::size_t>(8192, 2 * set->head);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::vector<float>& ch = blocks.size() == 1 ? blocks[0][k % blocks[0].size()] : blocks[k][0];
      set->conv[k].init(set->head, tail, ch.data(), ch.size());
    }
  } catch (...) {
    set->valid = false;
  }
  delete pending.exchange(set.release(), std::memory_order_acq_rel);
}

// ---- the loader thread -----------------------------------------------------------------------

// One thread for every convolution reverb: it looks for posted loads a few times per period
// of a short block, so that the audio thread only sets a flag and never wakes anyone.
class Loader {
public:
  static Loader& instance() {
    static Loader loader;
    return loader;
  }

  void add(std::shared_ptr<Shared> s) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_shared.push_back(std::move(s));
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
  }

  ~Loader() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

private:
  void run() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stop) {
      if (m_shared.empty()) m_wake.wait(hold);
      else m_wake.wait_for(hold, std::chrono::milliseconds(5));
      // Loads run without the lock, so that new processors need not wait for them; the list
      // is copied into kept storage, so that polling allocates nothing.
      m_work.assign(m_shared.begin(), m_shared.end());
      hold.unlock();
      for (const auto& s : m_work) {
        s->freeRetired();
        if (s->requested.load(std::memory_order_acquire) && !s->dead.load(std::memory_order_acquire)) {
          s->load(s->requestedLength.load(std::memory_order_relaxed));
          s->requested.store(false, std::memory_order_release);
        }
      }
      m_work.clear();
      hold.lock();
      std::erase_if(m_shared, [](const std::shared_ptr<Shared>& s) { return s->dead.load(std::memory_order_acquire); });
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<std::shared_ptr<Shared>> m_shared, m_work;
  std::thread m_thread;
  bool m_stop = false;
};

constexpr std::size_t Chunk = 256;

} // namespace

class ConvolutionReverb::Proc : public ProcessorImpl<ConvolutionReverb> {
public:
  Proc(ConvolutionReverb& e, double rate)
      : ProcessorImpl(e), m_rate(rate), m_lineLength(std::size_t(rate * 0.5) + 1),
        m_shared(std::make_shared<Shared>(e.impulseName(), rate)) {
    for (auto& l : m_lines) l.assign(m_lineLength, 0.0f);
    std::weak_ptr<Shared> weak = m_shared;
    m_listener = e.changes.bind([weak](const ConvolutionReverb& r) {
      if (auto s = weak.lock()) s->load(lengthOf(r.length));
    });
    Loader::instance().add(m_shared);
    m_shared->load(lengthOf(e.length));
  }

  ~Proc() override {
    m_listener.reset();
    // The loader frees what is left, off this thread.
    delete m_shared->retired.exchange(m_active.release());
    m_shared->dead.store(true, std::memory_order_release);
  }

  void setBlockInfo(std::size_t maxBlockSize, bool offline) noexcept override {
    if (maxBlockSize > 0) m_shared->maxBlock.store(maxBlockSize, std::memory_order_relaxed);
    m_offline = offline;
  }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
               std::uint8_t channels, const float*, const float*) noexcept override {
    const int n = std::min<int>(channels, 2);
    if (!update() || !m_active->valid) {
      for (int c = 0; c < n; ++c)
        if (src[c] != dst[c]) std::memmove(dst[c] + offset, src[c] + offset, frames * sizeof(float));
      return;
    }
    if (n == 0) return;
    const ConvolutionReverb& e = effect();
    const float period = float(1.0 / m_rate);
    const auto edge = [&](std::int32_t hz) {
      return fastSine(std::min(float(std::clamp(hz, 20, 20000)) * 1.5707964f * period, 1.5707964f));
    };
    const float gH = edge(e.highCut), gL = edge(e.lowCut);
    const auto P = std::min(std::size_t(std::max(0.0f, std::min(e.predelay, 500.0f) * 0.001f * float(m_rate))),
                            m_lineLength - 1);
    const float gain = e.gain, wet = e.wet, dry = e.dry;
    const float width = std::clamp(e.width, -1.0f, 1.0f);
    const float d = width >= 0 ? 0.5f + width / 2 : -0.5f + width / 2;
    for (std::size_t at = offset, end = offset + frames; at < end; at += Chunk) {
      const std::size_t len = std::min(Chunk, end - at);
      for (std::size_t i = 0; i < len; ++i) {
        m_cH = 0.01f * gH + 0.99f * m_cH;
        m_cL = 0.01f * gL + 0.99f * m_cL;
        const std::size_t w = (m_write + i) % m_lineLength;
        for (int c = 0; c < n; ++c) {
          const float x0 = src[c][at + i];
          const float z = filter(c, std::isfinite(x0) ? x0 : 0.0f);
          m_lines[c][w] = z;
          m_in[c][i] = m_lines[c][(w + m_lineLength - P) % m_lineLength];
        }
      }
      m_write = (m_write + len) % m_lineLength;
      for (int c = 0; c < n; ++c) {
        m_active->conv[std::size_t(c)].process(m_in[c].data(), m_out[c].data(), len);
        for (std::size_t i = 0; i < len; ++i) m_out[c][i] *= gain;
      }
      if (n == 2) {
        for (std::size_t i = 0; i < len; ++i) {
          const float l = m_out[0][i], r = m_out[1][i];
          if (d >= 0) {
            m_out[0][i] = d * l + (1 - d) * r;
            m_out[1][i] = (1 - d) * l + d * r;
          } else {
            m_out[0][i] = (1 + d) * l - d * r;
            m_out[1][i] = (1 + d) * r - d * l;
          }
        }
      }
      for (int c = 0; c < n; ++c)
        for (std::size_t i = 0; i < len; ++i) dst[c][at + i] = wet * m_out[c][i] + dry * src[c][at + i];
    }
  }

private:
  // Whether an impulse set is active, after taking one that a load published.
  bool update() noexcept {
    const ConvolutionReverb& e = effect();
    const ImpulseName& name = *e.impulseName();
    const std::uint64_t version = name.version.load(std::memory_order_acquire);
    const float length = lengthOf(e.length);
    const std::size_t head = headFor(m_shared->maxBlock.load(std::memory_order_relaxed));
    const bool current = m_active && m_active->version == version && m_active->length == length &&
                         (!m_active->valid || m_active->head == head);
    if (!current && !m_shared->pending.load(std::memory_order_acquire) && !name.empty.load(std::memory_order_relaxed)) {
      if (m_offline) {
        m_shared->load(length);
      } else if (!m_shared->requested.load(std::memory_order_acquire)) {
        m_shared->requestedLength.store(length, std::memory_order_relaxed);
        m_shared->requested.store(true, std::memory_order_release);
      }
    }
    if (ImpulseSet* fresh = m_shared->pending.exchange(nullptr, std::memory_order_acq_rel)) {
      ImpulseSet* old = m_active.release();
      m_active.reset(fresh);
      // Freed by the loader; only when it has not yet freed the last one, here.
      delete m_shared->retired.exchange(old, std::memory_order_acq_rel);
    }
    return m_active != nullptr;
  }

  float filter(int c, float x) noexcept {
    float* s = m_filter[c];
    const float cH = m_cH, cL = m_cL;
    const float w = s[0] * cH + s[1];
    const float a = (x - w - s[0]) * cH + s[0];
    const float y = cH * a + w;
    const float h = x - y - a;
    s[1] = y;
    s[0] = cH * h + a;
    const float w2 = s[2] * cL + s[3];
    const float a2 = (y - w2 - s[2]) * cL + s[2];
    const float b2 = a2 * cL + w2;
    const float z = y - b2 - a2;
    s[3] = b2;
    s[2] = z * cL + a2;
    if (!std::isfinite(s[0] + s[1] + s[2] + s[3])) s[0] = s[1] = s[2] = s[3] = 0;
    return z;
  }

  double m_rate;
  std::size_t m_lineLength;
  std::array<std::vector<float>, 2> m_lines;
  std::size_t m_write = 0;
  std::array<std::array<float, Chunk>, 2> m_in{}, m_out{};
  float m_filter[2][4] = {};
  float m_cH = 0, m_cL = 0;
  bool m_offline = false;
  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<ImpulseSet> m_active;
  KVLib::NotificationBinder::Handle m_listener;
};

ProcessorPtr ConvolutionReverb::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
