// Modulation sources in drag and drop. A component that stands for a source drags it out; a
// control that stands for a destination takes it when the owner finds a modulation slot for the
// pair, assigns it there and opens a small pop-up for the amount. The source travels in
// "application/x-om-mod-source", which never leaves the process. UI thread only.
#pragma once

#include <kvplug/uix/automated.h>
#include <kvui/components/transferhandler.h>
#include <kvui/transfer/flavour.h>
#include <omengine/modentry.h>
#include <omengine/modulation.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace OMEngine::Ui {

// A Modulation::Source, as two bytes.
class ModSourceFlavour : public KVUi::DataFlavour {
public:
  ModSourceFlavour();
  static const ModSourceFlavour& instance();

  // Fewer than two bytes throw the reader's "eof".
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  // std::bad_any_cast for anything but a source.
  Bytes pack(const std::any& value) const override;
};

// The modulation entry that would carry (source, destination), or none.
using ModFinder = std::function<std::unique_ptr<Modulation::ModParam>(Modulation::Source, Modulation::Dest)>;
// Called with the destination and the slot the drop filled.
using ModAssign = std::function<void(Modulation::Dest, std::uint64_t)>;

KVLib::Ref<KVUi::TransferHandler> make_modulation_src_transfer_handler(Modulation::Source source);
// poll may be null: the amount pop-up then does not follow changes made elsewhere.
KVLib::Ref<KVUi::TransferHandler> make_modulation_dest_transfer_handler(Modulation::Dest dest, ModFinder finder,
                                                                        ModAssign assign, KVPlug::BasicPollSource* poll);

// The amount pop-up over the entry, after it is given the pair and the slot is assigned; runs
// anchored at c until closed.
void openModAmountPopup(KVUi::Component& c, Modulation::Source s, Modulation::Dest d, Modulation::ModParam& entry,
                        const ModAssign& assign, KVPlug::BasicPollSource* poll);

} // namespace OMEngine::Ui
