// The global settings of the plug-in, bound to "settings.ini", and their enumerations: what
// loading does with items the bank holds already, when a bank's outputs are taken over, when MIDI
// edits key fields, where peak files go, the format of new samples, the editor's size, the voice
// limit and the naming of sample folders. Each enumeration comes with the names the setup page
// shows and reads back, and with the number "settings.ini" stores.
//
// Several instances (in several processes) share the file. Each object remembers what it loaded;
// destroying it writes only when a value changed, and then only the changed keys, laid over the
// file as it is on disk at that moment, under an advisory lock on the folder and through one
// rename, so that nobody's changes are lost and a failed write leaves the old file. save() (the
// setup page's "Save settings") writes every value. The object has no lock of its own.
#pragma once

#include <om/settings/enumnames.h>
#include <om/settings/progchangemode.h>
#include <om/settings/velocitycurve.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/filename.h>
#include <kvlib/settings/inifile.h>
#include <kvlib/vfs/item.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/units.h>
#include <omengine/quality.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>
#include <ios>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVLib {
class Logger;
}

namespace OM {

// The category "Settings", which the settings log to.
KVLib::Logger& settingsLogger();

// Where the saver puts the new samples of a document, relative to the document.
enum class SampleFolder : std::int32_t { SameFolder = 0, Samples = 1, ProgramNameSamples = 2 };

struct SettingsBase {
  // What loading does with an item the bank holds already: ask, load it again, or use the
  // loaded one.
  enum class LoadExisting : std::int32_t { Ask = 0, Yes = 1, No = 2 };
  // When the list of outputs stored in a bank is taken over.
  enum class LoadOutputs : std::int32_t { Never = 0, ProjectOnly = 1, ProjectsAndFiles = 2 };
  // When incoming MIDI edits the editor's key and velocity fields.
  enum class MIDIEditMode : std::int32_t { Never = 0, OnActiveOrMidiSelect = 1, Always = 2 };
  // When peak files go to the alternate cache folder instead of beside the sample.
  enum class PeaksInFolder : std::int32_t { Never = 0, WhenWriteProtected = 1, Always = 2 };
  enum class SampleFormat : std::int32_t { Pcm16 = 0, Pcm24 = 1, Float32 = 2, Flac16 = 3, Flac24 = 4 };

  // The editor's size: width × 65536 + height.
  enum class UiSize : std::int32_t {
    Size1024x768 = 1024 * 65536 + 768,
    Size1280x768 = 1280 * 65536 + 768,
    Size1280x1024 = 1280 * 65536 + 1024,
    Size1440x1024 = 1440 * 65536 + 1024,
    Size1440x1080 = 1440 * 65536 + 1080,
    Size1920x1080 = 1920 * 65536 + 1080,
  };
  static constexpr int uiWidth(UiSize size) noexcept { return int(std::uint32_t(size) >> 16); }
  static constexpr int uiHeight(UiSize size) noexcept { return int(std::uint32_t(size) & 0xFFFF); }

  // The most voices the engine plays at once; the value is the count.
  enum class VoiceCount : std::int32_t {
    Voices128 = 128,
    Voices256 = 256,
    Voices512 = 512,
    Voices768 = 768,
    Voices1024 = 1024,
    Voices1536 = 1536,
    Voices2048 = 2048,
    Voices4096 = 4096,
  };

  // A group/slot colour palette read from a file of colour lines.
  struct Palette {
    std::string file;
    std::vector<std::uint32_t> colours;  // 0xAARRGGBB
    friend bool operator==(const Palette& a, const Palette& b) noexcept { return a.file == b.file; }
  };

