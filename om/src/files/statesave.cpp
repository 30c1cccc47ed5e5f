#include <om/files/statechunk.h>

#include <om/files/saver.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/core/sha1.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/aside.h>
#include <kvlib/fs/directory.h>
#include <kvlib/fs/filename.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>
#include <kvlib/text/utf.h>
#include <kvplug/wave/formats/wav.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace OM {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger l("StateSave");
  return l;
}

template <typename List, typename Item>
std::string index(const List& list, const Item& item) {
  const auto at = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == &item; });
  if (at == list.end()) throw std::invalid_argument("Not in the bank: " + item.name());
  return "idx://#" + std::to_string(at - list.begin());
}

void textChunk(KVLib::IO::Writer& w, KVLib::fourcc id, std::string_view text) {
  KVLib::IO::ChunkWriter c(w, id);
  w.write(text.data(), text.size());
}

template <typename T>
void valueChunk(KVLib::IO::Writer& w, KVLib::fourcc id, T value) {
  KVLib::IO::ChunkWriter c(w, id);
  w.write(value);
}

void bounds(KVLib::IO::Writer& w, std::uint32_t start, std::uint32_t end) {
  KVLib::IO::ChunkWriter c(w, "bnds");
  w.write(std::uint64_t(start));
  w.write(std::uint64_t(end));
}

// Cut to the file-name limit (255 bytes) with the rest of the name, without splitting a UTF-8
// sequence.
std::string limitedName(std::string name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  name.resize(n);
  return name;
}

void writeWaveData(KVPlug::Wave::Sink& sink, const Wave& wave) {
  sink.put(static_cast<const KVPlug::Wave::Source&>(wave));
  sink.end();
}

// A wave whose file was missing at load: its reference and what the stream recorded after it
// (name, bounds, tempo, segments), as read, so that the next load finds the file if it is back.
// No data: it has none.
void writeMissingWave(KVLib::IO::Writer& w, const Wave& wave) {
  KVLib::IO::ChunkWriter chunk(w, "wave");
  StateChunk::writeFileInfo(w, wave, wave.url());
  const std::vector<std::uint8_t>& recorded = wave.recordedState();
  if (recorded.empty()) {
    textChunk(w, "name", wave.name());
    return;
  }
  // Every recorded chunk starts even in the copy, as it did in the stream it came from.
  if (w.position() % 2) w.write(std::uint8_t(0));
  w.write(recorded.data(), recorded.size());
}

// The list, in an instance folder, of the wave files that states handed to the host name: one
// name a line, written by every successful save before it returns. A folder made by a save
// starts with it; a folder without it (made by an older release) is never collected from.
constexpr std::string_view savedList = ".saved-waves";
constexpr std::int64_t minuteTicks = 60 * 10000000LL;

std::vector<std::string> readSavedList(const std::string& folder) {
  std::vector<std::string> names;
  const std::string text = KVLib::FS::readRegularFile(KVLib::FS::Filename::join(folder, savedList).str(), 64 << 20);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) names.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

void writeSavedList(const std::string& folder, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += n + "\n";
  KVLib::FS::TempFile temp = KVLib::FS::TempFile::createForSave(folder);
  {
    KVLib::FS::File out = KVLib::FS::File::open(temp.name.str(), KVLib::FS::File::Write);
    for (std::size_t done = 0; done < text.size();) done += out.write(text.data() + done, text.size() - done);
    out.sync();
  }
  temp.moveTo(KVLib::FS::Filename::join(folder, savedList).str());
}

// Made by this save: it starts with an empty list, before any wave file is in it.
void makeInstanceFolder(const std::string& folder) {
  if (KVLib::FS::isDirectory(folder)) return;
  KVLib::FS::createDirectory(folder);
  writeSavedList(folder, {});
}

