// The comb and all-pass reverbs: per channel a modulated input diffuser, a band filter, and a
// tank of (modulated) damped combs and all-passes behind a pre-delay; then a width matrix.
// All lengths are counts at 44.1 kHz scaled to the rate.
#include "fastsine.h"
#include "reverbparts.h"

#include <kvplug/fx/effects.h>
#include <kvplug/synth/noise.h>

#include <algorithm>
#include <array>

namespace KVPlug::FX {

float detail::edgeCoefficient(float hz, double sampleRate) noexcept {
  return fastSine(std::min(hz * 1.5707964f * float(1.0 / sampleRate), 1.5707964f));
}

namespace {

using detail::Line;
using detail::RandomGen;

// Lengths at 44.1 kHz, scaled and truncated.
std::size_t scaled(double n, double r) noexcept { return std::max<std::size_t>(1, std::size_t(n * r)); }

int nextSeed() noexcept {
  int s = 0;
  return Synth::randomSeed(s);
}

struct Modulator {
  RandomGen g1, g2;
  Modulator(double fc1, float d1, double fc2, float d2, double rate) noexcept
      : g1(nextSeed(), fc1, d1, rate), g2(nextSeed(), fc2, d2, rate) {}
};

struct ModComb {
  Line line;
  float state = 0;
  Modulator mod;
  float depthScale;
  ModComb(int n, double r, double rate)
      : line(scaled(std::size_t(n * 1.77), r)), mod(1500, 0.05f, 0.5, 0.12f, rate),
        depthScale(std::min(float(line.size()) * 0.000909090915f / float(44100.0 / rate), 1.0f)) {}
};

struct Comb {
  Line line;
  float state = 0;
};

struct ModAllpass {
  Line line;
  Modulator mod;
  ModAllpass(std::size_t length, double rate) : line(length), mod(0.5, 0.05f, 0.5, 0.12f, rate) {}
};

constexpr int modCombLengths[] = {1557, 1617, 1685, 1748};
constexpr int combLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617, 1685, 1748};
constexpr int modAllpassLengths[] = {180, 153};
constexpr int allpassLengths[] = {556, 441, 341, 225, 180, 153};

// The samples a call works on at a time; the scratch holds this many.
constexpr std::size_t Chunk = 256;

} // namespace

// MC modulated combs, C combs, MA modulated all-passes, A all-passes, F smoothing filters.
template <int MC, int C, int MA, int A, int F>
class ReverbProc : public ProcessorImpl<ReverbBase> {
  struct Shape {
    float fb, lambda, mu, d2;
  };

  // Reverb2 takes the first C combs and A all-passes of the same tables.
  struct Tank {
    Line predelay;
    std::vector<ModComb> modCombs;
    std::vector<Comb> combs;
    std::vector<ModAllpass> modAllpasses;
    std::vector<Line> allpasses;
    float smooth = 0;

    Tank(double r, double rate) : predelay(std::size_t(rate * 0.5)) {
      modCombs.reserve(MC);
      for (int i = 0; i < MC; ++i) modCombs.emplace_back(modCombLengths[i], r, rate);
      for (int i = 0; i < C; ++i) combs.push_back(Comb{Line(scaled(combLengths[i], r))});
      modAllpasses.reserve(MA);
      for (int i = 0; i < MA; ++i) modAllpasses.emplace_back(scaled(modAllpassLengths[i], r), rate);
      for (int i = 0; i < A; ++i) allpasses.emplace_back(scaled(allpassLengths[i], r));
    }
  };

public:
  ReverbProc(ReverbBase& e, double rate)
      : ProcessorImpl(e), m_rate(rate), m_smoothN(float(std::max<std::size_t>(1, std::size_t(44.1 * rate / 44100.0)))),
        m_tanks{Tank(rate / 44100.0, rate), Tank(rate / 44100.0, rate)},
        m_diffusers{ModAllpass(scaled(661, rate / 44100.0), rate), ModAllpass(scaled(661, rate / 44100.0), rate)} {}