  // The keys of the section "Settings", in the file's order.
  bool saveAllWavesInFXB = false;
  bool saveWavesInProject = false;
  bool useLoadStoreProgress = true;
  bool previewWaves = true;
  bool autoplayWaves = false;
  bool autoplayWavesInBrowser = false;
  bool previewPrograms = true;
  bool bankSaveCopyContent = false;
  bool performanceSaveCopyContent = false;
  bool programSaveCopyContent = false;
  bool matrixSaveCopyContent = false;
  bool usePlaces = true;
  bool autoCreateSoundItems = true;
  LoadExisting loadExistingWaves = LoadExisting::Ask;
  LoadExisting loadExistingPrograms = LoadExisting::Ask;
  LoadExisting loadExistingPerformances = LoadExisting::Ask;
  LoadExisting loadExistingWaveMatrices = LoadExisting::Ask;
  LoadExisting dragReplaceWaveToSampleList = LoadExisting::Ask;
  LoadExisting copyLoopsWhenReplacingWave = LoadExisting::Ask;
  UiSize uiSize = UiSize::Size1280x1024;
  bool enableTooltips = true;
  std::int32_t undoQueueSize = 50;  // 0..100
  std::uint8_t fixedKeyRange = 1;
  bool forceFixedKeyMapping = false;
  bool enableLayerPartitions = true;
  bool useMIDINoteNames = true;
  KVPlug::KnobMode knobMode = KVPlug::KnobMode::Host;
  MIDIEditMode midiEditMode = MIDIEditMode::OnActiveOrMidiSelect;
  SampleFolder sampleFolder = SampleFolder::Samples;
  std::uint8_t autoMapLowKey = 36;
  std::uint8_t autoMapHighKey = 127;
  ProgChangeMode programChangeMode = ProgChangeMode::Performance;
  bool useBankSelect = true;
  bool showProgramNumbers = false;
  OMEngine::Quality quality = OMEngine::Quality::Default;
  OMEngine::Quality renderQuality = OMEngine::Quality::Default;
  LoadOutputs loadOutputs = LoadOutputs::ProjectOnly;
  std::int32_t octaveOffset = 0;  // -3..6
  bool midiKeysAsNumbers = false;
  bool showNotifications = true;
  std::string skin = "default.skin";
  bool useHardwareAcceleratedUI = false;
  std::string peaksFolder;
  PeaksInFolder peaksInFolder = PeaksInFolder::Never;
  SampleFormat sampleFormat = SampleFormat::Float32;
  bool forceSampleFormatOnSave = false;
  bool showKeymapperGrid = false;
  bool trimAtLoopOnMultiSampleExport = false;
  std::uint32_t rexDLLFailed = 0;       // the version whose REX library failed to load
  std::uint8_t samplerMidiCC = 0;       // Midi::Ctrl, 0..127
  std::uint8_t samplerMidiKey = 0;
  std::uint8_t samplerMidiChannel = 16; // Midi::Channel, 16 = Omni
  std::int32_t previewVolume = 100;     // percent, 0..200
  bool autoRemapOnDrop = true;
  bool autoCreateMatrixOnDrop = true;
  std::uint64_t dfdBufferSize = 4096;
  bool skinFileVerified = false;
  bool autoMapUseRoot = false;
  bool ignoreWavefileLoopRepeats = false;
  bool autoplayMappingSamples = false;
  bool loopMappingSamples = false;
  bool autoplayMatrixSamples = true;
  bool loopMatrixSamples = false;
  bool autoplayWaveEditorSamples = true;
  bool loopWaveEditorSamples = false;
  bool useTagForLMSBulkExport = true;
  LoadExisting checkForRescan = LoadExisting::Ask;
  std::uint32_t numProcessingCores = 1;  // 1..128
  VoiceCount numVoices = VoiceCount::Voices128;
  bool enableLegacyVST3IDPlugin = true;
  bool enableMtsEsp = false;
  bool cacheUi = false;
  std::uint32_t flags = 0;  // bit 0: asked about update checks
  bool checkForUpdates = false;
  std::uint64_t lastCheck = 0;  // 100 ns ticks since 1970-01-01 UTC
  bool useAlternateGroupPalette = false;
  Palette groupPalette;
  bool useMIDICCLSB = false;
  bool useNormalizedAUParameters = true;

  // A curve reference that compares equal to the same curve or one of the same shape and points.
  struct CurveRef : KVLib::Ref<VelocityCurve> {
    using KVLib::Ref<VelocityCurve>::Ref;
    CurveRef(KVLib::Ref<VelocityCurve> r) noexcept : KVLib::Ref<VelocityCurve>(std::move(r)) {}
    friend bool operator==(const CurveRef& a, const CurveRef& b) noexcept {
      if (a.get() == b.get()) return true;
      return a && b && a->sameShape(*b);
    }
  };
  // Kept in the section "Global".
  CurveRef velocityCurve;

