// The entry of the document readers for the loader.
#include <om/loader/loader.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wavematrix.h>

namespace OM::Parser {

KVLib::Ref<WaveMatrix> readWaveMatrix(Loader& loader, KVPlug::SoundItem&& item);
KVLib::Ref<Bank> readBank(Loader& loader, KVPlug::SoundItem&& item);
KVLib::Ref<Performance> readPerformance(Loader& loader, KVPlug::SoundItem&& item);
KVLib::Ref<Program> readProgram(Loader& loader, KVPlug::SoundItem&& item);

// Hands the item to the reader of its kind, and the reader's Ref converts to the matching
// LoadResult alternative. The item is moved only in a branch that returns, so the error text below
// can still use its URL.
LoadResult readDocument(Loader& loader, Bank::Item kind, KVPlug::SoundItem&& item) {
  if (kind == Bank::Item::WaveMatrix) return readWaveMatrix(loader, std::move(item));
  if (kind == Bank::Item::Bank) return readBank(loader, std::move(item));
  if (kind == Bank::Item::Performance) return readPerformance(loader, std::move(item));
  if (kind == Bank::Item::Program) return readProgram(loader, std::move(item));
  // Indexed by the value of the kind, so the order has to follow Bank::Item. Waves have no branch
  // above and end here.
  static constexpr const char* names[] = {"bank", "performance", "program", "wave matrix", "wave"};
  throw std::runtime_error(std::string("No reader for ") + names[std::size_t(kind)] + " documents: " +
                           item.url().text());
}

} // namespace OM::Parser
