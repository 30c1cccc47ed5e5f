/*
 * Decides where banks, performances, programs, wave matrices and waves go on disk and writes them
 * there. The plan methods choose between keeping a file, rewriting it and making a new one, and
 * defaultPath or the path info supplies names for new files. Documents go through one shared
 * template that hands a Builder the path info, which turns file URLs into relative references,
 * while samples go through a sink picked by file extension. The saved marks link the steps, so an
 * item met twice is not planned for writing again.
 */
#include <om/files/saver.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <om/files/builder.h>
#include <om/io/filetypes.h>

#include <kvlib/fs/file.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/writer.h>
#include <kvplug/wave/formats/flac.h>
#include <kvplug/wave/formats/wav.h>
#include <kvlib/io/fourcc.h>
#include <kvplug/sounditem.h>

#include <algorithm>
#include <cctype>

namespace OM {

namespace {

// Compares without regard to case. The size test must come first, since std::equal takes its
// length from a alone, and the unsigned char casts keep negative char values out of std::tolower,
// where they are undefined.
bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The attached source's format wins; the wave's own info serves only when there is no source.
std::uint32_t dataFormat(const Wave& wave) { return wave.source() ? wave.source()->info().format : wave.info().format; }

bool nameIsStem(const KVPlug::SoundItem& item, const KVLib::FS::Filename& file) { return item.name() == file.stem(); }

// Renames the item to the target's stem before storing, so the document is built under its new
// name. If anything throws, the old name comes back and commit is not reached. The restored name
// matters because plan compares it with the file stem.
template <typename Item>
void writeItemDocument(Item& item, const KVLib::FS::Filename& target, PathInfo& planner) {
  std::string previous = item.name();
  try {
    item.setName(std::string(target.stem()));
    KVLib::IO::SafeFileOutStream out(target.str());
    Builder(planner).store(out, item);
    out.commit();
  } catch (...) {
    item.setName(std::move(previous));
    throw;
  }
}

} // namespace

// Any extension other than flac, including none, gets the WAV sink.
std::unique_ptr<KVPlug::Wave::Sink> makeSampleSink(KVLib::IO::Writer& writer, const KVLib::FS::Filename& file) {
  const std::string_view ext = file.extension();
  if (ext.size() > 1 && sameWord(ext.substr(1), "flac")) return std::make_unique<KVPlug::Wave::FlacSink>(writer, 1);
  return std::make_unique<KVPlug::Wave::WavSink>(writer);
}

void Saver::writeDocument(Bank& bank, const KVLib::FS::Filename& target, PathInfo& planner) {
  writeItemDocument(bank, target, planner);
}
void Saver::writeDocument(Performance& performance, const KVLib::FS::Filename& target, PathInfo& planner) {
  writeItemDocument(performance, target, planner);
}
void Saver::writeDocument(Program& program, const KVLib::FS::Filename& target, PathInfo& planner) {
  writeItemDocument(program, target, planner);
}
void Saver::writeDocument(WaveMatrix& matrix, const KVLib::FS::Filename& target, PathInfo& planner) {
  writeItemDocument(matrix, target, planner);
}

void Saver::writeSampleFile(const Wave& wave, const KVLib::FS::Filename& target) {
  KVLib::IO::SafeFileOutStream out(target.str());
  {
    // This inner scope destroys the sink and then the writer before the stream is committed.
    KVLib::IO::Writer writer(out);
    const auto sink = makeSampleSink(writer, target);
    // The wave's own description: the file stores its current root, tuning and loops.
    sink->put(static_cast<const KVPlug::Wave::Source&>(wave));
    sink->end();
  }
  out.commit();
}

// Returns the part of path below root, as a view into path. With root "/a/b/", "/a/b/c.wav" gives
// "c.wav", while "/a/bc/d.wav" is rejected because the character after the root is not a slash.
std::optional<std::string_view> relativeBelow(std::string_view root, std::string_view path) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (path.size() <= root.size() || path[root.size()] != '/' || path.substr(0, root.size()) != root)
    return std::nullopt;
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

Saver::Saver(const SettingsBase& settings, std::deque<KVLib::FS::Filename> places, bool copyContent)
    : m_settings(&settings), m_places(std::move(places)), m_copyContent(copyContent) {}

// Trailing slashes are trimmed through a view, stopping at one character so that "/" survives. The
// target must outlive this object.
Saver::MyPathInfo::MyPathInfo(Saver& saver, const KVLib::FS::Filename& target) noexcept
    : m_saver(&saver), m_folder(target.directory()), m_stem(target.stem()) {
  while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.remove_suffix(1);
}

// Tries the document's folder first, then the places in order if they are enabled, and falls back
// to the full URL text. Shortcuts are resolved beforehand, so the comparison uses the real
// location. For a document in "/m", "/m/Samples/a.wav" becomes "Samples/a.wav".
std::string Saver::MyPathInfo::urlReference(const KVLib::URL& url) {
  if (url.scheme() != "file") return url.text();
  const KVLib::FS::Filename local(url);
  const std::string name = KVLib::resolveShortcut(local.str()).value_or(local.str());
  if (auto rest = relativeBelow(m_folder, name)) return std::string(*rest);
  if (m_saver->settings().usePlaces)
    for (const auto& place : m_saver->places())
      if (auto rest = relativeBelow(place.str(), name)) return std::string(*rest);
  return url.text();
}

KVLib::FS::Filename Saver::MyPathInfo::documentPath(const KVPlug::SoundItem& item, std::string_view extension) const {
  return KVLib::FS::Filename::join(m_folder, item.fileSafeName() + "." + std::string(extension));
}

// For a document with stem "Kit", the folder is "Samples", "Kit_Samples" or, by default, the
// document's own.
KVLib::FS::Filename Saver::MyPathInfo::samplePath(const Wave& wave) const {
  KVLib::FS::Filename folder{std::string(m_folder)};
  switch (m_saver->settings().sampleFolder) {
  case SampleFolder::Samples: folder = folder / "Samples"; break;
  case SampleFolder::ProgramNameSamples: folder = folder / (std::string(m_stem) + "_Samples"); break;
  default: break;
  }
  return sampleFileName(folder, wave, m_saver->settings());
}

KVLib::FS::Filename Saver::sampleFileName(const KVLib::FS::Filename& folder, const Wave& wave,
                                          const SettingsBase& settings) {
  const std::uint32_t format = dataFormat(wave);
  const bool flacSetting = std::int32_t(settings.sampleFormat) > 2;
  bool flac = flacSetting;
  // Unless the format is forced, FLAC or WAVE data keeps its kind and the setting decides only for
  // other formats. A setting of 3 with WAVE data gives ".wav", but ".flac" when forced.
  if (!settings.forceSampleFormatOnSave) {
    if (format == KVLib::fourcc("FLAC").value) flac = true;
    else if (format == KVLib::fourcc("WAVE").value) flac = false;
  }
  return folder / (wave.fileSafeName() + (flac ? ".flac" : ".wav"));
}

KVLib::FS::Filename Saver::defaultPath(const Item& item, const KVLib::FS::Filename& folder) const {
  const auto named = [&](const KVPlug::SoundItem& i, const KVUi::FileTypes& type) {
    return folder / (i.fileSafeName() + "." + type.extensions.front());
  };
  // The case numbers follow the order of the alternatives in Item, so reordering those means
  // changing this switch. The held pointer is dereferenced unchecked and must not be null.
  switch (item.index()) {
  case 0: return named(*std::get<0>(item), bankFileFilter);
  case 1: return named(*std::get<1>(item), performanceFileFilter);
  case 2: return named(*std::get<2>(item), programFileFilter);
  case 3: return sampleFileName(folder, *std::get<3>(item), *m_settings);
  default: return named(*std::get<4>(item), waveMatrixFileFilter);
  }
}

// Only Keep marks the item as saved here; Rewrite and NewFile leave that to the caller. Rewrite
// needs an existing file with the right extension whose stem equals the item's name, so a renamed
// item gets a new file.
Saver::Plan Saver::plan(const KVPlug::SoundItem& item, bool modified, std::string_view extension) {
  if (saved(&item)) return Plan::Done;
  const bool located = !item.url().text().empty();
  const KVLib::FS::Filename file = located ? KVLib::FS::Filename(item.url()) : KVLib::FS::Filename();
  if (located && KVLib::FS::isFile(file.str()) && !modified && !m_copyContent) {
    markSaved(&item);
    return Plan::Keep;
  }
  const std::string_view ext = file.extension();
  if (located && !m_copyContent && ext.size() > 1 && sameWord(ext.substr(1), extension) && nameIsStem(item, file) &&
      KVLib::FS::exists(file.str()))
    return Plan::Rewrite;
  return Plan::NewFile;
}

Saver::Plan Saver::plan(const Wave& wave) {
  // Copying content rules out referencing the existing file, but a wave already marked is still
  // kept.
  if (saved(&wave) || (!m_copyContent && wave.canReferenceFile())) {
    markSaved(&wave);
    return Plan::Keep;
  }
  const bool located = !wave.url().text().empty();
  const KVLib::FS::Filename file = located ? KVLib::FS::Filename(wave.url()) : KVLib::FS::Filename();
  // The empty check guards substr(1), which would throw on an empty extension.
  const std::string_view ext = file.extension().empty() ? std::string_view() : file.extension().substr(1);
  const std::uint32_t format = dataFormat(wave);
  // Either extension may pair with either format here, but data in any other format leads to a new
  // file.
  if (located && !m_copyContent && (sameWord(ext, "wav") || sameWord(ext, "flac")) &&
      (format == KVLib::fourcc("WAVE").value || format == KVLib::fourcc("FLAC").value) && nameIsStem(wave, file) &&
      KVLib::FS::exists(file.str()))
    return Plan::Rewrite;
  return Plan::NewFile;
}

} // namespace OM
