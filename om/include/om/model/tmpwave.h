// New sample data for a wave by way of a temporary WAV file: the transform writes what a
// processing makes of the wave's current data into a fresh file in the temporary folder, reads
// it back into memory and deletes the file, whatever happens. The result keeps the sample
// format the processing describes. Editor thread; one wave at a time.
#pragma once

#include <kvplug/wave/process.h>
#include <kvplug/wave/sink.h>
#include <kvplug/wave/transform.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OM {

// Writes a wave of the description through a WAV sink into a new temporary file named after the
// stem, reads it back into memory and deletes it. The result carries the description (segments,
// flags, tempo: what a WAV file may not hold) with the stored format of the file.
std::shared_ptr<KVPlug::Wave::Source> throughTemporaryWave(std::string_view stem, const KVPlug::Wave::DataInfo& info,
                                                           const std::function<void(KVPlug::Wave::Sink&)>& write);

class TmpWaveTransform : public KVPlug::Wave::Transform {
public:
  // The stem of the file's name: a unique name is made of it.
  explicit TmpWaveTransform(std::shared_ptr<const KVPlug::Wave::Source> source, std::string stem = "omtmpwave.wav");

  using Transform::transform;
  // Errors of creating, writing or reading the file pass on; the file never stays.
  std::shared_ptr<KVPlug::Wave::Source> transform(const KVPlug::Wave::DataInfo& info, const Function& function,
                                                  const std::vector<KVPlug::Wave::Range>& ranges) override;

private:
  // Kept alive while the transform reads it.
  std::shared_ptr<const KVPlug::Wave::Source> m_keep;
  std::string m_stem;
};

// The transform and a processing bound to it and to the range (the whole wave without one).
// The description is the wave's own, whose segments and flags are the ones edited since the data
// was read; the data's description may be older.
class TmpWaveProcessor final : public TmpWaveTransform {
public:
  TmpWaveProcessor(std::shared_ptr<const KVPlug::Wave::Source> source, const KVPlug::Wave::DataInfo& info,
                   std::optional<KVPlug::Wave::Range> range);
  TmpWaveProcessor(const TmpWaveProcessor&) = delete;
  TmpWaveProcessor& operator=(const TmpWaveProcessor&) = delete;

  const KVPlug::Wave::Processing& processing() const noexcept { return m_processing; }

private:
  KVPlug::Wave::DataInfo m_info;
  KVPlug::Wave::Processing m_processing;
};

} // namespace OM
