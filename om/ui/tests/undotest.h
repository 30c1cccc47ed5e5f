// Helpers of the tests of undo and of the editor's commands: the bytes a bank is written as (the
// whole state, with a fixed instance id and an empty view state), and what every item of a bank
// reads as modified; equal bytes and readings mean the model is as it was.
#pragma once

#include <om/files/statechunk.h>
#include <om/model/bank.h>
#include <om/settings/settings.h>

#include <kvlib/io/bytestream.h>

#include <string>
#include <vector>

namespace UndoTest {

// The whole state of the bank, as the host would store it.
inline std::string writerBytes(const OM::Bank& bank, const OM::SettingsBase* settings = nullptr) {
  static const OM::SettingsBase defaults;
  OM::StateSave save;
  save.settings = settings ? settings : &defaults;
  save.instanceId = "0123456789abcdef0123456789abcdef";
  save.productName = "Ombrix";
  KVLib::IO::ByteStream out;
  OM::saveState(out, bank, true, save);
  return std::string(out.data().begin(), out.data().end());
}

// The modified reading of the bank and of every item in it, lists in order.
inline std::vector<bool> modifiedReadings(const OM::Bank& bank) {
  std::vector<bool> out{bank.isModified()};
  for (const auto& p : bank.performances) {
    out.push_back(p->isModified());
    for (const auto& s : p->slots) out.push_back(s->isModified());
  }
  for (const auto& p : bank.programs) {
    out.push_back(p->isModified());
    for (const auto& g : p->groups) out.push_back(g->isModified());
    for (const auto& s : p->soundShapes) out.push_back(s->isModified());
  }
  for (const auto& w : bank.waves) out.push_back(w->isModified());
  for (const auto& m : bank.waveMatrices) out.push_back(m->isModified());
  return out;
}

// Every counter pair of the bank's items at {0, 0}: a bank made and never changed. Undo brings
// back exactly this reading (a pair saved at {n, n} with n > 0 reads as modified after an undo).
inline void clearCounts(OM::Bank& bank) {
  bank.setCounts(0, 0);
  for (const auto& p : bank.performances) {
    p->setCounts(0, 0);
    for (const auto& s : p->slots) s->setCounts(0, 0);
    for (auto& e : p->effects) e.setCounts(0, 0);
  }
  for (const auto& p : bank.programs) {
    p->setCounts(0, 0);
    for (const auto& g : p->groups) {
      g->setCounts(0, 0);
      for (const auto& r : g->regions) r->setCounts(0, 0);
    }
    for (const auto& s : p->soundShapes) s->setCounts(0, 0);
  }
  for (const auto& w : bank.waves) w->setCounts(0, 0);
  for (const auto& m : bank.waveMatrices) {
    m->setCounts(0, 0);
    for (auto& c : m->cells()) c.setCounts(0, 0);
  }
}

} // namespace UndoTest
