// The entry of the document readers for the loader.
#include <om/loader.h>

namespace OM::Parser {

LoadResult readDocument(Loader&, Bank::Item kind, KVPlug::SoundItem&& item) {
  // The bank, performance, program and wave-matrix readers are not part of this build yet.
  static constexpr const char* names[] = {"bank", "performance", "program", "wave matrix", "wave"};
  throw std::runtime_error(std::string("No reader for ") + names[std::size_t(kind)] + " documents: " +
                           item.url().text());
}

} // namespace OM::Parser
