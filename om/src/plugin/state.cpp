// The host's state: the plug-in's state operations over the state stream's save and load, the
// host's standard streams seen as our byte streams, and the instance id a load may bring.
#include <om/plugin/ombrix.h>

#include <om/files/statechunk.h>
#include <om/model/performance.h>
#include <om/model/wave.h>

#include "instances.h"

#include <kvlib/io/stream.h>
#include <kvlib/log/logger.h>
#include <kvlib/version/fullversion.h>
#include <kvplug/core/exceptions.h>
#include <kvplug/core/registry.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace OM {

LiveInstanceIds& liveInstanceIds() {
  static LiveInstanceIds ids;
  return ids;
}

namespace {

std::ios_base::seekdir direction(int whence) {
  return whence == 0 ? std::ios_base::beg : whence == 1 ? std::ios_base::cur : std::ios_base::end;
}

// A host's input stream; it must seek, as the chunk reader skips and the older layout steps
// back.
class HostInStream final : public KVLib::IO::InStream {
public:
  static constexpr std::int64_t BufferSize = 4096;
  // Positions count from where the host's stream stands now.
  explicit HostInStream(std::istream& in)
      : InStream(new std::uint8_t[BufferSize], BufferSize, true), m_in(in), m_base(std::max<std::streamoff>(0, in.tellg())) {}

protected:
  std::int64_t rawRemaining() override {
    m_in.clear();
    const auto here = m_in.tellg();
    if (here < 0) return 0;
    m_in.seekg(0, std::ios_base::end);
    const auto end = m_in.tellg();
    m_in.seekg(here);
    return end > here ? std::int64_t(end - here) : 0;
  }
  std::size_t rawRead(void* dst, std::size_t n) override {
    m_in.read(static_cast<char*>(dst), std::streamsize(n));
    return std::size_t(m_in.gcount());
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    m_in.clear();
    m_in.seekg(whence == 0 ? offset + m_base : offset, direction(whence));
    return std::int64_t(m_in.tellg()) - m_base;
  }

private:
  std::istream& m_in;
  std::int64_t m_base;
};

// A host's output stream; chunk sizes are patched in place, so it must seek back.
class HostOutStream final : public KVLib::IO::OutStream {
public:
  // Positions count from where the host's stream stands now, so chunks align as in any stream.
  explicit HostOutStream(std::ostream& out) : m_out(out), m_base(std::max<std::streamoff>(0, out.tellp())) {}

protected:
  std::size_t rawWrite(const void* src, std::size_t n) override {
    m_out.write(static_cast<const char*>(src), std::streamsize(n));
    if (!m_out) throw std::ios_base::failure("Could not write the state");
    return n;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    m_out.seekp(whence == 0 ? offset + m_base : offset, direction(whence));
    if (!m_out) throw std::ios_base::failure("Could not seek in the state");
    return std::int64_t(m_out.tellp()) - m_base;
  }
  void rawFlush() override { m_out.flush(); }

private:
  std::ostream& m_out;
  std::int64_t m_base;
};

// The editor's preview stays out of the state while it is written or read, and comes back as
// it was.
class PreviewPause {
  static KVLib::Logger& log() {
    static KVLib::Logger logger("State");
    return logger;
  }

public:
  explicit PreviewPause(EditorRoot* ui) : m_ui(ui), m_was(ui && ui->suspendPreview()) {}
  ~PreviewPause() {
    if (!m_ui) return;
    try {
      m_ui->restorePreview(m_was);
    } catch (...) {
      log().log(KVLib::Logger::WARN, "restoring the preview: {}", std::current_exception());
    }
  }
  PreviewPause(const PreviewPause&) = delete;
  PreviewPause& operator=(const PreviewPause&) = delete;

private:
  EditorRoot* m_ui;
  bool m_was;
};

} // namespace

void Ombrix::replaceWaveSource(Wave& wave, std::shared_ptr<KVPlug::Wave::Source> source) {
  {
    const std::lock_guard lock(mutex);
    wave.setSource(std::move(source));
  }
  killVoices(VoiceSelector(static_cast<const Wave*>(&wave)));
}

// The module's product name, whichever class made the instance: the class kept for old
// projects names itself apart, but its waves beside the project lie where the product's do.
std::string Ombrix::productName() const {
  try {
    if (const std::string& name = KVLib::moduleVersion().productName; !name.empty()) return name;
  } catch (...) {
  }
  return "Ombrix";
}

