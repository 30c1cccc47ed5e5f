// Where every start-up object is built, in load order: the one table of load priorities, so
// that what exists before what reads in one place.
#pragma once

#include <cstdint>

namespace KVPlug::Startup {

// The parts of the deliverable in its link order: format interfaces, UI framework, core library
// and plug-in core; then product, file formats and editor units; then engine tables, update
// feed and the last UI units.
enum class Catalogue : std::uint8_t { Framework = 0, Product = 1, Engine = 2 };

inline constexpr int kStepsPerPhase = 16;

// A place's value is its load priority: lower builds first and is destroyed last. The
// kStepsPerPhase values from it are its steps, for a place that builds several objects in a
// fixed order. Only the order matters; a new place takes a free multiple of kStepsPerPhase
// between its neighbours, within its catalogue's thousand.
enum class Phase : int {
  // Framework
  FrameworkFirst = 1016,
  RootLogger = 1528,        // the root logger category, named after the module file
  SharedTexts = 1544,       // the shared empty text
  ResourceProvider = 1560,  // the provider of "res" URLs
  XmlEscapes = 1576,        // the XML writer's escape sets
  NullDispatcher = 1592,    // dummy_dispatch
  FrameworkLast = 1976,
  // Product
  ProductFirst = 2016,
  StartOffsetTags = 2528,  // the tags of the start-offset kinds
  Codecs = 2608,           // the built-in sample-file readers, one step each
  ImportFormats = 2624,    // the instrument-file import formats, step = registry place (1 to 8)
  ProductLast = 2976,
  // Engine
  EngineFirst = 3016,
  EngineLast = 3976,
};

constexpr Catalogue catalogueOf(Phase phase) noexcept { return Catalogue(int(phase) / 1000 - 1); }

// The load priority of a step of a place. A place outside the catalogues or a step out of range
// fails to compile where the ordinal is a constant.
constexpr int ordinal(Phase phase, int step = 0) {
  const int p = int(phase);
  const int within = p % 1000;
  if (p < 1000 || p >= 4000 || within < int(Phase::FrameworkFirst) - 1000 || within > int(Phase::FrameworkLast) - 1000 ||
      within % kStepsPerPhase != 0 || step < 0 || step >= kStepsPerPhase)
    throw "start-up place out of range";
  return p + step;
}

} // namespace KVPlug::Startup
