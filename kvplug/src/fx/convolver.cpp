// The two-stage convolver: uniformly partitioned overlap-save stages with frequency-domain
// delay lines, the head one evaluated at every call, the tail one a block behind and spread.
#include <kvplug/fx/convolver.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVPlug::FX {

namespace {

bool powerOfTwo(std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

// c += a × b over n bins, the parts held apart so that the loop vectorises.
void mulAdd(const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
            const float* __restrict bi, float* __restrict cr, float* __restrict ci, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) {
    cr[k] += ar[k] * br[k] - ai[k] * bi[k];
    ci[k] += ar[k] * bi[k] + ai[k] * br[k];
  }
}

// One uniformly partitioned stage of block B: the impulse's partitions and the spectra of the
// last input blocks (a ring of the same count), as real and imaginary planes.
struct Stage {
  std::size_t block = 0, bins = 0, parts = 0;
  Synth::RealFft fft;
  std::vector<float> irRe, irIm, fdlRe, fdlIm, accRe, accIm;
  std::vector<float> nextRe, nextIm;  // the next block's sum over partitions 2 and up
  std::size_t nextDone = 0;
  std::vector<float> in;    // the previous block, then the one in progress
  std::vector<float> work;  // the inverse transform
  std::size_t slot = 0;     // the ring's slot of the block in progress

  Stage(std::size_t b, const float* ir, std::size_t length)
      : block(b), bins(b + 1), parts((length + b - 1) / b), fft(int(2 * b)), irRe(parts * bins), irIm(parts * bins),
        fdlRe(parts * bins), fdlIm(parts * bins), accRe(bins), accIm(bins), nextRe(bins), nextIm(bins), in(2 * b),
        work(2 * b) {
    // The inverse transform gives B times the signal: the partitions carry 1/B.
    const float scale = 1.0f / float(b);
    for (std::size_t p = 0; p < parts; ++p) {
      std::fill(work.begin(), work.end(), 0.0f);
      std::copy_n(ir + p * b, std::min(b, length - p * b), work.begin());
      fft.forward(work.data(), re(irRe, p), re(irIm, p));
      for (std::size_t k = 0; k < bins; ++k) {
        re(irRe, p)[k] *= scale;
        re(irIm, p)[k] *= scale;
      }
    }
    std::fill(work.begin(), work.end(), 0.0f);
  }

  float* re(std::vector<float>& plane, std::size_t p) noexcept { return plane.data() + p * bins; }

  // acc = the sum over partitions from..parts - 1 of the block p back times partition p.
  void accumulate(std::size_t from, std::size_t to) noexcept {
    for (std::size_t p = from; p < to; ++p) {
      const std::size_t s = (slot + parts - p) % parts;
      mulAdd(re(fdlRe, s), re(fdlIm, s), re(irRe, p), re(irIm, p), accRe.data(), accIm.data(), bins);
    }
  }
  void clearAcc() noexcept {
    std::fill(accRe.begin(), accRe.end(), 0.0f);
    std::fill(accIm.begin(), accIm.end(), 0.0f);
  }
};

} // namespace

struct Convolver::Impl {
  std::size_t head = 0, tail = 0;
  std::unique_ptr<Stage> h, t;
  std::vector<float> yRe, yIm;  // the head's spectrum of the block in progress
  std::uint64_t count = 0;       // samples since init
  // The tail's work for the last completed block.
  std::vector<float> jobIn, result, ready;
  int jobDone = 0, jobUnits = 0;
  bool jobActive = false;

  void runUnit(int u) noexcept {
    Stage& s = *t;
    constexpr int F = Synth::RealFft::Pieces;
    const int p = int(s.parts);
    if (u < F) {
      s.fft.forwardPiece(jobIn.data(), s.re(s.fdlRe, s.slot), s.re(s.fdlIm, s.slot), u);
    } else if (u < F + p) {
      if (u == F) s.clearAcc();
      s.accumulate(std::size_t(u - F), std::size_t(u - F + 1));
    } else {
      s.fft.inversePiece(s.accRe.data(), s.accIm.data(), s.work.data(), u - F - p);
      if (u == jobUnits - 1) std::copy_n(s.work.data() + s.block, s.block, result.data());
    }
  }
};

Convolver::Convolver() noexcept = default;
Convolver::~Convolver() = default;
Convolver::Convolver(Convolver&&) noexcept = default;
Convolver& Convolver::operator=(Convolver&&) noexcept = default;

std::size_t Convolver::headBlock() const noexcept { return m ? m->head : 0; }
std::size_t Convolver::tailBlock() const noexcept { return m ? m->tail : 0; }

