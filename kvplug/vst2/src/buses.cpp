// Buses as VST 2.4 pins and speaker arrangements: pin properties, the host's arrangements
// applied to the buses, the buses reported as arrangements, and bus changes the plug-in makes.
#include <kvplug/vst2/dispatcher.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace KVPlug {

using namespace VST2;

namespace {

// The speakers of the arrangement types 0 (mono) to 28 (10.2).
struct ArrangementSpeakers {
  // Equals the row's position in the table, because speakersOf looks rows up by index.
  VstInt32 type;
  std::vector<VstInt32> speakers;
};
// The table is built on the first call and lives until exit, so the returned references stay
// valid. A type outside 0 to 28 throws std::out_of_range; a negative one does too, since the cast
// makes it huge.
const ArrangementSpeakers& speakersOf(VstInt32 type) {
  static const std::vector<ArrangementSpeakers> table = {
      {0, {kSpeakerM}},
      {1, {kSpeakerL, kSpeakerR}},
      {2, {kSpeakerLs, kSpeakerRs}},
      {3, {kSpeakerLc, kSpeakerRc}},
      {4, {kSpeakerSl, kSpeakerSr}},
      {5, {kSpeakerC, kSpeakerLfe}},
      {6, {kSpeakerL, kSpeakerR, kSpeakerC}},
      {7, {kSpeakerL, kSpeakerR, kSpeakerS}},
      {8, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe}},
      {9, {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerS}},
      {10, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerS}},
      {11, {kSpeakerL, kSpeakerR, kSpeakerLs, kSpeakerRs}},
      {12, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerS}},
      {13, {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerLs, kSpeakerRs}},
      {14, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs}},
      {15, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs}},
      {16, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerCs}},
      {17, {kSpeakerL, kSpeakerR, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}},
      {18, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerCs}},
      {19, {kSpeakerL, kSpeakerR, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}},
      {20, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc}},
      {21, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}},
      {22, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc}},
      {23, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerSl, kSpeakerSr}},
      {24, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc, kSpeakerCs}},
      {25, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLs, kSpeakerRs, kSpeakerCs, kSpeakerSl, kSpeakerSr}},
      {26, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerLc, kSpeakerRc, kSpeakerCs}},
      {27, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerCs, kSpeakerSl, kSpeakerSr}},
      {28, {kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerLs, kSpeakerRs, kSpeakerTfl, kSpeakerTfc, kSpeakerTfr,
            kSpeakerTrl, kSpeakerTrr, kSpeakerLfe2}},
  };
  return table.at(std::size_t(type));
}

// One pairing of a bus mode with its arrangement type. The same list is searched both ways, by
// modeOf and by arrangementFromBusMode, so modes and types must each appear once.
struct ModeType {
  BusMode mode;
  VstInt32 type;
};
constexpr ModeType modeTypes[] = {
    {BusMode::Mono, kSpeakerArrMono},          {BusMode::Stereo, kSpeakerArrStereo},
    {BusMode::Surround50, kSpeakerArr50},      {BusMode::Surround51, kSpeakerArr51},
    {BusMode::Surround70Cinema, kSpeakerArr70Cine}, {BusMode::Surround70Music, kSpeakerArr70Music},
    {BusMode::Surround71Cinema, kSpeakerArr71Cine}, {BusMode::Surround71Music, kSpeakerArr71Music},
};

// Empty for a type that no bus mode stands for, including the user-defined type;
// setSpeakerArrangement then matches speaker by speaker.
std::optional<BusMode> modeOf(VstInt32 type) noexcept {
  for (const ModeType& m : modeTypes)
    if (m.type == type) return m.mode;
  return std::nullopt;
}

// The target needs n + 1 bytes, as the NUL comes after up to n characters.
void copyText(char* to, std::size_t n, std::string_view from) noexcept {
  const std::size_t k = std::min(n, from.size());
  std::memcpy(to, from.data(), k);
  to[k] = 0;
}

} // namespace

VstInt32 VSTDispatcher::arrangementFromBusMode(BusMode mode) {
  for (const ModeType& m : modeTypes)
    if (m.mode == mode) return m.type;
  throw std::invalid_argument("bad busmode");
}

// Pins are numbered across all buses of a direction. The answer is built in a local record and
// copied at the end, so the host's record is untouched when the index is refused or a mode has no
// arrangement type.
VstIntPtr VSTDispatcher::pinProperties(int direction, VstInt32 index, void* ptr) {
  if (!ptr) return 0;
  AudioPlugin& p = *plugin();
  std::lock_guard lock(p.mutex);
  const auto list = buses(direction);
  int channels = 0;
  for (const AudioPlugin::Bus& b : list) channels += b.channelCount();
  if (index < 0 || index >= channels) return 0;
  VstPinProperties r;
  std::memset(&r, 0, sizeof r);
  // Becomes the channel within the bus. With two stereo buses, pin 2 skips the first bus and ends
  // as channel 0 of the second, and pin 3 as channel 1.
  int rest = index;
  for (const AudioPlugin::Bus& bus : list) {
    if (rest >= bus.channelCount()) {
      rest -= bus.channelCount();
      continue;
    }
    // Every channel of a bus reports the bus; the first of a stereo pair says it is one.
    copyText(r.label, 63, bus.name);
    copyText(r.shortLabel, 7, bus.name);
    r.flags = kVstPinIsActive | kVstPinUseSpeaker;
    if (bus.mode == BusMode::Stereo && rest == 0) r.flags |= kVstPinIsStereo;
    r.arrangementType = arrangementFromBusMode(bus.mode);
    break;
  }
  *static_cast<VstPinProperties*>(ptr) = r;
  return 1;
}

