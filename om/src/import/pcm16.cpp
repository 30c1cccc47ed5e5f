/*
 * Builds the sample source for 16-bit PCM inside a container file, either streamed or held in
 * memory.
 */
#include <om/import/pcm16.h>

#include <stdexcept>

namespace OM::Import {

std::shared_ptr<KVPlug::Wave::Source> makePcm16Source(const KVPlug::Wave::DataInfo& info, const Pcm16Converter& converter,
                                                      KVLib::IO::Reader& container,
                                                      std::shared_ptr<KVPlug::Wave::FileReader> sharedReader,
                                                      std::vector<std::uint64_t> channelOffsets) {
  // Checked first, because the first offset is read below in both cases.
  if (channelOffsets.empty() || channelOffsets.size() > 2)
    throw std::invalid_argument("makePcm16Source: one or two channel offsets");
  // Each channel is a group of its own: the two need not be adjacent in the file.
  const KVPlug::Wave::DataLocation location =
      channelOffsets.size() == 2 ? KVPlug::Wave::DataLocation(channelOffsets[0], channelOffsets[1])
                                 : KVPlug::Wave::DataLocation(channelOffsets[0]);
  // A shared reader selects streaming, and `container` then goes unused. Without one, the RAM
  // source takes the container reader instead; info, converter and location are the same on both
  // paths.
  if (sharedReader)
    return std::make_shared<KVPlug::Wave::StreamSource<Pcm16Converter>>(info, std::move(sharedReader), location,
                                                                        converter);
  return std::make_shared<KVPlug::Wave::RamSource>(info, converter, container, location);
}

} // namespace OM::Import