  std::uint8_t channels() const noexcept override { return 2; }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
               std::uint8_t channels, const float*, const float*) noexcept override {
    const ReverbBase& e = effect();
    const float room = std::clamp(e.roomSize, 0.0f, 1.0f), damp = std::clamp(e.damp, 0.0f, 1.0f);
    const float q = 1.0f - room;
    const float a = 1.0f - q * q * q;
    Shape shape{std::clamp(a, 0.0f, 1.0f) * 0.99f, 0.6732f * a + 0.0068f, 0, damp * damp};
    shape.mu = 0.582f * shape.lambda + 0.395f;
    const float tH = detail::edgeCoefficient(float(std::clamp(e.highCut, 20, 20000)), m_rate);
    const float tL = detail::edgeCoefficient(float(std::clamp(e.lowCut, 20, 20000)), m_rate);
    if (m_fresh) {
      m_cH = tH;
      m_cL = tL;
      m_fresh = false;
    }
    const int n = std::min<int>(channels, 2);
    if (n == 0) return;
    const float width = std::clamp(e.width, -1.0f, 1.0f), wet = e.wet, dry = e.dry;
    const float d = width >= 0 ? width + 0.5f : width - 0.5f;
    const float predelay = std::clamp(e.predelay, 0.0f, 500.0f);
    for (std::size_t at = offset, end = offset + frames; at < end; at += Chunk) {
      const std::size_t len = std::min(Chunk, end - at);
      for (int c = 0; c < n; ++c) {
        float* sc = m_scratch[c].data();
        ModAllpass& dif = m_diffusers[c];
        RandomGen g1 = dif.mod.g1, g2 = dif.mod.g2;  // in registers, clear of the stores
        float* const buf = dif.line.buf.data();
        const std::size_t size = dif.line.size();
        std::size_t pos = dif.line.pos;
        const double L = double(size);
        for (std::size_t i = 0; i < len; ++i) {
          const float x0 = src[c][at + i];
          const float x = std::isfinite(x0) ? x0 : 0.0f;  // a NaN would stay in the lines for ever
          const float b = g2.step(), a = g1.step();
          const double delay = double(std::fabs(b) * shape.lambda + shape.mu) * L;
          const float g = (std::fabs(a) + 0.95f) * shape.lambda;
          sc[i] = x + 0.2f * detail::allpass(buf, size, pos, x, g, delay);
        }
        dif.line.pos = pos;
        dif.mod.g1 = g1;
        dif.mod.g2 = g2;
      }
      // Both channels side by side: each one's recursion is long.
      float cH = m_cH, cL = m_cL;
      float band[2][8];
      std::copy_n(&m_band[0][0], 16, &band[0][0]);
      for (std::size_t i = 0; i < len; ++i) {
        cH = 0.99f * cH + 0.01f * tH;
        cL = 0.99f * cL + 0.01f * tL;
        for (int c = 0; c < n; ++c) {
          float* st = band[c];
          const detail::Stage one = detail::integrators(m_scratch[c][i], cH, st[0], st[2]);
          m_scratch[c][i] = detail::integrators(one.lo, cL, st[4], st[6]).hi;
        }
      }
      m_cH = cH;
      m_cL = cL;
      std::copy_n(&band[0][0], 16, &m_band[0][0]);
      for (int c = 0; c < n; ++c) runTank(m_tanks[c], m_scratch[c].data(), len, shape, predelay);
      if (n == 2) {
        float* sl = m_scratch[0].data();
        float* sr = m_scratch[1].data();
        if (d >= 0) {
          for (std::size_t i = 0; i < len; ++i) {
            const float l = sl[i], r = sr[i];
            sl[i] = d * l + (1 - d) * r;
            sr[i] = (1 - d) * l + d * r;
          }
        } else {
          for (std::size_t i = 0; i < len; ++i) {
            const float l = sl[i], r = sr[i];
            sl[i] = (1 + d) * l - d * r;
            sr[i] = (1 + d) * r - d * l;
          }
        }
      }
      for (int c = 0; c < n; ++c)
        for (std::size_t i = 0; i < len; ++i) dst[c][at + i] = wet * m_scratch[c][i] + dry * src[c][at + i];
    }
  }

