/*
 * Loads the settings from settings.ini into fields and saves them back while keeping what other
 * programs or instances have put there. A single list, visit, names the keys of the main section
 * and is run with a Reader to load and a Writer to render. Changes are found by comparing rendered
 * text: load stores in m_loaded what the fields render to, and saveChanges writes the keys that
 * differ from it. m_absent holds keys the file lacked and m_unread the texts that could not be
 * read. While m_bound is false, only an explicit save may write the file.
 */
#include <om/settings/settings.h>

#include "settings/folderlock.h"

#include <om/settings/settingtypes.h>

#include <kvlib/core/module.h>
#include <kvlib/fs/aside.h>
#include <kvlib/fs/file.h>
#include <kvlib/log/logger.h>
#include <kvlib/vfs/local.h>
#include <kvplug/core/audioplugin.h>

#include <algorithm>
#include <cctype>
#include <ios>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace OM {

KVLib::Logger& settingsLogger() {
  // Created on first use, so the logger also works when called during static initialisation
  // elsewhere.
  static KVLib::Logger log("Settings");
  return log;
}

namespace {

KVLib::Logger& logger() { return settingsLogger(); }

// These section names are part of the file format; after a rename the stored keys would look
// absent.
const std::string global = "Global";
const std::string controllers = "External Controllers";
const std::string automation = "AssignableAutomation Parameters";
const std::string settingsSection = "Settings";
const std::string outputsSection = "Outputs";

// The code names keys like the fields and the file capitalises them: "uiSize" is stored as
// "UiSize".
std::string upperFirst(std::string_view key) {
  std::string k(key);
  if (!k.empty()) k[0] = char(std::toupper(static_cast<unsigned char>(k[0])));
  return k;
}

std::string indexed(std::string_view key, std::size_t i) { return std::string(key) + std::to_string(i); }

// A number as the file holds it: the base by its prefix, blanks before it skipped, the rest
// ignored; nothing when the text does not start with one.
template <typename T>
std::optional<T> readNumber(std::string_view text) {
  if constexpr (std::is_unsigned_v<T>) {
    // Extraction would wrap "-5" round to a huge count; below its range a value is its low end.
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string_view::npos && text[first] == '-') {
      const auto n = readNumber<long long>(text);
      if (!n) return std::nullopt;
      return *n < 0 ? T(0) : T(*n);
    }
  }
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  // With no base set, extraction goes by the prefix: "0x10" is 16 and "010" is 8.
  in.unsetf(std::ios_base::basefield);
  T value{};
  if (!(in >> value)) return std::nullopt;
  return value;
}

// Absent and unreadable both come back as nothing, so a caller that has to report bad text must
// look at the text itself.
template <typename T>
std::optional<T> readKey(const std::optional<std::string>& text) {
  return text ? readNumber<T>(std::string_view(*text)) : std::nullopt;
}

using Unread = std::map<std::pair<std::string, std::string>, std::string>;

// A value that did not read is logged, and its text kept for the next save: it is not the
// default the field still holds.
void badValue(Unread& unread, const std::string& section, const std::string& key, const std::string& text) {
  logger().log(KVLib::Logger::WARN, "settings.ini: [{}] {} = \"{}\" is not valid; the value stays", section, key, text);
  unread[{section, key}] = text;
}

// The largest palette file read; a palette is a few dozen lines.
constexpr std::size_t paletteFileLimit = 1 << 20;

// A colour line of a palette file: "#RRGGBB" or "#AARRGGBB".
std::optional<std::uint32_t> parseColour(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text.substr(1)) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + std::uint32_t(d);
  }
  // Six digits carry no alpha and become opaque: "#102030" gives 0xFF102030. Eight digits fill the
  // 32 bits exactly, so the sum above cannot overflow.
  return text.size() == 7 ? 0xFF000000u | v : v;
}

std::string trim(std::string_view s) {
  // The carriage return is among the blanks, so files with Windows line ends read the same.
  const auto* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

} // namespace

// Strict, unlike Reader::palette: the first line that is not a colour, a blank one included,
// throws instead of being logged.
SettingsBase::Palette readPalette(const std::string& file) {
  SettingsBase::Palette p{file, {}};
  std::istringstream in(KVLib::FS::readRegularFile(file, paletteFileLimit));
  std::string line;
  while (std::getline(in, line)) {
    const std::string l = trim(line);
    const auto c = parseColour(l);
    if (!c) throw std::runtime_error("Palette " + file + ": \"" + l + "\" is not a colour");
    p.colours.push_back(*c);
  }
  return p;
}

