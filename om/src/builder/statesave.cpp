#include <om/statechunk.h>

#include <om/bank.h>
#include <om/performance.h>
#include <om/program.h>
#include <om/saver.h>
#include <om/wave.h>
#include <om/wavematrix.h>

#include <kvlib/core/uuid.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>
#include <kvlib/text/utf.h>
#include <kvplug/wave/formats/wav.h>

#include <algorithm>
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

// A 32-hex-digit UUID text, as instance ids and file names beside the project use them.
std::string plainUuid() {
  std::string t = KVLib::UUID::create().toString();
  t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
  return t;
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

void writeWave(KVLib::IO::Writer& w, const Wave& wave, StateSave& save, std::vector<std::string>& written) {
  KVLib::IO::ChunkWriter chunk(w, "wave");
  StateChunk::writeFileInfo(w, wave, wave.url());
  const bool backed = !wave.fromState() && wave.canReferenceFile();
  if (!backed || save.settings->saveAllWavesInFXB) {
    if (save.settings->saveWavesInProject && !save.hostDirectory.empty()) {
      const std::string folder = instanceFolder(save);
      KVLib::FS::createDirectory(folder);
      const std::string uuid = plainUuid();
      // Never the display name as it stands: "../" in it would leave the folder.
      const std::string name = uuid + "-" + limitedName(wave.fileSafeName(), 255 - uuid.size() - 5) + ".wav";
      const std::string file = KVLib::FS::Filename::join(folder, name).str();
      KVLib::IO::SafeFileOutStream out(file);
      {
        KVLib::IO::Writer fw(out);
        KVPlug::Wave::WavSink sink(fw);
        writeWaveData(sink, wave);
      }
      out.commit();
      written.push_back(file);
      textChunk(w, "path", file);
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

// Removes the files of earlier saves that lie directly in the instance folder.
void removeStale(const StateSave& save, const std::vector<std::string>& written) {
  const std::string folder = instanceFolder(save);
  for (const std::string& file : save.ownFiles) {
    const auto rest = relativeBelow(folder, file);
    if (!rest || rest->empty() || rest->find('/') != std::string_view::npos) continue;
    if (std::find(written.begin(), written.end(), file) != written.end()) continue;
    try {
      if (KVLib::FS::isFile(file)) KVLib::FS::removeFile(file);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "Could not remove an earlier state file: {}", e.what());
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

void saveState(KVLib::IO::OutStream& out, const Bank& bank, bool whole, StateSave& save) {
  ProcessCallbacks none;
  ProcessCallbacks& progress = save.progress ? *save.progress : none;
  ChunkPathInfo paths(bank);
  const Builder builder(paths, &bank);
  KVLib::IO::Writer w(out);
  StateChunk items(progress, w, builder);
  std::vector<std::string> written;

  valueChunk(w, "vers", stateVersion);
  if (whole) textChunk(w, "omid", save.instanceId);
  for (const auto& wave : bank.waves) {
    progress.progress(ProcessCallbacks::Message(std::cref(wave->url())));
    writeWave(w, *wave, save, written);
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
  if (save.settings->saveWavesInProject && !save.hostDirectory.empty()) {
    removeStale(save, written);
    save.ownFiles = std::move(written);
  }
}

} // namespace OM
