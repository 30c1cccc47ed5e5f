// The whole plug-in state through the host's IBStream, for the component and the controller
// alike: the host's stream seen as a std::istream or std::ostream. A short write fails the save;
// the buffer is flushed before the answer, never in a destructor where an error would be lost.
#include <kvplug/vst3/dispatcher.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <istream>
#include <ostream>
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

class OutputBuffer final : public std::streambuf {
public:
  explicit OutputBuffer(IBStream* stream) : m_stream(stream), m_buffer(4096) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  }
  bool failed() const noexcept { return m_failed; }

protected:
  int_type overflow(int_type c) override {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return flushBuffer() ? 0 : -1; }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (!flushBuffer()) return pos_type(off_type(-1));
    int64 result = 0;
    if (m_stream->seek(off, seekMode(dir), &result) != kResultOk) return pos_type(off_type(-1));
    return pos_type(result);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

private:
  bool flushBuffer() {
    const int32 n = int32(pptr() - pbase());
    int32 done = 0;
    while (done < n) {
      int32 written = 0;
      if (m_stream->write(pbase() + done, n - done, &written) != kResultOk || written <= 0) {
        m_failed = true;
        break;
      }
      done += written;
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return !m_failed;
  }

  IBStream* m_stream;
  std::vector<char> m_buffer;
  bool m_failed = false;
};

void logFailure(const char* what) noexcept {
  try {
    vst3Log().log(KVLib::Logger::WARN, "{}: {}", what, std::current_exception());
  } catch (...) {
  }
}

} // namespace

tresult VST3Dispatcher::getState(IBStream* stream) noexcept {
  if (!stream) return kInvalidArgument;
  HostRef<IBStream> hold(stream);
  try {
    OutputBuffer buffer(stream);
    std::ostream out(&buffer);
    const bool saved = plugin()->saveState(out, std::string());
    out.flush();
    if (!saved || buffer.failed() || !out) return kResultFalse;
    return kResultOk;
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
