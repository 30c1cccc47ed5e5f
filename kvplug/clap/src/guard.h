// The guard every CLAP callback runs through: a null argument the call needs is refused, and
// any exception is logged and answered with false, 0 or null.
#pragma once

#include <kvplug/clap/dispatcher.h>

#include <kvlib/log/logger.h>

#include <exception>
#include <stdexcept>

namespace KVPlug::CLAP {

KVLib::Logger& clapLog();

inline void need(const void* p) {
  if (!p) throw std::invalid_argument("Null arg");
}

inline void logFailure(const char* where) noexcept {
  try {
    clapLog().log(KVLib::Logger::WARN, "{}: {}", where, std::current_exception());
  } catch (...) {
  }
}

// Runs f(dispatcher) for the plug-in's dispatcher; `fail` answers an exception.
template <typename R, typename F>
R guard(const char* where, const clap_plugin_t* plugin, R fail, F&& f) noexcept {
  try {
    return f(*CLAPDispatcher::from(plugin));
  } catch (...) {
    logFailure(where);
    return fail;
  }
}

template <typename F>
void guardVoid(const char* where, const clap_plugin_t* plugin, F&& f) noexcept {
  try {
    f(*CLAPDispatcher::from(plugin));
  } catch (...) {
    logFailure(where);
  }
}

} // namespace KVPlug::CLAP
