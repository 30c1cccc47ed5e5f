// The built-in look and feel, held by the shared drawing resources and built on first request.
// Here only its place exists: the skin engine gives it its skin text, icons and backgrounds.
#pragma once

#include <kvlib/core/refcount.h>

namespace KVUi {

class Skin;

class LookAndFeel {
public:
  LookAndFeel() = default;
  virtual ~LookAndFeel() = default;
  LookAndFeel(const LookAndFeel&) = delete;
  LookAndFeel& operator=(const LookAndFeel&) = delete;

  // The built-in look's skin ("builtin.skin"), parsed without a default import on first use.
  static const KVLib::Ref<Skin>& defaultSkin();
};

} // namespace KVUi