namespace {

// Reads the "Settings" keys into the fields.
struct Reader {
  const KVLib::IniFile& ini;
  Unread& unread;

  std::optional<std::string> get(std::string_view key) const { return ini.get(settingsSection, upperFirst(key)); }
  void bad(std::string_view key, const std::string& text) const { badValue(unread, settingsSection, upperFirst(key), text); }

  void flag(std::string_view key, bool& v) const {
    auto t = get(key);
    if (!t) return;
    // The match is exact, so "True" or "yes" is reported as bad.
    if (*t == "true" || *t == "1") v = true;
    else if (*t == "false" || *t == "0") v = false;
    else bad(key, *t);
  }
  template <typename T>
  void number(std::string_view key, T& v) const {
    auto t = get(key);
    if (!t) return;
    if (auto n = readNumber<T>(*t)) v = *n;
    else bad(key, *t);
  }
  template <typename T>
  void clamped(std::string_view key, T& v, T lo, T hi) const {
    number(key, v);
    // Applied even if the key was absent or bad, so the field ends up within the limits whatever
    // it held. An undo queue size of 500 becomes 100 without a warning.
    v = std::clamp(v, lo, hi);
  }
  void keyByte(std::string_view key, std::uint8_t& v) const {
    auto t = get(key);
    if (!t) return;
    if (auto n = readNumber<std::int32_t>(*t)) {
      // Narrowed to eight bits first, then values above the MIDI range become 0: 200 gives 0, and
      // so does -1, which narrows to 255.
      const auto b = std::uint8_t(*n);
      v = b >= 128 ? 0 : b;
    } else {
      bad(key, *t);
    }
  }
  // An 8-bit number taken only when at most hi.
  void byteUpTo(std::string_view key, std::uint8_t& v, int hi) const {
    auto t = get(key);
    if (!t) return;
    auto n = readNumber<std::int32_t>(*t);
    // Here a value too large is refused and not turned into 0: with hi 16, 20 is logged and the
    // field stays.
    if (n && std::uint8_t(*n) <= hi) v = std::uint8_t(*n);
    else bad(key, *t);
  }
  // E follows from the field, but P must be named by the caller, since it supplies the list of
  // accepted texts.
  template <typename P, typename E>
  void enumeration(std::string_view key, E& v) const {
    auto t = get(key);
    if (!t) return;
    if (auto e = readSetting<typename P::list_type>(*t)) v = *e;
    else bad(key, *t);
  }
  void text(std::string_view key, std::string& v) const {
    if (auto t = get(key)) v = *t;
  }
  void palette(std::string_view key, SettingsBase::Palette& v) const {
    auto t = get(key);
    if (!t) return;
    SettingsBase::Palette p{*t, {}};
    if (!t->empty()) {
      // Only a plain file of bounded size: a FIFO would hold the start, a device never end.
      std::string bytes;
      try {
        bytes = KVLib::FS::readRegularFile(*t, paletteFileLimit);
      } catch (const std::exception& e) {
        // An unreadable file still replaces the palette by one with the file's name and no
        // colours, so the choice survives the next save.
        logger().log(KVLib::Logger::WARN, "Palette {} has no colours: {}", *t, e.what());
      }
      std::istringstream in(bytes);
      std::string line;
      while (std::getline(in, line)) {
        const std::string l = trim(line);
        auto c = parseColour(l);
        if (!c) {
          logger().log(KVLib::Logger::WARN, "Palette {}: \"{}\" is not a colour; the palette stays", *t, l);
          // Recorded directly, as the warning has been logged with the offending line. Leaving
          // here keeps the old palette whole, without the colours read so far.
          unread[{settingsSection, upperFirst(key)}] = *t;
          return;
        }
        p.colours.push_back(*c);
      }
    }
    v = std::move(p);
  }
};

// Renders the "Settings" keys as the file holds them.
struct Writer {
  std::map<std::pair<std::string, std::string>, std::string>& out;

