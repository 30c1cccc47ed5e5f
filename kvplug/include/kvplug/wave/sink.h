// Wave writers: a description first, then blocks of samples, then the end.
#pragma once

#include <kvplug/wave/data.h>
#include <kvplug/wave/types.h>

#include <cstdint>

namespace KVPlug::Wave {

class Source;

class Sink {
public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink();

  // Takes `frames` frames of the view from its frame `offset` on.
  virtual void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) = 0;
  // begin with the source's description, then every frame of it in pieces; end is the
  // caller's to call.
  virtual void put(const Source& source);
  // Starts a new wave.
  virtual void begin(const DataInfo& info) = 0;
  // Finishes it.
  virtual void end() = 0;
};

} // namespace KVPlug::Wave
