// The built-in look and feel, held by the shared drawing resources and built on first request.
// Here only its place exists: the skin engine gives it its skin text, icons and backgrounds.
#pragma once

namespace KVUi {

class LookAndFeel {
public:
  LookAndFeel() = default;
  virtual ~LookAndFeel() = default;
  LookAndFeel(const LookAndFeel&) = delete;
  LookAndFeel& operator=(const LookAndFeel&) = delete;
};

} // namespace KVUi