  void put(std::string_view key, std::string value) const { out[{settingsSection, upperFirst(key)}] = std::move(value); }
  void flag(std::string_view key, bool v) const { put(key, v ? "true" : "false"); }
  template <typename T>
  void number(std::string_view key, T v) const { put(key, std::to_string(v)); }
  template <typename T>
  void clamped(std::string_view key, T v, T, T) const { number(key, v); }
  void keyByte(std::string_view key, std::uint8_t v) const { number(key, unsigned(v)); }
  void byteUpTo(std::string_view key, std::uint8_t v, int) const { number(key, unsigned(v)); }
  template <typename P, typename E>
  void enumeration(std::string_view key, E v) const { put(key, settingText(v)); }
  void text(std::string_view key, const std::string& v) const { put(key, v); }
  void palette(std::string_view key, const SettingsBase::Palette& v) const { put(key, v.file); }
};

// Every key of the section "Settings", in the file's order.
template <typename V, typename S>
void visit(const V& v, S& s) {
  namespace T = ParamTypes;
  using QualityList = OMEngine::ParamTypes::QualityLevel;
  v.flag("saveAllWavesInFXB", s.saveAllWavesInFXB);
  v.flag("saveWavesInProject", s.saveWavesInProject);
  v.flag("useLoadStoreProgress", s.useLoadStoreProgress);
  v.flag("previewWaves", s.previewWaves);
  v.flag("autoplayWaves", s.autoplayWaves);
  v.flag("autoplayWavesInBrowser", s.autoplayWavesInBrowser);
  v.flag("previewPrograms", s.previewPrograms);
  v.flag("bankSaveCopyContent", s.bankSaveCopyContent);
  v.flag("performanceSaveCopyContent", s.performanceSaveCopyContent);
  v.flag("programSaveCopyContent", s.programSaveCopyContent);
  v.flag("matrixSaveCopyContent", s.matrixSaveCopyContent);
  v.flag("usePlaces", s.usePlaces);
  v.flag("autoCreateSoundItems", s.autoCreateSoundItems);
  v.template enumeration<T::LoadExistingMode>("loadExistingWaves", s.loadExistingWaves);
  v.template enumeration<T::LoadExistingMode>("loadExistingPrograms", s.loadExistingPrograms);
  v.template enumeration<T::LoadExistingMode>("loadExistingPerformances", s.loadExistingPerformances);
  v.template enumeration<T::LoadExistingMode>("loadExistingWaveMatrices", s.loadExistingWaveMatrices);
  v.template enumeration<T::LoadExistingMode>("dragReplaceWaveToSampleList", s.dragReplaceWaveToSampleList);
  v.template enumeration<T::LoadExistingMode>("copyLoopsWhenReplacingWave", s.copyLoopsWhenReplacingWave);
  v.template enumeration<T::EditorSize>("uiSize", s.uiSize);
  v.flag("enableTooltips", s.enableTooltips);
  v.clamped("undoQueueSize", s.undoQueueSize, 0, 100);
  v.keyByte("fixedKeyRange", s.fixedKeyRange);
  v.flag("forceFixedKeyMapping", s.forceFixedKeyMapping);
  v.flag("enableLayerPartitions", s.enableLayerPartitions);
  v.flag("useMIDINoteNames", s.useMIDINoteNames);
  v.template enumeration<KVPlug::ParamTypes::Knob>("knobMode", s.knobMode);
  v.template enumeration<T::MidiEdit>("midiEditMode", s.midiEditMode);
  v.template enumeration<T::SampleFolderNaming>("sampleFolder", s.sampleFolder);
  v.keyByte("autoMapLowKey", s.autoMapLowKey);
  v.keyByte("autoMapHighKey", s.autoMapHighKey);
  v.template enumeration<T::ProgramChange>("programChangeMode", s.programChangeMode);
  v.flag("useBankSelect", s.useBankSelect);
  v.flag("showProgramNumbers", s.showProgramNumbers);
  v.template enumeration<QualityList>("quality", s.quality);
  v.template enumeration<QualityList>("renderQuality", s.renderQuality);
  v.template enumeration<T::LoadOutputsMode>("loadOutputs", s.loadOutputs);
  v.clamped("octaveOffset", s.octaveOffset, -3, 6);
  v.flag("midiKeysAsNumbers", s.midiKeysAsNumbers);
  v.flag("showNotifications", s.showNotifications);
  v.text("skin", s.skin);
  v.flag("useHardwareAcceleratedUI", s.useHardwareAcceleratedUI);
  v.text("peaksFolder", s.peaksFolder);
  v.template enumeration<T::PeaksPlacement>("peaksInFolder", s.peaksInFolder);
  v.template enumeration<T::NewSampleFormat>("sampleFormat", s.sampleFormat);
  v.flag("forceSampleFormatOnSave", s.forceSampleFormatOnSave);
  v.flag("showKeymapperGrid", s.showKeymapperGrid);
  v.flag("trimAtLoopOnMultiSampleExport", s.trimAtLoopOnMultiSampleExport);
  v.number("rexDLLFailed", s.rexDLLFailed);
  v.byteUpTo("samplerMidiCC", s.samplerMidiCC, 127);
  v.keyByte("samplerMidiKey", s.samplerMidiKey);
  v.byteUpTo("samplerMidiChannel", s.samplerMidiChannel, 16);
  v.clamped("previewVolume", s.previewVolume, 0, 200);
  v.flag("autoRemapOnDrop", s.autoRemapOnDrop);
  v.flag("autoCreateMatrixOnDrop", s.autoCreateMatrixOnDrop);
  v.number("dfdBufferSize", s.dfdBufferSize);
  v.flag("skinFileVerified", s.skinFileVerified);
  v.flag("autoMapUseRoot", s.autoMapUseRoot);
  v.flag("ignoreWavefileLoopRepeats", s.ignoreWavefileLoopRepeats);
  v.flag("autoplayMappingSamples", s.autoplayMappingSamples);
  v.flag("loopMappingSamples", s.loopMappingSamples);
  v.flag("autoplayMatrixSamples", s.autoplayMatrixSamples);
  v.flag("loopMatrixSamples", s.loopMatrixSamples);
  v.flag("autoplayWaveEditorSamples", s.autoplayWaveEditorSamples);
  v.flag("loopWaveEditorSamples", s.loopWaveEditorSamples);
  v.flag("useTagForLMSBulkExport", s.useTagForLMSBulkExport);
  v.template enumeration<T::LoadExistingMode>("checkForRescan", s.checkForRescan);
  // The limits are unsigned because clamped deduces one type from the field and both limits.
  v.clamped("numProcessingCores", s.numProcessingCores, 1u, 128u);
  v.template enumeration<T::MaxVoices>("numVoices", s.numVoices);
  v.flag("enableLegacyVST3IDPlugin", s.enableLegacyVST3IDPlugin);
  v.flag("enableMtsEsp", s.enableMtsEsp);
  v.flag("cacheUi", s.cacheUi);
  v.number("flags", s.flags);
  v.flag("checkForUpdates", s.checkForUpdates);
  v.number("lastCheck", s.lastCheck);
  v.flag("useAlternateGroupPalette", s.useAlternateGroupPalette);
  v.palette("groupPalette", s.groupPalette);
  v.flag("useMIDICCLSB", s.useMIDICCLSB);
  v.flag("useNormalizedAUParameters", s.useNormalizedAUParameters);
}

// Stands for a stored place whose folder cannot be opened now.
class UnavailableItem final : public KVLib::VFS::AbstractItem {
public:
  explicit UnavailableItem(KVLib::URL url) : m_url(std::move(url)) {}
  // The stored text may not even parse as a URL.
  std::string path() const override {
    try {
      if (m_url.scheme() == "file") return m_url.localPath();
    } catch (const std::exception&) {
    }
    return m_url.text();
  }
  std::string name() const override {
    const std::string p = path();
    // The search starts one before the last character, so a slash at the very end is not taken for
    // the separator; "/samples/drums" gives "drums".
    const auto slash = p.find_last_of('/', p.size() > 1 ? p.size() - 2 : 0);
    return slash == std::string::npos ? p : p.substr(slash + 1);
  }
  KVLib::URL url() const override { return m_url; }
  std::uint64_t modified() const override { return 0; }
  std::uint64_t size() const override { return 0; }
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }

private:
  KVLib::URL m_url;
};

} // namespace