// Applies the host's input and output layouts to the buses. A type that names a bus mode is given
// to successive buses; any other type is split into known arrangements by its speaker list.
VstIntPtr VSTDispatcher::setSpeakerArrangement(VstSpeakerArrangement* inputs, VstSpeakerArrangement* outputs) {
  AudioPlugin& p = *plugin();
  std::lock_guard lock(p.mutex);
  VstSpeakerArrangement* given[2] = {inputs, outputs};
  for (int direction : {0, 1}) {
    const VstSpeakerArrangement* a = given[direction];
    auto list = buses(direction);
    int n = 0;
    for (const AudioPlugin::Bus& b : list) n += b.channelCount();
    // Both records are required, and neither may ask for more channels than the buses of its
    // direction have now: two stereo buses accept up to 4.
    if (!a || a->numChannels < 0 || a->numChannels > n) return 0;
    std::size_t lastSet = 0;  // one past the last bus given a mode
    if (const std::optional<BusMode> m = modeOf(a->type)) {
      // The mode is repeated until the channels are covered. Stereo with 4 channels sets two
      // buses, and so does stereo with 3, since 2 is still short.
      const int per = busModeChannels(*m);
      int counter = 0;
      for (std::size_t k = 0; k < list.size(); ++k) {
        list[k].applyArrangement(*m);
        lastSet = k + 1;
        counter += per;
        if (counter >= a->numChannels) break;
      }
    } else {
      // The bus changes are collected first, so a speaker list that cannot be matched leaves this
      // direction's buses as they were.
      std::vector<std::pair<std::size_t, BusMode>> plan;
      int at = 0;
      std::size_t k = 0;
      while (at < a->numChannels) {
        std::optional<VstInt32> found;
        // Searching from the highest type down prefers the larger layouts: L R C Lfe Ls Rs is
        // taken as type 15 before the shorter type 8 or type 1 can match its start. L R L R
        // matches nothing longer than type 1, twice, and so needs two buses.
        for (VstInt32 type = kSpeakerArr102; type >= 0 && !found; --type) {
          const auto& s = speakersOf(type).speakers;
          // Also keeps the comparison below within the numChannels speakers the host passed.
          if (int(s.size()) > a->numChannels - at) continue;
          bool same = true;
          for (std::size_t i = 0; i < s.size() && same; ++i) same = a->speakers[at + int(i)].type == s[i];
          if (same) found = type;
        }
        if (!found) return 0;
        const std::optional<BusMode> m = modeOf(*found);
        if (!m) throw std::out_of_range("bitset::test: __position (which is 9) >= _Nb (which is 9)");
        // Each matched group takes the next bus in order, which must exist and support the mode.
        if (k >= list.size() || !list[k].supports(*m)) return 0;
        plan.push_back({k, *m});
        at += int(speakersOf(*found).speakers.size());
        ++k;
      }
      for (const auto& [bus, m] : plan) list[bus].applyArrangement(m);
      lastSet = plan.size();
    }
    // Buses the request did not reach get an explicit zero, where setupEffect passes no value.
    for (std::size_t k = lastSet; k < list.size(); ++k) list[k].setActiveChannels(std::uint8_t(0));
  }
  // Done once after both directions, still under the lock, so no block is rendered between the new
  // layout and its preparation.
  p.prepare();
  return 1;
}

// Hands the host pointers to records this object owns. They stay valid until makeArrangement
// replaces the record or the object is deleted. A direction with a null pointer is skipped.
VstIntPtr VSTDispatcher::getSpeakerArrangement(VstSpeakerArrangement** inputs, VstSpeakerArrangement** outputs) {
  AudioPlugin& p = *plugin();
  std::lock_guard lock(p.mutex);
  VstSpeakerArrangement** wanted[2] = {inputs, outputs};
  for (int direction : {0, 1}) {
    if (!wanted[direction]) continue;
    const auto list = buses(direction);
    int needed = 0;
    for (const AudioPlugin::Bus& bus : list) needed += bus.channelCount();
    // Buses may have grown since the record was made.
    if (needed > m_arrangementRoom[direction]) makeArrangement(direction, needed);
    auto* r = reinterpret_cast<VstSpeakerArrangement*>(m_arrangements[direction].get());
    if (list.empty()) {
      r->type = kSpeakerArrMono;
      r->numChannels = 0;
    } else if (list.size() == 1) {
      r->type = arrangementFromBusMode(list[0].mode);
      r->numChannels = list[0].channelCount();
    } else {
      // Several buses have no single named type, so their speakers are listed one after another,
      // each carrying its bus's name. Two stereo buses give L R L R, which setSpeakerArrangement
      // can split again.
      r->type = kSpeakerArrUserDefined;
      int written = 0;
      // The room was sized from the channel counts while one entry is written per table speaker,
      // so the table rows must agree with the channel counts of the modes.
      for (const AudioPlugin::Bus& bus : list)
        for (VstInt32 speaker : speakersOf(arrangementFromBusMode(bus.mode)).speakers) {
          VstSpeakerProperties& s = r->speakers[written++];
          std::memset(&s, 0, sizeof s);
          s.type = speaker;
          copyText(s.name, 63, bus.name);
        }
      r->numChannels = written;
    }
    *wanted[direction] = r;
  }
  return 1;
}

// Changes a bus at the plug-in's own wish, then tells the host that the inputs and outputs differ.
void VSTDispatcher::requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                                          std::optional<std::string> name) {
  {
    // The inner block ends the lock before the host is called, because the host may answer by
    // asking for pins or arrangements, which take the same mutex.
    std::lock_guard lock(plugin()->mutex);
    bus.applyArrangement(mode, active, std::move(name));
  }
  host(audioMasterIOChanged);
}

} // namespace KVPlug