void Convolver::init(std::size_t head, std::size_t tail, const float* ir, std::size_t length) {
  if (!powerOfTwo(head) || !powerOfTwo(tail)) throw std::invalid_argument("Convolver block sizes must be powers of two");
  auto impl = std::make_unique<Impl>();
  impl->head = std::max<std::size_t>(head, 128);
  impl->tail = std::max(tail, 2 * impl->head);
  const std::size_t headLength = std::min(length, 2 * impl->tail);
  if (headLength > 0) {
    impl->h = std::make_unique<Stage>(impl->head, ir, headLength);
    impl->yRe.resize(impl->h->bins);
    impl->yIm.resize(impl->h->bins);
  }
  if (length > headLength) {
    impl->t = std::make_unique<Stage>(impl->tail, ir + headLength, length - headLength);
    impl->jobIn.resize(2 * impl->tail);
    impl->result.assign(impl->tail, 0.0f);
    impl->ready.assign(impl->tail, 0.0f);
    impl->jobUnits = 2 * Synth::RealFft::Pieces + int(impl->t->parts);
  }
  m = std::move(impl);
}

void Convolver::process(const float* in, float* out, std::size_t n) noexcept {
  if (!m || !m->h) {
    std::fill_n(out, n, 0.0f);
    return;
  }
  Impl& c = *m;
  Stage& h = *c.h;
  const std::size_t B = h.block;
  for (std::size_t done = 0; done < n;) {
    const std::size_t pos = std::size_t(c.count % B);
    const std::size_t len = std::min(n - done, B - pos);
    const float* x = in + done;
    float* y = out + done;
    std::copy_n(x, len, h.in.data() + B + pos);
    if (c.t) std::copy_n(x, len, c.t->in.data() + c.t->block + std::size_t(c.count % c.tail));

    // Head: the older blocks' sum, gathered during the block before but for the block just
    // completed, then the block in progress at every call.
    if (pos == 0) {
      std::swap(h.accRe, h.nextRe);
      std::swap(h.accIm, h.nextIm);
      std::fill(h.nextRe.begin(), h.nextRe.end(), 0.0f);
      std::fill(h.nextIm.begin(), h.nextIm.end(), 0.0f);
      h.nextDone = 0;
      h.accumulate(1, std::min<std::size_t>(2, h.parts));
    }
    h.fft.forward(h.in.data(), h.re(h.fdlRe, h.slot), h.re(h.fdlIm, h.slot));
    std::copy(h.accRe.begin(), h.accRe.end(), c.yRe.begin());
    std::copy(h.accIm.begin(), h.accIm.end(), c.yIm.begin());
    mulAdd(h.re(h.fdlRe, h.slot), h.re(h.fdlIm, h.slot), h.re(h.irRe, 0), h.re(h.irIm, 0), c.yRe.data(), c.yIm.data(),
           h.bins);
    h.fft.inverse(c.yRe.data(), c.yIm.data(), h.work.data());
    std::copy_n(h.work.data() + B + pos, len, y);
    // The next block's partitions 2 and up read only blocks already complete: a share per call.
    if (h.parts > 2) {
      const std::size_t spread = h.parts - 2, target = (spread * (pos + len) + B - 1) / B;
      for (; h.nextDone < target; ++h.nextDone) {
        const std::size_t p = 2 + h.nextDone, s = (h.slot + 1 + h.parts - p) % h.parts;
        mulAdd(h.re(h.fdlRe, s), h.re(h.fdlIm, s), h.re(h.irRe, p), h.re(h.irIm, p), h.nextRe.data(), h.nextIm.data(),
               h.bins);
      }
    }
    if (pos + len == B) {
      h.slot = (h.slot + 1) % h.parts;
      std::copy_n(h.in.data() + B, B, h.in.data());
    }

    // Tail: the result of the block before last, while the last one's work goes on.
    if (c.t) {
      Stage& t = *c.t;
      const std::size_t T = t.block, tpos = std::size_t(c.count % T);
      for (std::size_t i = 0; i < len; ++i) y[i] += c.ready[tpos + i];
      if (c.jobActive) {
        const auto target = int((std::uint64_t(c.jobUnits) * (tpos + len) + T - 1) / T);
        while (c.jobDone < target) c.runUnit(c.jobDone++);
      }
      if (tpos + len == T) {
        if (c.jobActive) std::swap(c.ready, c.result);
        std::copy(t.in.begin(), t.in.end(), c.jobIn.begin());
        std::copy_n(t.in.data() + T, T, t.in.data());
        if (c.jobActive) t.slot = (t.slot + 1) % t.parts;
        c.jobActive = true;
        c.jobDone = 0;
      }
    }
    c.count += len;
    done += len;
  }
}

} // namespace KVPlug::FX