// Places

Place::Place(KVLib::VFS::ItemRef item, std::string alias)
    : ProxyItem(std::move(item)), m_fullName(wrapped()->path()), m_displayName(wrapped()->name()),
      m_alias(std::move(alias)) {}

// The place keeps its URL, so render writes it out again, while the cleared flag makes placeUrls
// pass over it.
KVLib::Ref<Place> Place::unavailable(const KVLib::URL& url, std::string alias) {
  KVLib::Ref<Place> p(new Place(KVLib::VFS::ItemRef(new UnavailableItem(url)), std::move(alias)));
  p->m_available = false;
  return p;
}

KVLib::Ref<Place> Place::copy() const {
  KVLib::Ref<Place> p(new Place(wrapped(), m_alias));
  // The constructor has just asked the item for its names again and left the flag at its default;
  // overwriting all three makes this a copy of the place as it was.
  p->m_fullName = m_fullName;
  p->m_displayName = m_displayName;
  p->m_available = m_available;
  return p;
}

std::string Place::displayName(bool fullPath) const {
  // An alias wins even when the full path is asked for.
  if (!m_alias.empty()) return m_alias;
  return fullPath ? m_fullName : m_displayName;
}

// Settings

const KVLib::FS::Filename& Settings::folder() {
  static const KVLib::FS::Filename f = KVLib::settingsFolder("Ombrix", KVLib::moduleFolder(), "settings.ini", true);
  return f;
}