// "<32 hexadecimal digits>-<name>.wav": a wave file as a save names it.
bool isWaveFileName(std::string_view name) {
  if (name.size() < 37 || name[32] != '-' || !name.ends_with(".wav")) return false;
  return std::all_of(name.begin(), name.begin() + 32, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int64_t nowTicks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return KVLib::FS::fileTimeFromUnix(std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0);
}

// After a successful save: the folder's list takes the files this state names. Then what no
// state names goes, when more than a minute old and named as the saves name their files: wave
// files of saves that failed or were killed, in this instance's folder, and the folders of other
// instances whose every save was killed before a state was handed over (an empty list, nothing
// in them touched for a minute).
void recordAndCollect(const std::string& folder, const std::vector<std::string>& files) {
  const std::string listFile = KVLib::FS::Filename::join(folder, savedList).str();
  if (!KVLib::FS::isRegularFile(listFile)) return;
  std::vector<std::string> listed;
  try {
    listed = readSavedList(folder);
  } catch (const std::exception& e) {
    // Without the list nothing here is known to be unnamed: it goes aside, and the folder is
    // never collected from again.
    logger().log(KVLib::Logger::WARN, "{} could not be read ({}); nothing in its folder is collected", listFile, e.what());
    try {
      KVLib::FS::moveAside(listFile, "unreadable");
    } catch (const std::exception&) {
      KVLib::FS::removeFile(listFile);
    }
    return;
  }
  bool grew = false;
  for (const std::string& f : files) {
    std::string name(KVLib::FS::nameView(f));
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
      listed.push_back(std::move(name));
      grew = true;
    }
  }
  // Written before the state goes to the host: a file it names is never collected.
  if (grew) writeSavedList(folder, listed);
  const std::int64_t before = nowTicks() - minuteTicks;
  try {
    for (const auto& e : KVLib::FS::DirectoryIterator(folder)) {
      if (e.type != KVLib::FS::DirectoryIterator::Entry::File || !isWaveFileName(e.name) || e.stat.time > before) continue;
      if (std::find(listed.begin(), listed.end(), e.name) != listed.end()) continue;
      const std::string path = KVLib::FS::Filename::join(folder, e.name).str();
      logger().log(KVLib::Logger::INFO, "{} is named by no saved state and goes", path);
      KVLib::FS::removeFile(path);
    }
    const std::string product(KVLib::FS::Filename(folder).directory());
    for (const auto& e : KVLib::FS::DirectoryIterator(product)) {
      if (e.type != KVLib::FS::DirectoryIterator::Entry::Folder) continue;
      const std::string other = KVLib::FS::Filename::join(product, e.name).str();
      if (other == folder) continue;
      const std::string list = KVLib::FS::Filename::join(other, savedList).str();
      if (!KVLib::FS::isRegularFile(list) || KVLib::FS::stat(list).size != 0 || KVLib::FS::stat(list).time > before) continue;
      std::vector<std::string> waves;
      bool only = true;
      for (const auto& f : KVLib::FS::DirectoryIterator(other)) {
        if (f.name == savedList) continue;
        const bool ours = f.type == KVLib::FS::DirectoryIterator::Entry::File &&
                          (isWaveFileName(f.name) || KVLib::FS::TempFile::isSaveName(f.name));
        if (!ours || f.stat.time > before) {
          only = false;
          break;
        }
        waves.push_back(KVLib::FS::Filename::join(other, f.name).str());
      }
      if (!only) continue;
      logger().log(KVLib::Logger::INFO, "{} holds only waves of saves that never finished and goes", other);
      for (const auto& w : waves) KVLib::FS::removeFile(w);
      KVLib::FS::removeFile(list);
      KVLib::FS::removeFile(other);
    }
  } catch (const std::exception& e) {
    // Collecting is tidying: the save itself has succeeded.
    logger().log(KVLib::Logger::WARN, "Unused wave files beside the project stay: {}", e.what());
  }
}

// The wave's data as a WAV file in the folder, named by its content (see ProjectWaves): written
// under a save's temporary name, pushed to the disk, and given its name only when nothing has
// it; a file of that name already there holds these bytes and is named instead. created: the
// file is new with this save.
struct ProjectFile {
  std::string path;
  bool created = false;
};

ProjectFile writeProjectWave(const Wave& wave, const std::string& folder) {
  KVLib::FS::TempFile temp = KVLib::FS::TempFile::createForSave(folder);
  {
    KVLib::IO::FileOutStream out(KVLib::FS::File::open(temp.name.str(), KVLib::FS::File::Write));
    {
      KVLib::IO::Writer fw(out);
      KVPlug::Wave::WavSink sink(fw);
      writeWaveData(sink, wave);
    }
    out.close();
  }
  KVLib::SHA1 digest;
  {
    KVLib::FS::File in = KVLib::FS::File::open(temp.name.str(), KVLib::FS::File::Read);
    std::vector<char> buffer(1 << 16);
    for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0;) digest.update(buffer.data(), n);
    // A state naming the file must find it whole after a crash of the machine, too.
    in.sync();
  }
  const std::string hash = digest.hexDigest().substr(0, 32);
  // Never the display name as it stands: "../" in it would leave the folder.
  const std::string name = hash + "-" + limitedName(wave.fileSafeName(), 255 - hash.size() - 5) + ".wav";
  ProjectFile file{KVLib::FS::Filename::join(folder, name).str(), false};
  if (KVLib::FS::moveIfAbsent(temp.name.str(), file.path)) {
    temp.keep();
    file.created = true;
  } else if (KVLib::FS::stat(file.path).size != KVLib::FS::stat(temp.name.str()).size ||
             !KVLib::FS::isRegularFile(file.path)) {
    // Something else took the name: the bytes the name stands for go there.
    temp.moveTo(file.path);
  }
  return file;
}

