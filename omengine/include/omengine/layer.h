// A layer's play, voice and note-priority modes, and the round-robin counters a source mapping
// steps by, as parameters, program files and the editor name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace OMEngine {

struct Layer {
  enum class PlayMode : std::int32_t { Normal = 0, Toggle, Oneshot, Trigger, Release };
  enum class PolyMode : std::int32_t { Poly = 0, Mono, Legato };
  enum class NotePrio : std::uint8_t { Last = 0, Lowest, Highest };

  // std::out_of_range for a value outside the list.
  static std::string_view playModeName(PlayMode mode);
  static std::string_view polyModeName(PolyMode mode);
  static std::string_view notePrioName(NotePrio prio);
};

// Default: the mapping's own counter; the others are counters the engine keeps.
enum class RRSource : std::uint8_t { Default = 0, Region, Group, Program, MIDI };

std::string_view rrSourceName(RRSource source);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Layer::PlayMode> {
  static constexpr std::array<std::string_view, 5> names = {"Normal", "Toggle", "Oneshot", "Trigger", "Release"};
};

template <>
struct KVPlug::enum_names<OMEngine::Layer::PolyMode> {
  static constexpr std::array<std::string_view, 3> names = {"Poly", "Mono", "Legato"};
};

template <>
struct KVPlug::enum_names<OMEngine::Layer::NotePrio> {
  static constexpr std::array<std::string_view, 3> names = {"Last", "Lowest", "Highest"};
};

template <>
struct KVPlug::enum_names<OMEngine::RRSource> {
  static constexpr std::array<std::string_view, 5> names = {"Default", "Region", "Group", "Program", "MIDI"};
  static constexpr std::array<std::string_view, 5> shortNames = {"-", "R", "G", "P", "M"};

  // One line: a name or its one-letter form, exactly. std::invalid_argument whose message is
  // the line alone when nothing matches.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == line || shortNames[i] == line) return i;
    throw std::invalid_argument(line);
  }
};

inline std::string_view OMEngine::Layer::playModeName(PlayMode mode) {
  return KVPlug::enumName(std::size_t(std::int32_t(mode)), KVPlug::enum_names<PlayMode>::names);
}
inline std::string_view OMEngine::Layer::polyModeName(PolyMode mode) {
  return KVPlug::enumName(std::size_t(std::int32_t(mode)), KVPlug::enum_names<PolyMode>::names);
}
inline std::string_view OMEngine::Layer::notePrioName(NotePrio prio) {
  return KVPlug::enumName(std::size_t(prio), KVPlug::enum_names<NotePrio>::names);
}
inline std::string_view OMEngine::rrSourceName(RRSource source) {
  return KVPlug::enumName(std::size_t(source), KVPlug::enum_names<RRSource>::names);
}