// Twelve outputs of two channels. The size matters as well: load reads as many output keys as the
// vector has entries.
std::vector<std::uint8_t> Settings::defaultOutputs() { return std::vector<std::uint8_t>(12, 2); }

Settings::Settings(const KVLib::FS::Filename& folder)
    : m_file(KVLib::FS::Filename::join(folder.str(), "settings.ini")) {
  // The order counts here. The defaults must be rendered before load changes the fields, since
  // owns and the change detection rely on them, and the outputs must be set before that to be part
  // of them.
  outputs = defaultOutputs();
  m_defaults = render();
  bind();
  load();
}

void Settings::bind() {
  try {
    m_ini = KVLib::IniFile(m_file);
    m_bound = true;
    return;
  } catch (const std::exception& e) {
    // With an empty document every lookup in load finds nothing, so the fields keep their
    // defaults. The cleared flag stops saveChanges, and with it the destructor, from writing.
    m_ini = KVLib::IniFile();
    m_bound = false;
    // The instrument starts whatever lies there: a file that cannot be read goes out of the way
    // (never over anything), anything else is left alone, and nothing is written at the name
    // until the user saves the settings.
    const std::string& name = m_file.str();
    const std::string why = KVLib::exceptionString(e);
    if (!KVLib::FS::isRegularFile(name)) {
      logger().log(KVLib::Logger::WARN, "{} could not be read ({}); it was left alone and the defaults are used", name,
                   why);
      return;
    }
    std::string aside;
    try {
      // Even after a successful rename the settings stay unbound, so no new file appears until
      // save is called.
      aside = KVLib::FS::moveAside(name, "unreadable");
    } catch (const std::exception& failed) {
      logger().log(KVLib::Logger::WARN,
                   "{} could not be read ({}) nor set aside ({}); it was left alone and the defaults are used", name,
                   why, KVLib::exceptionString(failed));
      return;
    }
    logger().log(KVLib::Logger::WARN, "{} could not be read ({}); it was renamed {} and the defaults are used", name,
                 why, KVLib::FS::nameView(aside));
  }
}

Settings::~Settings() {
  try {
    // An exception leaving a destructor would end the process, so a failed save is only logged.
    if (m_bound) saveChanges();
  } catch (const std::exception& e) {
    logger().log(KVLib::Logger::ERROR, "Could not save {}: {}", m_file.str(), KVLib::exceptionString(e));
  } catch (...) {
    logger().log(KVLib::Logger::ERROR, "Could not save {}", m_file.str());
  }
}

