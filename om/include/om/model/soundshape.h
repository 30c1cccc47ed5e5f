// A sound shape: how a group's voices sound apart from which samples they play. The engine's
// sound parameters, a name, the sixteen rows of the modulation matrix and an identifier by which
// groups and automation assignments name it. Several groups share one shape.
#pragma once

#include <omengine/modentry.h>
#include <omengine/soundparams.h>

#include <kvlib/core/refcount.h>
#include <kvlib/core/uuid.h>

#include <array>
#include <string>

namespace OM {

class SoundParams : public KVLib::WeakRefCountedT<int, int>, public OMEngine::SoundParameters {
public:
  using Matrix = std::array<OMEngine::Modulation::Entry, OMEngine::Modulation::matrixSize>;

  // Engine defaults, sixteen default rows, a new random identifier.
  explicit SoundParams(const std::string& name);
  // The copy has the same identifier.
  SoundParams(const SoundParams& other) = default;
  SoundParams& operator=(const SoundParams& other) = default;
  SoundParams& operator=(SoundParams&& other);
  ~SoundParams() override = default;

  // The placeholder "<none>", with an identifier of its own for the life of the process.
  static SoundParams* none();

  // Parameters, name, rows and identifier. The program's find and merge compare less.
  friend bool operator==(const SoundParams& a, const SoundParams& b);

  std::string name;
  Matrix modulation{};
  KVLib::UUID id;
};

} // namespace OM
