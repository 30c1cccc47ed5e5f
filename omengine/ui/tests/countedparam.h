// A modulation entry over a test matrix that counts its destructions.
#pragma once

#include <omengine/modentry.h>

namespace OMEngineUiTest {

struct CountedParam final : OMEngine::Modulation::ModParam {
  CountedParam(OMEngine::Modulation::Entry* m, std::uint64_t i, int* gone) : ModParam(i, Amount), matrix(m), gone(gone) {}
  ~CountedParam() override { ++*gone; }
  OMEngine::SoundParameters* soundParameters() const override { return nullptr; }
  OMEngine::Modulation::Entry* entries() const override { return matrix; }
  OMEngine::Modulation::Entry* matrix;
  int* gone;
};

} // namespace OMEngineUiTest
