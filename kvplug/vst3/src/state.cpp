// The whole plug-in state through the host's IBStream, for the component and the controller
// alike: a load reads the host's stream as a std::istream; a save is made in memory and then
// written to the host's stream, where a short write fails it.
#include <kvplug/vst3/dispatcher.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

namespace KVPlug::VST3 {

namespace {

int32 seekMode(std::ios_base::seekdir dir) noexcept {
  return dir == std::ios_base::cur ? IBStream::kIBSeekCur : dir == std::ios_base::end ? IBStream::kIBSeekEnd : IBStream::kIBSeekSet;
}

// Reads through a 4096-byte buffer; positions are the host stream's.
class InputBuffer final : public std::streambuf {
public:
  explicit InputBuffer(IBStream* stream) : m_stream(stream), m_buffer(4096) { setg(nullptr, nullptr, nullptr); }

protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    int32 got = 0;
    if (m_stream->read(m_buffer.data(), int32(m_buffer.size()), &got) != kResultOk || got <= 0) return traits_type::eof();
    got = std::min(got, int32(m_buffer.size()));
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // What is buffered but unread was already taken from the host's stream.
    if (dir == std::ios_base::cur) off -= egptr() - gptr();
    setg(nullptr, nullptr, nullptr);
    int64 result = 0;
    if (m_stream->seek(off, seekMode(dir), &result) != kResultOk) return pos_type(off_type(-1));
    return pos_type(result);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
  std::streamsize showmanyc() override {
    int64 here = 0, end = 0;
    if (m_stream->tell(&here) != kResultOk) return 0;
    if (m_stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk) return 0;
    int64 back = 0;
    m_stream->seek(here, IBStream::kIBSeekSet, &back);
    return std::streamsize(std::max<int64>(0, end - here));
  }

private:
  IBStream* m_stream;
  std::vector<char> m_buffer;
};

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
    InputBuffer buffer(stream);
    std::istream in(&buffer);
    return plugin()->loadState(in, std::string()) ? kResultOk : kResultFalse;
  } catch (...) {
    logFailure("setState");
    return kInternalError;
  }
}

tresult VST3Dispatcher::setComponentState(IBStream*) noexcept { return kResultOk; }

} // namespace KVPlug::VST3