bool Ombrix::saveState(KVLib::IO::OutStream& out, const std::string& hostDirectory, bool whole) {
  try {
    const PreviewPause pause(m_ui.get());
    StateSave save;
    save.settings = m_settings.get();
    save.instanceId = m_instanceId;
    save.productName = productName();
    save.hostDirectory = hostDirectory;
    save.viewState = m_ui ? m_ui->writeUiState() : viewState;
    save.projectWaves = &m_projectWaves;
    OM::saveState(out, m_bank, whole, save);
    return true;
  } catch (const AbortProcess&) {
    return false;
  } catch (...) {
    reportException();
    return false;
  }
}

bool Ombrix::loadState(KVLib::IO::InStream& in, const std::string& hostDirectory, bool whole) {
  const PreviewPause pause(m_ui.get());
  Bank loaded;
  StateLoad load;
  load.settings = m_settings.get();
  load.hostDirectory = hostDirectory;
  load.productName = productName();
  load.expectBank = whole;
  for (const auto& place : m_settings->placeUrls()) load.places.add(place.str());
  try {
    OM::loadState(in, loaded, load);
  } catch (const AbortProcess&) {
    return false;
  } catch (...) {
    reportException();
    if (loaded.empty()) return false;
  }
  if (whole && !load.bankRead && loaded.empty()) {
    // A whole state always holds its bank: one without it (its blocks in an order no save
    // writes, or cut before it) is refused rather than taken for an empty instrument.
    try {
      throw std::runtime_error("The plug-in state holds no bank; the instrument was left as it was");
    } catch (...) {
      reportException();
    }
    return false;
  }
  try {
    loaded.removeNone();
    // A whole state that ends before its bank document (cut short, or failing after its items)
    // plays as the state it saves next would: the bank document picks the first performance.
    if (whole && (!loaded.currentPerformance || loaded.currentPerformance.get() == Performance::none()) &&
        !loaded.performances.empty())
      loaded.currentPerformance = loaded.performances.front();
    if (!load.missingFiles.empty()) {
      std::string list;
      for (const std::string& file : load.missingFiles) list += (list.empty() ? "" : ", ") + file;
      const std::string text = std::to_string(load.missingFiles.size()) +
                               " sample file(s) of the state are missing; their waves play nothing: " + list;
      logger().log(KVLib::Logger::WARN, "{}", text);
      // The host's own log where the format has one; else the editor tells the user.
      if (!dispatcher->hostLog(KVLib::Logger::WARN, text)) KVPlug::postWarning("Missing samples", text);
    }
    loadBank(std::move(loaded), whole, false);
    if (load.instanceId && *load.instanceId != m_instanceId) {
      if (liveInstanceIds().take(m_instanceId, *load.instanceId)) {
        m_instanceId = *load.instanceId;
      } else {
        logger().log(KVLib::Logger::WARN, "Instance id {} is taken by another instance; this one keeps its own",
                     *load.instanceId);
      }
    }
    if (whole && load.viewState) {
      if (m_ui) m_ui->readUiState(std::move(*load.viewState));
      else viewState = std::move(*load.viewState);
    }
    return true;
  } catch (...) {
    reportException();
    return false;
  }
}

std::vector<KVLib::Ref<Wave>> Ombrix::missingWaves() {
  const std::lock_guard lock(mutex);
  std::vector<KVLib::Ref<Wave>> missing;
  for (const auto& wave : m_bank.waves)
    if (wave->isMissing()) missing.push_back(wave);
  return missing;
}

bool Ombrix::saveProgramState(std::ostream& out, const std::string& hostDirectory) {
  HostOutStream stream(out);
  return saveState(stream, hostDirectory, false);
}

bool Ombrix::saveState(std::ostream& out, const std::string& hostDirectory) {
  HostOutStream stream(out);
  return saveState(stream, hostDirectory, true);
}

bool Ombrix::loadProgramState(std::istream& in, const std::string& hostDirectory) {
  HostInStream stream(in);
  return loadState(stream, hostDirectory, false);
}

bool Ombrix::loadState(std::istream& in, const std::string& hostDirectory) {
  HostInStream stream(in);
  return loadState(stream, hostDirectory, true);
}

} // namespace OM
