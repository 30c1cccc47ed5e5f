// A zero-latency two-stage partitioned convolver for one channel. The head stage convolves the
// first 2 × tail samples of the impulse in partitions of the head block, transforming the block
// in progress at every call, so an impulse's first output sample falls at its own index; the
// products of the older blocks are gathered a share per call during the block before. The
// tail stage takes the rest in partitions of the tail block; the work for a completed input
// block (a forward transform, the products with every partition, an inverse transform) is due
// a whole tail block later and is spread in even shares over the calls in between, so no call
// pays for a whole tail transform. The input history is kept between calls.
//
// `init` allocates everything; `process` allocates nothing, takes no lock and never throws.
// One convolver serves one thread at a time.
#pragma once

#include <kvplug/synth/fft.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace KVPlug::FX {

class Convolver {
public:
  Convolver() noexcept;
  ~Convolver();
  Convolver(Convolver&&) noexcept;
  Convolver& operator=(Convolver&&) noexcept;

  // The head block (raised to at least 128: smaller ones cost more than the calls they save)
  // and the tail block (raised to at least twice the head) are powers of two, else
  // std::invalid_argument "Convolver block sizes must be powers of two". A length of 0 gives
  // silence. Clears the input history.
  void init(std::size_t head, std::size_t tail, const float* ir, std::size_t length);
  // out[i] = sum_k ir[k] x[t + i - k], x being every sample given since init; in and out may be
  // the same buffer.
  void process(const float* in, float* out, std::size_t n) noexcept;

  std::size_t headBlock() const noexcept;
  std::size_t tailBlock() const noexcept;

private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

} // namespace KVPlug::FX