void Settings::load() {
  const KVLib::IniFile& ini = m_ini;
  places.clear();

  // A file without the key counts as 30000, which is new enough for the automation factors below.
  const std::int32_t fileCompat =
      readKey<std::int32_t>(ini.get(global, "Compat")).value_or(30000);
  m_unread.clear();
  // A count below zero reads every place the file holds: nothing stored is dropped by the save.
  const std::int64_t stored = readKey<std::int64_t>(ini.get(global, "NumPaths")).value_or(0);
  const std::uint64_t count = stored < 0 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(stored);
  while (places.size() < count) {
    const std::size_t i = places.size();
    const auto path = ini.get(global, indexed("Path", i));
    const auto url = ini.get(global, indexed("URL", i));
    // The count is only an upper bound: with NumPaths 5 but entries 0 to 2, three places are read.
    // This is also what ends the loop when the count is negative.
    if (!path && !url) break;
    std::string alias = ini.get(global, indexed("Alias", i)).value_or("");
    try {
      KVLib::VFS::ItemRef item =
          url ? KVLib::VFS::Item::forURL(KVLib::URL(*url)) : KVLib::VFS::ItemImpl::open(*path);
      places.emplace_back(new Place(std::move(item), std::move(alias)));
    } catch (const std::exception& e) {
      // Kept as it was stored, so that the next save does not drop it.
      logger().log(KVLib::Logger::WARN, "Place {} is not available: {}", url ? *url : *path, KVLib::exceptionString(e));
      // Kept as the text it was (the constructor from a const text does not parse it).
      const KVLib::URL where = url ? KVLib::URL(*url) : KVLib::URL::fromPath(std::string_view(*path));
      places.push_back(Place::unavailable(where, std::move(alias)));
    }
  }

  for (std::size_t i = 0; i < externalControllerCount; ++i) {
    ExternalController& c = externalControllers[i];
    const auto ctrl = ini.get(controllers, indexed("XCtrl", i));
    const auto offset = ini.get(controllers, indexed("XCtrlOffset", i));
    c.controller = std::uint8_t(readKey<std::uint32_t>(ctrl).value_or(0));
    if (!offset) {
      c.offset = 0;
    } else if (auto n = readNumber<std::int32_t>(*offset)) {
      // Going through the unsigned byte accepts either spelling of the same bits: -12 and 244 both
      // give -12.
      c.offset = std::int8_t(std::uint8_t(*n));
    } else {
      badValue(m_unread, controllers, indexed("XCtrlOffset", i), *offset);
    }
  }

  // Written as factors by every save; files older than 2.1.1 hold none that apply.
  if (fileCompat >= 20101) {
    for (std::size_t j = 0; j < automationOffsetCount; ++j) {
      const float v = readKey<float>(ini.get(automation, indexed("AutoParam", j))).value_or(0.0f);
      automationOffsets[j] = std::clamp(v, 0.0f, 1.0f);
    }
  }

  Reader reader{ini, m_unread};
  // The older names are read first, so a current key in the file, read by visit, overrides them.
  for (auto [legacy, field] : {std::pair{"interpolation", &quality}, std::pair{"renderInterpolation", &renderQuality}})
    if (auto t = reader.get(legacy))
      if (auto q = readSetting<OMEngine::ParamTypes::QualityLevel::list_type>(*t)) *field = *q;
  visit(reader, static_cast<SettingsBase&>(*this));
  if (auto t = reader.get("loadExistingWaveMatrixes"))
    if (auto e = readSetting<ParamTypes::LoadExistingMode::list_type>(*t)) loadExistingWaveMatrices = *e;

  using Shape = KVPlug::Modulation::Curve::Shape;
  Shape shape = Shape::Linear;
  bool keepCurve = false;
  if (auto t = ini.get(global, "Velocity Curve")) {
    std::istringstream in(*t);
    try {
      in >> shape;
    } catch (const std::invalid_argument&) {
      badValue(m_unread, global, "Velocity Curve", *t);
      // A bad text keeps a curve that is already there, as on a reload; on a first load without
      // one, the linear curve is built below.
      keepCurve = bool(velocityCurve);
    }
  }
  if (!keepCurve) {
    velocityCurve = builtinVelocityCurve(int(shape));
    if (shape == Shape::User) {
      std::vector<std::uint8_t> numbers;
      if (auto t = ini.get(global, "Velocity Curve Steps")) {
        std::string list = *t;
        for (char& c : list)
          if (c == ',') c = ' ';
        std::istringstream in(list);
        in.imbue(std::locale::classic());
        in.unsetf(std::ios_base::basefield);
        long long n;
        while (in >> n) numbers.push_back(std::uint8_t(n));
      }
      // At least one point per step, and only points inside the table.
      VelocityCurve& curve = *velocityCurve;
      // "0,32,64,96," holds four numbers, so the step is 32 and they land on points 0, 32, 64 and
      // 96. With more than 128 numbers the division gives 0, the step is raised to 1 and the loop
      // stops at the end of the table. Points between the steps keep their built-in values.
      curve.step = numbers.empty() ? 1 : std::max<std::int64_t>(1, 128 / std::int64_t(numbers.size()));
      for (std::size_t k = 0; k < numbers.size() && std::int64_t(k) * curve.step < 128; ++k)
        curve.points[std::size_t(std::int64_t(k) * curve.step)] = char(numbers[k]);
    }
  }

  for (std::size_t n = 0; n < outputs.size(); ++n) {
    const auto t = ini.get(outputsSection, indexed("Output", n));
    if (!t) continue;
    const auto v = readNumber<std::uint32_t>(*t);
    if (!v) {
      badValue(m_unread, outputsSection, indexed("Output", n), *t);
      continue;
    }
    const auto channels = std::uint8_t(*v);
    if (channels == 0) continue;
    try {
      // Built only for its check: the constructor throws for a channel count it does not accept,
      // and the output then keeps its value.
      KVPlug::AudioPlugin::BusInfo check("Output", int(channels));
      outputs[n] = channels;
    } catch (const std::invalid_argument&) {
      badValue(m_unread, outputsSection, indexed("Output", n), *t);
    }
  }

  // What the file held. A key it lacked stands at its default: a value different from that is a
  // change, and an unchanged one is filled in by the next save unless someone has written it.
  m_loaded.clear();
  m_absent.clear();
  for (auto& [key, value] : render()) {
    if (ini.get(key.first, key.second)) {
      m_loaded.emplace(key, value);
      continue;
    }
    m_absent.insert(key);
    // Not every rendered key has a default. A place stored only as Path0 renders a URL0 the file
    // lacks; it gets no entry here, so saveChanges takes it for new and writes it.
    if (auto d = m_defaults.find(key); d != m_defaults.end()) m_loaded.emplace(key, d->second);
  }
}

