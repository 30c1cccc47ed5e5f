// Stored record of a modulation source.
#include <omengine/modsource.h>

namespace KVPlug::IO {

void RiffRecord<OMEngine::Modulation::Source>::save(RiffStore&, KVLib::IO::Writer& writer,
                                                    OMEngine::Modulation::Source source) {
  writer.write(source);
}

void RiffRecord<OMEngine::Modulation::Source>::load(RiffStore& store, OMEngine::Modulation::Source& source,
                                                    KVLib::IO::Reader& reader) {
  store.readValue(source, reader);
}

} // namespace KVPlug::IO