  // Every field; the palette by its file name.
  friend bool operator==(const SettingsBase&, const SettingsBase&) = default;
};

// A folder the user registered as a search root, shown under its alias when it has one. It
// keeps the names the item had when the place was made.
class Place : public KVLib::VFS::ProxyItem {
public:
  Place(KVLib::VFS::ItemRef item, std::string alias);
  // A stored place whose folder could not be opened (gone, not attached, unknown scheme): it
  // keeps its URL and alias, so that the next save writes it again, and lookups skip it.
  static KVLib::Ref<Place> unavailable(const KVLib::URL& url, std::string alias);

  std::string name() const override { return m_displayName; }
  std::string path() const override { return m_fullName; }
  std::string displayName(bool fullPath) const override;

  const std::string& alias() const noexcept { return m_alias; }
  bool available() const noexcept { return m_available; }
  // A new place over the same folder with the same texts, alias included.
  KVLib::Ref<Place> copy() const;

private:
  bool m_available = true;
  std::string m_fullName;
  std::string m_displayName;
  std::string m_alias;
};

class Settings : public KVLib::ModCounted, public SettingsBase {
public:
  struct ExternalController {
    std::uint8_t controller = 0;  // 0..127, 128 for none
    std::int8_t offset = 64;
  };
  static constexpr std::size_t externalControllerCount = 16;
  static constexpr std::size_t automationOffsetCount = 128;
  static constexpr std::int32_t compat = 30800;

  // Where "settings.ini" and "library.db" live: the product's folder in the user's application
  // data ($XDG_DATA_HOME/Ombrix), unless the plug-in module's folder, or an "Ombrix" folder in
  // it, holds a "settings.ini". Decided once per process.
  static const KVLib::FS::Filename& folder();

  // Binds the object to folder/"settings.ini" (creating a missing folder) and loads it. Never
  // throws for what lies there: a file that cannot be read (too large, damaged, unreadable) is
  // renamed "settings.ini.unreadable-<date>", anything else (a FIFO, a device, a folder, a
  // folder that cannot be made) is left alone; either way one line is logged, the defaults are
  // used and nothing is written there until save().
  explicit Settings(const KVLib::FS::Filename& folder);
  // Writes the changed values (see above); a failure is logged, never thrown.
  ~Settings() override;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Reads every value from the document as it stands. A key that does not parse keeps its
  // field and is logged, and its text is written back unchanged by the saves while the field
  // is not changed. A number below the range of an unsigned field reads as the range's low end
  // (then clamped as the field is).
  void load();
  // Reads the file again, then loads.
  void reload();
  // Writes every value, replacing the whole file, with the keys and sections these settings do
  // not know kept as the file holds them; throws when the file cannot be written (the old one
  // stays).
  void save();
  // Writes the values that differ from those loaded or last saved over the file as it is now;
  // nothing when none does. Throws as save does.
  void saveChanges();

  // The local folders of the places, in order; places of other schemes are left out.
  std::deque<KVLib::FS::Filename> placeUrls() const;
  // The group palette when "useAlternateGroupPalette" is on, else null.
  const Palette* alternateGroupPalette() const noexcept {
    return useAlternateGroupPalette ? &groupPalette : nullptr;
  }

  const KVLib::FS::Filename& file() const noexcept { return m_file; }

  std::vector<KVLib::Ref<Place>> places;
  std::array<ExternalController, externalControllerCount> externalControllers{};
  std::array<float, automationOffsetCount> automationOffsets{};  // factors 0..1
  std::vector<std::uint8_t> outputs;                              // channels per output bus

  // The product's output buses: twelve stereo buses.
  static std::vector<std::uint8_t> defaultOutputs();

private:
  using Rendered = std::map<std::pair<std::string, std::string>, std::string>;
  Rendered render() const;
  void bind();
  bool owns(std::string_view section, std::string_view key) const;
  void writeWhole(const Rendered& values);
  // Puts the file's text of the keys that did not read, and that are unchanged since, into
  // written (when given); forgets the changed ones.
  void keepUnread(const Rendered& now, Rendered* written);