void Settings::reload() {
  // Settings that could not be bound earlier try again, so a file repaired in the meantime is
  // picked up.
  if (m_bound) m_ini.reload();
  else bind();
  load();
}

// The text form of all fields, used both to write the file and to detect changes. Two states count
// as equal when they render alike, so what is written here must be read back by load.
Settings::Rendered Settings::render() const {
  Rendered out;
  auto put = [&](const std::string& section, std::string key, std::string value) {
    out[{section, std::move(key)}] = std::move(value);
  };
  put(global, "Compat", std::to_string(compat));
  for (std::size_t i = 0; i < places.size(); ++i) {
    put(global, indexed("URL", i), places[i]->url().text());
    if (!places[i]->alias().empty()) put(global, indexed("Alias", i), places[i]->alias());
  }
  put(global, "NumPaths", std::to_string(std::uint64_t(places.size())));
  // All sixteen, also "none" (128): a missing key reads back as controller 0.
  for (std::size_t i = 0; i < externalControllerCount; ++i) {
    put(controllers, indexed("XCtrl", i), std::to_string(unsigned(externalControllers[i].controller)));
    put(controllers, indexed("XCtrlOffset", i), std::to_string(int(externalControllers[i].offset)));
  }
  for (std::size_t j = 0; j < automationOffsetCount; ++j) {
    // A missing factor loads as 0, so a zero need not be stored; when one is set back to 0,
    // saveChanges finds its key gone and removes it from the file.
    if (automationOffsets[j] == 0) continue;
    std::ostringstream os;
    // Writes a decimal point whatever the user's locale, matching what readNumber expects.
    os.imbue(std::locale::classic());
    os << automationOffsets[j];
    put(automation, indexed("AutoParam", j), os.str());
  }
  visit(Writer{out}, static_cast<const SettingsBase&>(*this));
  for (std::size_t n = 0; n < outputs.size(); ++n)
    put(outputsSection, indexed("Output", n), std::to_string(outputs[n] & 0x0F));
  if (velocityCurve) {
    const VelocityCurve& curve = *velocityCurve;
    put(global, "Velocity Curve", std::string(KVPlug::Modulation::Curve::shapeName(curve.shape)));
    if (curve.shape == KVPlug::Modulation::Curve::Shape::User) {
      std::string steps;
      const std::int64_t step = std::max<std::int64_t>(1, curve.step);
      // One number per step: with step 32 these are points 0, 32, 64 and 96. The comma at the end
      // does no harm, because load turns commas into blanks.
      for (std::int64_t i = 0; i < 128; i += step) steps += std::to_string(int(curve.points[std::size_t(i)])) + ",";
      put(global, "Velocity Curve Steps", steps);
    }
  }
  return out;
}

namespace {

bool sameText(std::string_view a, std::string_view b) {
  // The casts are needed because std::tolower is undefined for negative values, which a plain char
  // can hold.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A name followed by decimal digits, the name in any case.
bool indexedKey(std::string_view key, std::string_view name) {
  // "URL12" matches "URL", but "URL" alone does not. "XCtrlOffset3" does not match "XCtrl", as
  // "Offset3" is not all digits, so owns asks for both names.
  return key.size() > name.size() && sameText(key.substr(0, name.size()), name) &&
         key.find_first_not_of("0123456789", name.size()) == std::string_view::npos;
}

} // namespace

// The keys these settings read and write, whatever the file's spelling; every other key is
// somebody else's (a newer version's, another tool's) and is carried through saves.
bool Settings::owns(std::string_view section, std::string_view key) const {
  if (sameText(section, global))
    return sameText(key, "Compat") || sameText(key, "NumPaths") || sameText(key, "Velocity Curve") ||
           sameText(key, "Velocity Curve Steps") || indexedKey(key, "URL") || indexedKey(key, "Alias") ||
           indexedKey(key, "Path");
  if (sameText(section, controllers)) return indexedKey(key, "XCtrl") || indexedKey(key, "XCtrlOffset");
  if (sameText(section, automation)) return indexedKey(key, "AutoParam");
  if (sameText(section, outputsSection)) return indexedKey(key, "Output");
  if (!sameText(section, settingsSection)) return false;
  // Older names that load still reads but render does not write. Owning them makes writeWhole
  // leave them out, so the current names replace them.
  for (const char* legacy : {"interpolation", "renderInterpolation", "loadExistingWaveMatrixes"})
    if (sameText(key, legacy)) return true;
  // The defaults hold every key that visit writes, so this list needs no upkeep of its own.
  for (const auto& d : m_defaults)
    if (sameText(d.first.first, settingsSection) && sameText(d.first.second, key)) return true;
  return false;
}

// Rebuilds the file from the foreign keys plus the given values. Owned keys that are not among the
// values vanish, such as URL5 after the list of places became shorter. The caller must hold the
// folder lock, since the file is read and replaced here. Unbound, there is nothing to carry over
// and the document starts empty.
void Settings::writeWhole(const Rendered& values) {
  KVLib::IniFile doc;
  if (m_bound) {
    // The file as it is now: what others put there since is kept too. Unreadable now, it is
    // replaced by what was read last.
    try {
      m_ini.reload();
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "{} could not be read again ({}); it is written from what was read before",
                   m_file.str(), KVLib::exceptionString(e));
    }
    for (const auto& section : m_ini.sectionNames())
      for (const auto& [key, value] : m_ini.entries(section))
        if (!owns(section, key)) doc.set(section, key, value);
  }
  for (const auto& [key, value] : values) doc.set(key.first, key.second, value);
  doc.write(m_file);
}

