// The whole plug-in state through the host's IBStream, for the component and the controller
// alike. Neither asks the host's stream to seek: a load reads it whole into memory first, a
// save is made in memory and then written to it, where a short write fails it.
#include <kvplug/vst3/dispatcher.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace KVPlug::VST3 {

namespace {

// The host's stream from where it stands to its end, read without a seek: some hosts' streams
// cannot seek, and the state reader steps back and forth.
std::string readAll(IBStream* stream) {
  std::string bytes;
  std::vector<char> block(65536);
  for (;;) {
    int32 got = 0;
    if (stream->read(block.data(), int32(block.size()), &got) != kResultOk || got <= 0) break;
    bytes.append(block.data(), std::size_t(std::min<int32>(got, int32(block.size()))));
  }
  return bytes;
}

// Hands finished bytes to the host; a short write fails the save.
bool writeAll(IBStream* stream, const char* at, std::size_t size) {
  while (size > 0) {
    const int32 block = int32(std::min<std::size_t>(size, 1 << 20));
    int32 written = 0;
    if (stream->write(const_cast<char*>(at), block, &written) != kResultOk || written <= 0) return false;
    const std::size_t n = std::min<std::size_t>(std::size_t(written), std::size_t(block));
    at += n;
    size -= n;
  }
  return true;
}

void logFailure(const char* what) noexcept {
  try {
    vst3Log().log(KVLib::Logger::WARN, "{}: {}", what, std::current_exception());
  } catch (...) {
  }
}

} // namespace

// A host's stream need not seek, and a plug-in's writer may step back to patch what it wrote:
// the state is written into memory and handed over only once it is complete.
tresult VST3Dispatcher::getState(IBStream* stream) noexcept {
  if (!stream) return kInvalidArgument;
  HostRef<IBStream> hold(stream);
  try {
    std::ostringstream out;
    if (!plugin()->saveState(out, std::string()) || !out) return kResultFalse;
    const std::string bytes = std::move(out).str();
    return writeAll(stream, bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
  } catch (...) {
    logFailure("getState");
    return kInternalError;
  }
}

tresult VST3Dispatcher::setState(IBStream* stream) noexcept {
  if (!stream) return kInvalidArgument;
  HostRef<IBStream> hold(stream);
  try {
    std::istringstream in(readAll(stream));
    return plugin()->loadState(in, std::string()) ? kResultOk : kResultFalse;
  } catch (...) {
    logFailure("setState");
    return kInternalError;
  }
}

tresult VST3Dispatcher::setComponentState(IBStream*) noexcept { return kResultOk; }

} // namespace KVPlug::VST3