void writeWave(KVLib::IO::Writer& w, const Wave& wave, StateSave& save, ProjectWaves& named,
               std::vector<std::string>& created) {
  if (wave.isMissing()) {
    writeMissingWave(w, wave);
    return;
  }
  KVLib::IO::ChunkWriter chunk(w, "wave");
  StateChunk::writeFileInfo(w, wave, wave.url());
  const bool backed = !wave.fromState() && wave.canReferenceFile();
  if (!backed || save.settings->saveAllWavesInFXB) {
    if (save.settings->saveWavesInProject && !save.hostDirectory.empty()) {
      const std::string folder = instanceFolder(save);
      std::optional<std::string> file = save.projectWaves ? save.projectWaves->find(wave, folder) : std::nullopt;
      if (!file) {
        makeInstanceFolder(folder);
        ProjectFile made = writeProjectWave(wave, folder);
        if (made.created) created.push_back(made.path);
        file = std::move(made.path);
      }
      named.add(wave, folder, *file);
      save.files.push_back(*file);
      textChunk(w, "path", *file);
    } else {
      KVLib::IO::ChunkWriter data(w, "data");
      KVPlug::Wave::WavSink sink(w);
      writeWaveData(sink, wave);
    }
  }
  textChunk(w, "name", wave.name());
  const auto& info = wave.info();
  if (info.start != 0 || info.end != info.frames) bounds(w, info.start, info.end);
  if (info.tempo < 0 || info.tempo > 0) valueChunk(w, "temp", std::int32_t(info.tempo * 100));
  for (const auto& loop : info.loops) {
    KVLib::IO::ChunkWriter l(w, "loop");
    textChunk(w, "name", loop.name);
    valueChunk(w, "mode", std::int32_t(loop.mode));
    bounds(w, loop.start, loop.end);
    if (loop.xfade != 0) valueChunk(w, "xfde", std::uint64_t(loop.xfade));
    if (loop.repeats != 0) valueChunk(w, "rpet", std::int32_t(loop.repeats));
  }
}

// Each program icon that is an image file, once, as an "icon" chunk the loader reads: its
// location as 16-bit text, the image's scale and the file's bytes. An icon whose file cannot be
// read is left out; the document still names it.
void writeIcons(KVLib::IO::Writer& w, const Bank& bank) {
  std::vector<std::string> done;
  for (const auto& program : bank.programs) {
    const Icon* icon = program->icon.get();
    if (!icon || icon->isResource() || icon->url().scheme() != "file") continue;
    const std::string& location = icon->url().text();
    if (std::find(done.begin(), done.end(), location) != done.end()) continue;
    done.push_back(location);
    std::optional<KVLib::IO::FileInStream> in;
    try {
      in.emplace(KVLib::FS::Filename(icon->url()).str());
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "Icon not saved: {}", e.what());
      continue;
    }
    KVLib::IO::ChunkWriter chunk(w, "icon");
    {
      std::u16string text;
      KVLib::appendUtf16(text, location.data(), location.data() + location.size());
      KVLib::IO::ChunkWriter url(w, KVLib::fourcc(std::string_view("url\0", 4)));
      for (char16_t u : text) w.write(std::uint16_t(u));
    }
    valueChunk(w, "scal", std::int32_t(icon->image() ? icon->image()->scale : 1));
    KVLib::IO::ChunkWriter data(w, "data");
    char buffer[8192];
    for (std::size_t n; (n = in->read(buffer, sizeof buffer)) > 0;) w.write(buffer, n);
  }
}

// What a failed save created goes again: no state names it.
void removeCreated(const std::vector<std::string>& created) noexcept {
  for (const std::string& file : created) {
    try {
      KVLib::FS::removeFile(file);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "A file of a failed state save stays: {}", e.what());
    }
  }
}

} // namespace

