// How many of the plug-in's voices are sounding a given sound: read under the plug-in mutex,
// as the audio thread owns the pool.
#pragma once

#include <om/plugin/ombrix.h>

#include <omengine/soundparams.h>

#include <cstddef>
#include <mutex>

namespace EditorTest {

inline int voicesOf(OM::Ombrix& plugin, const OMEngine::SoundParameters* of) {
  std::lock_guard lock(plugin.mutex);
  int n = 0;
  auto& voices = plugin.voices();
  for (std::size_t i = 0; i < voices.used(); ++i) {
    const auto* layer = voices[i].source().layer;
    n += voices[i].isActive() && layer && layer->soundParameters() == of ? 1 : 0;
  }
  return n;
}

} // namespace EditorTest