// Drops the unread texts whose setting has changed since loading and, if asked, puts the others
// back into the values to write. If the file says "UndoQueueSize = abc", a save writes "abc" again
// as long as the field renders as it did after load. It must run before m_loaded is replaced,
// because that is what it compares with.
void Settings::keepUnread(const Rendered& now, Rendered* written) {
  for (auto it = m_unread.begin(); it != m_unread.end();) {
    const auto was = m_loaded.find(it->first);
    const auto is = now.find(it->first);
    // Changed since: the new value is the user's and replaces the text.
    if (was == m_loaded.end() || is == now.end() || was->second != is->second) {
      it = m_unread.erase(it);
      continue;
    }
    if (written) (*written)[it->first] = it->second;
    ++it;
  }
}

void Settings::save() {
  Rendered now = render();
  Rendered written = now;
  keepUnread(now, &written);
  // Held until the end of the method, so no other holder can save between the reading, the writing
  // and the final reload.
  Platform::FolderLock lock(std::string(m_file.directory()));
  writeWhole(written);
  if (m_bound) m_ini.reload();
  else bind();
  // The fields' own texts are stored, not the unread ones that were written in their place; a
  // later change of such a setting is then still noticed.
  m_loaded = std::move(now);
  m_absent.clear();
}

// Merges this instance's changes into the file as it stands. If one instance has changed the skin
// and another the quality, each writes only its own key and both survive. Where both changed the
// same key, the later save wins.
void Settings::saveChanges() {
  // A file that could not be read is replaced only by the user's own save.
  if (!m_bound) return;
  Rendered now = render();
  // With nothing changed and no key to fill in, neither the lock nor the file is touched.
  if (now == m_loaded && m_absent.empty()) return;
  // Unchanged keys keep the file's text anyway; this forgets those the user has set since.
  keepUnread(now, nullptr);
  Platform::FolderLock lock(std::string(m_file.directory()));
  // The file as it is now, with other instances' saves in it.
  m_ini.reload();
  KVLib::IniFile doc;
  // Copies every key, owned or not, so whatever is not changed below keeps the text it has in the
  // file.
  for (const auto& section : m_ini.sectionNames())
    for (const auto& [key, value] : m_ini.entries(section)) doc.set(section, key, value);
  for (const auto& [key, value] : now) {
    auto was = m_loaded.find(key);
    // A changed or new key is written over the file's text. An unchanged one that was absent at
    // loading is added only if it is still missing, so a value stored by another instance since
    // then is not replaced by a default.
    if (was == m_loaded.end() || was->second != value) doc.set(key.first, key.second, value);
    else if (m_absent.contains(key) && !doc.get(key.first, key.second)) doc.set(key.first, key.second, value);
  }
  // Keys rendered at load but no longer now, such as the URL of a removed place, have to be
  // removed explicitly because the whole file was copied.
  for (const auto& [key, value] : m_loaded)
    if (!now.contains(key)) doc.remove(key.first, key.second);
  doc.write(m_file);
  // Still under the lock, so m_ini holds exactly what was just written and not a later save.
  m_ini.reload();
  m_loaded = std::move(now);
  m_absent.clear();
}

std::deque<KVLib::FS::Filename> Settings::placeUrls() const {
  std::deque<KVLib::FS::Filename> out;
  for (const auto& p : places) {
    // Places whose folder could not be opened are left out, as are those that are not local files,
    // so the result can be shorter than the list and its indices do not match.
    if (!p || !p->available()) continue;
    const KVLib::URL url = p->url();
    if (url.scheme() == "file") out.emplace_back(url);
  }
  return out;
}

} // namespace OM