  KVLib::FS::Filename m_file;
  KVLib::IniFile m_ini;
  bool m_bound = false;              // m_ini reads the file (false: it could not be read)
  Rendered m_defaults;               // the values of a new object
  Rendered m_loaded;                 // what the values were when loaded or last written
  std::set<Rendered::key_type> m_absent;  // keys the file lacked when loaded
  Rendered m_unread;                 // the file's text of the keys that did not read
};

// A palette file as the setup page reads it: one "#RRGGBB" or "#AARRGGBB" a line, blanks
// around it ignored. Throws what reading the file throws (a missing, unreadable, special or
// oversized file), and std::runtime_error naming the first line that is no colour.
SettingsBase::Palette readPalette(const std::string& file);

// An enumerated setting as "settings.ini" holds it: the decimal of its value (the packed number
// for a UiSize, the count for a VoiceCount).
template <typename E>
std::string settingText(E e) {
  return std::to_string(+std::underlying_type_t<E>(e));
}

// Reads that number back from the text of its key, as the file reads every number: a signed
// 32-bit number whose base follows its prefix ("0x" hexadecimal, another leading "0" octal),
// blanks before it skipped and anything after it ignored; a one-byte enumeration keeps the low
// eight bits. L is the setting's value list (an EnumParam's list_type). Nothing when the text
// does not start with a number or the number is none of L's values, so that the setting keeps
// what it holds.
template <typename L>
std::optional<typename L::enum_type> readSetting(std::string_view text) {
  using E = typename L::enum_type;
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in.unsetf(std::ios_base::basefield);
  std::int32_t number = 0;
  if (!(in >> number)) return std::nullopt;
  const E e = static_cast<E>(static_cast<std::underlying_type_t<E>>(number));
  if (L::index(e) >= L::size) return std::nullopt;
  return e;
}

} // namespace OM

template <>
struct KVPlug::enum_names<OM::SampleFolder> {
  static constexpr std::array<std::string_view, 3> names = {"./ (Same Folder)", "./Samples/",
                                                            "./<Program Name>_Samples/"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::LoadExisting> {
  static constexpr std::array<std::string_view, 3> names = {"Ask", "Yes", "No"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::LoadOutputs> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "Project only", "Projects and files"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::MIDIEditMode> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "On active or MIDI select", "Always"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::PeaksInFolder> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "When write protected", "Always"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::SampleFormat> {
  static constexpr std::array<std::string_view, 5> names = {"16 bit pcm", "24 bit pcm", "32 bit float",
                                                            "16 bit flac", "24 bit flac"};
};

// Smallest first.
template <>
struct KVPlug::enum_names<OM::SettingsBase::UiSize> : OM::ListedNames<KVPlug::enum_names<OM::SettingsBase::UiSize>> {
  using E = OM::SettingsBase::UiSize;
  static constexpr std::array<E, 6> values = {E::Size1024x768,  E::Size1280x768,  E::Size1280x1024,
                                              E::Size1440x1024, E::Size1440x1080, E::Size1920x1080};
  static constexpr std::array<std::string_view, 6> texts = {"1024x768",  "1280x768",  "1280x1024",
                                                            "1440x1024", "1440x1080", "1920x1080"};
};

// Named by their decimal counts.
template <>
struct KVPlug::enum_names<OM::SettingsBase::VoiceCount>
    : OM::ListedNames<KVPlug::enum_names<OM::SettingsBase::VoiceCount>> {
  using E = OM::SettingsBase::VoiceCount;
  static constexpr std::array<E, 8> values = {E::Voices128,  E::Voices256,  E::Voices512,  E::Voices768,
                                              E::Voices1024, E::Voices1536, E::Voices2048, E::Voices4096};
  static constexpr std::array<std::string_view, 8> texts = {"128",  "256",  "512",  "768",
                                                            "1024", "1536", "2048", "4096"};
};