std::string ChunkPathInfo::fileReference(const KVLib::FS::Filename& file) { return file.str(); }
std::string ChunkPathInfo::iconReference(const Icon& icon) { return icon.url().text(); }
std::string ChunkPathInfo::waveReference(const Wave& wave) { return index(m_bank->waves, wave); }
std::string ChunkPathInfo::performanceReference(const Performance& p) { return index(m_bank->performances, p); }
std::string ChunkPathInfo::programReference(const Program& p) { return index(m_bank->programs, p); }
std::string ChunkPathInfo::matrixReference(const WaveMatrix& m) { return index(m_bank->waveMatrices, m); }

std::string instanceFolder(const StateSave& save) {
  return KVLib::FS::Filename::join(KVLib::FS::Filename::join(save.hostDirectory, save.productName).str(),
                                   save.instanceId)
      .str();
}

struct ProjectWaves::Written {
  // The weak reference keeps the wave's memory, so no other wave can stand at its address while
  // this entry lives; the address is compared without touching the wave's count.
  KVLib::WeakRef<Wave> wave;
  const Wave* address = nullptr;
  std::int32_t modCount = 0;
  std::weak_ptr<KVPlug::Wave::Source> source;
  KVPlug::Wave::DataInfo info;
  std::string name;
  std::string folder;
  std::string file;

  bool sameSource(const std::shared_ptr<KVPlug::Wave::Source>& s) const noexcept {
    return s && !source.expired() && !source.owner_before(s) && !s.owner_before(source);
  }
};

std::optional<std::string> ProjectWaves::find(const Wave& wave, const std::string& folder) const {
  for (const auto& w : m_written) {
    if (w->address != &wave || w->wave.expired()) continue;
    if (w->folder != folder || w->modCount != wave.modCount() || !w->sameSource(wave.source())) continue;
    if (!(w->info == wave.info()) || w->info.flags != wave.info().flags || w->name != wave.fileSafeName()) continue;
    if (!KVLib::FS::isRegularFile(w->file)) continue;
    return w->file;
  }
  return std::nullopt;
}

void ProjectWaves::add(const Wave& wave, const std::string& folder, std::string file) {
  auto w = std::make_shared<Written>();
  // Only watched, never changed: the weak reference wants the object's own type.
  w->wave = const_cast<Wave*>(&wave);
  w->address = &wave;
  w->modCount = wave.modCount();
  w->source = wave.source();
  w->info = wave.info();
  w->name = wave.fileSafeName();
  w->folder = folder;
  w->file = std::move(file);
  m_written.push_back(std::move(w));
}

void ProjectWaves::record(ProjectWaves&& save) {
  std::erase_if(m_written, [](const auto& w) { return w->wave.expired(); });
  for (auto& w : save.m_written) {
    if (w->wave.expired()) continue;
    // The newest entry of a wave stands for it.
    std::erase_if(m_written, [&](const auto& old) { return old->address == w->address; });
    m_written.push_back(std::move(w));
  }
}

void saveState(KVLib::IO::OutStream& out, const Bank& bank, bool whole, StateSave& save) {
  ProcessCallbacks none;
  ProcessCallbacks& progress = save.progress ? *save.progress : none;
  ChunkPathInfo paths(bank);
  const Builder builder(paths, &bank);
  KVLib::IO::Writer w(out);
  StateChunk items(progress, w, builder);
  ProjectWaves named;
  std::vector<std::string> created;
  save.files.clear();
  try {
    valueChunk(w, "vers", stateVersion);
    if (whole) textChunk(w, "omid", save.instanceId);
    for (const auto& wave : bank.waves) {
      progress.progress(ProcessCallbacks::Message(std::cref(wave->url())));
      writeWave(w, *wave, save, named, created);
      progress.endStep();
    }
    for (const auto& m : bank.waveMatrices) items.writeItem(*m, "mtrx");
    for (const auto& p : bank.programs) items.writeItem(*p, "prgm");
    for (const auto& p : bank.performances) items.writeItem(*p, "perf");
    if (whole) items.writeItem(bank, "bank");
    writeIcons(w, bank);
    {
      KVLib::IO::ChunkWriter ui(w, "uist");
      w.write(save.viewState.data(), save.viewState.size());
    }
    w.flush();
    if (save.settings && save.settings->saveWavesInProject && !save.hostDirectory.empty())
      recordAndCollect(instanceFolder(save), save.files);
  } catch (...) {
    removeCreated(created);
    save.files.clear();
    throw;
  }
  if (save.projectWaves) save.projectWaves->record(std::move(named));
}

} // namespace OM
