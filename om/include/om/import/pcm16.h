// The sample source of 16-bit signed little-endian PCM at known places inside a container file:
// streamed through a shared reader of the file, or read into memory at once.
#pragma once

#include <kvlib/io/reader.h>
#include <kvplug/sample/converter.h>
#include <kvplug/wave/source.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OM::Import {

using Pcm16Converter = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 2>>;

// One byte position per channel (one or two), the first sample of that channel's data. With a
// reader the source streams each channel from its position; without one the frames are read now
// through `container`, and its read errors pass on.
std::shared_ptr<KVPlug::Wave::Source> makePcm16Source(const KVPlug::Wave::DataInfo& info, const Pcm16Converter& converter,
                                                      KVLib::IO::Reader& container,
                                                      std::shared_ptr<KVPlug::Wave::FileReader> sharedReader,
                                                      std::vector<std::uint64_t> channelOffsets);

} // namespace OM::Import
