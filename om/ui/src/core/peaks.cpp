#include <om/ui/core/editor.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/workers.h>

#include <om/plugin/ombrix.h>

#include <kvlib/core/sha1.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/fs/tempfile.h>
#include <kvplug/wave/formats/peaks.h>

#include <utility>

namespace OM::Ui {

namespace {

using Peaks = std::shared_ptr<KVPlug::Wave::ReaPeaks>;

bool fileBacked(const Wave& wave) noexcept { return !wave.fromState() && !wave.dataReplaced(); }

// Whether a new file can be made in the folder, tried without touching any file already there.
bool canCreateIn(std::string_view folder) noexcept {
  try {
    KVLib::FS::TempFile probe = KVLib::FS::TempFile::createForSave(folder);
    return true;
  } catch (...) {
    return false;
  }
}

// The peak file of a sample in the cache folder: named after the SHA-1 digest of the exact
// name beside the sample (names that differ only in case are different files here), in a
// subfolder of the digest's first two digits.
KVLib::FS::Filename cachedName(const std::string& folder, const std::string& local) {
  KVLib::SHA1 sha;
  sha.update(local.data(), local.size());
  const std::string digest = sha.hexDigest();
  return KVLib::FS::Filename(folder) / digest.substr(0, 2) / (digest + ".reapeaks");
}

KVLib::FS::Filename peakFile(const Settings& settings, const KVLib::URL& location, bool forWriting) {
  if (location.text().empty() || location.scheme() != "file") return {};
  const std::string sample = KVLib::FS::Filename(location).str();
  if (sample.empty()) return {};
  const KVLib::FS::Filename local(sample + ".reapeaks");
  switch (settings.peaksInFolder) {
  case SettingsBase::PeaksInFolder::WhenWriteProtected:
    if (forWriting && canCreateIn(local.directory())) return local;
    break;
  case SettingsBase::PeaksInFolder::Always:
    break;
  default:
    return local;
  }
  if (settings.peaksFolder.empty() || !KVLib::FS::isDirectory(settings.peaksFolder)) return local;
  const KVLib::FS::Filename cached = cachedName(settings.peaksFolder, local.str());
  if (forWriting) {
    try {
      KVLib::FS::createDirectory(cached.directory());
    } catch (...) {
      return local;
    }
    return canCreateIn(cached.directory()) ? cached : local;
  }
  // A missing file counts as time 0: of two missing files the cached name is the answer.
  return KVLib::FS::stat(local.str()).time <= KVLib::FS::stat(cached.str()).time ? cached : local;
}

// One background computation of a wave's peaks; finished on the editor's thread.
class PeakTask final : public OutcomeTask<Peaks> {
public:
  PeakTask(std::shared_ptr<Workers::Outcome<Peaks>> outcome, Editor::Impl& editor, KVLib::Ref<Wave> wave,
           Editor::PeaksDone done)
      : OutcomeTask(std::move(outcome)), m_editor(editor), m_wave(std::move(wave)), m_done(std::move(done)) {}

  bool poll() override {
    if (!outcome().ready()) return false;
    // A failed computation ends the task: no peaks, no completion.
    if (outcome().error || !outcome().value) return true;
    Peaks peaks = std::move(*outcome().value);
    if (peaks && fileBacked(*m_wave)) {
      const KVLib::FS::Filename name = peakFile(m_editor.plugin().settings(), m_wave->url(), true);
      if (!name.empty()) {
        try {
          peaks->save(name.str());
        } catch (...) {
          // The wave keeps its peaks in memory; the next load computes them again.
        }
      }
    }
    m_wave->setPeaks(std::move(peaks));
    // An empty completion throws std::bad_function_call here, after the peaks were stored.
    m_done(m_wave);
    return true;
  }

private:
  Editor::Impl& m_editor;
  KVLib::Ref<Wave> m_wave;
  Editor::PeaksDone m_done;
};

} // namespace

KVLib::FS::Filename Editor::peakFilePath(const KVLib::URL& location, bool forWriting) const {
  return peakFile(settings(), location, forWriting);
}

std::shared_ptr<KVPlug::Wave::ReaPeaks> Editor::loadPeaks(const KVLib::URL& location, std::int64_t fileTime) {
  if (location.text().empty()) return nullptr;
  const KVLib::FS::Filename name = peakFilePath(location, false);
  if (!name.empty() && KVLib::FS::isFile(name.str())) {
    // The sample on disk decides; the recorded time stands in only when it cannot be read.
    const std::int64_t sampleTime = KVLib::FS::stat(KVLib::FS::Filename(location).str()).time;
    const std::int64_t required = sampleTime != 0 ? sampleTime : fileTime;
    if (KVLib::FS::stat(name.str()).time >= required) {
      try {
        return std::make_shared<KVPlug::Wave::ReaPeaks>(KVPlug::Wave::ReaPeaks::load(name.str()));
      } catch (...) {
        // Not a peak file, or not readable: as if there were none.
      }
    }
  }
  const LoadResult found = bank().find(Bank::Item::Wave, location);
  if (const auto* wave = std::get_if<KVLib::Ref<Wave>>(&found)) return (*wave)->peaks();
  return nullptr;
}

void Editor::build_peaks(KVLib::Ref<Wave> wave, PeaksDone done) {
  if (!wave || wave->peaks()) {
    done(wave);
    return;
  }
  if (fileBacked(*wave)) {
    if (Peaks peaks = loadPeaks(wave->url(), wave->fileInfo().time)) {
      wave->setPeaks(std::move(peaks));
      done(wave);
      return;
    }
  }
  // The worker reads the sample data alone, never the wave: the wave's counts are plain.
  std::shared_ptr<KVPlug::Wave::Source> source = wave->source();
  const KVLib::FS::FileStat stat = wave->fileInfo();
  auto outcome = impl().workers().run<Peaks>([source, stat](const Workers::Outcome<Peaks>&) -> Peaks {
    if (!source) throw std::invalid_argument("A wave without data has no peaks");
    return std::make_shared<KVPlug::Wave::ReaPeaks>(*source, stat);
  });
  asyncTasks().add(std::make_unique<PeakTask>(std::move(outcome), impl(), std::move(wave), std::move(done)));
}

} // namespace OM::Ui