private:
  // The tank one element at a time over the run: the elements are independent but for the sum
  // they add to in table order, so this order gives the samples of the sample-by-sample one
  // while each element's state stays in registers and the fixed all-passes vectorise.
  void runTank(Tank& t, float* x, std::size_t len, const Shape& s, float predelayMs) noexcept {
    constexpr float inputScale = MC > 0 ? 0.45f : 0.015f;
    const auto P = std::size_t(predelayMs * 0.002f * float(t.predelay.size() - 1));
    const float h = 0.9797979f * s.fb;
    float u[Chunk], sum[Chunk];
    for (std::size_t i = 0; i < len; ++i) {
      t.predelay.push(x[i]);
      u[i] = inputScale * t.predelay.at(P + 1);
      sum[i] = 0;
    }
    if constexpr (MC > 0) modCombs(t.modCombs.data(), u, sum, len, s, h);
    // Five combs side by side overlap their recursions.
    constexpr std::size_t Group = 5;
    for (std::size_t j = 0; j < std::size_t(C); j += Group) {
      if constexpr (C % Group == 0) {
        combs<Group>(&t.combs[j], u, sum, len, s.d2, s.fb);
      } else {
        combs<std::size_t(C)>(&t.combs[j], u, sum, len, s.d2, s.fb);
        break;
      }
    }
    if constexpr (F > 0) {
      float smooth = t.smooth;
      for (std::size_t i = 0; i < len; ++i) sum[i] = smooth += (sum[i] - smooth) / m_smoothN;
      t.smooth = smooth;
    }
    for (ModAllpass& m : t.modAllpasses) {
      RandomGen g1 = m.mod.g1, g2 = m.mod.g2;
      float* const b = m.line.buf.data();
      const std::size_t n = m.line.size();
      std::size_t pos = m.line.pos;
      const double L = double(n);
      for (std::size_t i = 0; i < len; ++i) {
        const float gb = g2.step(), ga = g1.step();
        sum[i] = detail::allpass(b, n, pos, sum[i], std::fabs(ga) * 0.5f + 0.475f, double(std::fabs(gb) * 0.5f + 0.686f) * L);
      }
      m.mod.g1 = g1;
      m.mod.g2 = g2;
      m.line.pos = pos;
    }
    // The all-passes whose feedback and read are fixed: 0.5 on their oldest sample. Within a run
    // that does not wrap, each step reads and writes its own slot only.
    for (Line& l : t.allpasses) {
      for (std::size_t i = 0; i < len;) {
        const std::size_t run = std::min(len - i, l.size() - l.pos);
        float* __restrict p = l.buf.data() + l.pos;
        float* __restrict y = sum + i;
        for (std::size_t k = 0; k < run; ++k) {
          const float v = p[k];
          const float w = 0.5f * v + y[k];
          p[k] = w;
          y[k] = v - 0.5f * w;
        }
        i += run;
        l.pos += run;
        if (l.pos == l.size()) l.pos = 0;
      }
    }
    std::copy_n(sum, len, x);
  }

  // The four modulated combs as the lanes of vectors: their generators, delays, interpolation
  // and damping side by side with the scalar steps of each lane, their line reads and writes
  // lane by lane, and each one's read added to the sum in table order.
  static void modCombs(ModComb* m, const float* u, float* sum, std::size_t len, const Shape& s, float h) noexcept {
    static_assert(MC == 4, "four lanes");
    using V4 = float __attribute__((vector_size(16)));
    using U4 = std::uint32_t __attribute__((vector_size(16)));
    using I4 = std::int32_t __attribute__((vector_size(16)));
    using D2 = double __attribute__((vector_size(16)));
    using L2 = std::int64_t __attribute__((vector_size(16)));
    const auto abs = [](V4 x) { return V4(I4(x) & 0x7fffffff); };
    U4 seed1, seed2;
    V4 depth1, factor1, smooth1, depth2, factor2, smooth2, state, scale;
    D2 size[2], pos[2];  // the positions also as doubles, for the reads
    float* buf[4];
    std::size_t n[4], at[4];
    for (int j = 0; j < 4; ++j) {
      const detail::RandomGen &g1 = m[j].mod.g1, &g2 = m[j].mod.g2;
      seed1[j] = g1.seed;
      depth1[j] = g1.depth;
      factor1[j] = g1.factor;
      smooth1[j] = g1.smoothed;
      seed2[j] = g2.seed;
      depth2[j] = g2.depth;
      factor2[j] = g2.factor;
      smooth2[j] = g2.smoothed;
      state[j] = m[j].state;
      scale[j] = m[j].depthScale;
      buf[j] = m[j].line.buf.data();
      n[j] = m[j].line.size();
      at[j] = m[j].line.pos;
      size[j / 2][j % 2] = double(n[j]);
      pos[j / 2][j % 2] = double(at[j]);
    }
    const float base = 0.6f * h + 0.395f, damping = 0.95f * s.d2, fb = s.fb;
    for (std::size_t i = 0; i < len; ++i) {
      seed1 *= 16807u;
      seed2 *= 16807u;
      const V4 raw1 = __builtin_convertvector(I4(seed1), V4) * 4.656612873e-10f * depth1;
      const V4 raw2 = __builtin_convertvector(I4(seed2), V4) * 4.656612873e-10f * depth2;
      smooth1 = (1.0f - factor1) * raw1 + factor1 * smooth1;
      smooth2 = (1.0f - factor2) * raw2 + factor2 * smooth2;
      const V4 delayF = base + abs(smooth2) * fb;
      V4 t, v0, v1;
      for (int half = 0; half < 2; ++half) {
        const D2 delay = D2{double(delayF[2 * half]), double(delayF[2 * half + 1])} * size[half];
        // Line::fractional on two lanes; SSE2 converts between doubles and 64-bit integers
        // only lane by lane.
        const D2 clamped = delay < 0.0 ? D2{0.0, 0.0} : (size[half] < delay ? size[half] : delay);
        const D2 e = size[half] - clamped + pos[half];
        const L2 whole = {std::int64_t(e[0]), std::int64_t(e[1])};
        const D2 frac = e - D2{double(whole[0]), double(whole[1])};
        for (int k = 0; k < 2; ++k) {
          const int j = 2 * half + k;
          const auto idx = std::size_t(whole[k]);
          const std::size_t i0 = idx >= n[j] ? idx - n[j] : idx, i1 = i0 + 1 == n[j] ? 0 : i0 + 1;
          t[j] = float(frac[k]);
          v0[j] = buf[j][i0];
          v1[j] = buf[j][i1];
        }
      }
      const V4 v = (1.0f - t) * v0 + t * v1;
      const V4 k = (abs(smooth1) + damping) * scale;
      state = (1 - k) * v + k * state;
      const V4 w = state * h + u[i];
      float acc = sum[i];
      for (int j = 0; j < 4; ++j) {
        buf[j][at[j]] = w[j];
        if (++at[j] == n[j]) at[j] = 0;
        acc += v[j];
      }
      sum[i] = acc;
      for (int half = 0; half < 2; ++half) {
        pos[half] += 1.0;
        pos[half] = pos[half] == size[half] ? D2{0.0, 0.0} : pos[half];
      }
    }
    for (int j = 0; j < 4; ++j) {
      detail::RandomGen &g1 = m[j].mod.g1, &g2 = m[j].mod.g2;
      g1.seed = seed1[j];
      g1.smoothed = smooth1[j];
      g2.seed = seed2[j];
      g2.smoothed = smooth2[j];
      m[j].state = state[j];
      m[j].line.pos = at[j];
    }
  }

  // K damped combs over the run, each adding its oldest sample to the sum in turn; the run is
  // cut where any of their lines wraps.
  template <std::size_t K>
  static void combs(Comb* c, const float* u, float* sum, std::size_t len, float d2, float fb) noexcept {
    float state[K];
    for (std::size_t j = 0; j < K; ++j) state[j] = c[j].state;
    for (std::size_t i = 0; i < len;) {
      std::size_t run = len - i;
      for (std::size_t j = 0; j < K; ++j) run = std::min(run, c[j].line.size() - c[j].line.pos);
      float* p[K];
      for (std::size_t j = 0; j < K; ++j) p[j] = c[j].line.buf.data() + c[j].line.pos;
      const float* in = u + i;
      float* out = sum + i;
      for (std::size_t k = 0; k < run; ++k) {
        float acc = out[k];
        for (std::size_t j = 0; j < K; ++j) {
          const float v = p[j][k];
          state[j] = d2 * state[j] + (1 - d2) * v;
          p[j][k] = state[j] * fb + in[k];
          acc += v;
        }
        out[k] = acc;
      }
      i += run;
      for (std::size_t j = 0; j < K; ++j) {
        Line& l = c[j].line;
        l.pos += run;
        if (l.pos == l.size()) l.pos = 0;
      }
    }
    for (std::size_t j = 0; j < K; ++j) c[j].state = state[j];
  }

  double m_rate;
  float m_smoothN;
  std::array<Tank, 2> m_tanks;
  std::array<ModAllpass, 2> m_diffusers;
  std::array<std::array<float, Chunk>, 2> m_scratch{};
  float m_band[2][8] = {};
  float m_cH = 0, m_cL = 0;
  bool m_fresh = true;
};

ProcessorPtr Reverb::createProcessor(double sampleRate) {
  return ProcessorPtr(new ReverbProc<0, 10, 0, 6, 0>(*this, sampleRate));
}
ProcessorPtr Reverb2::createProcessor(double sampleRate) {
  return ProcessorPtr(new ReverbProc<4, 6, 2, 4, 1>(*this, sampleRate));
}

} // namespace KVPlug::FX
