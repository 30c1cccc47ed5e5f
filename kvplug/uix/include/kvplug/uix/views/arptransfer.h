// Copy, paste and drag and drop of arpeggiator patterns. A pattern leaves a grid in two forms at
// once: the pattern itself (ArpParamFlavour), which another grid takes over unchanged, and a
// Standard MIDI File "arp.mid" (the file list), which a host or the file manager can take. It
// comes in as the pattern or as one dropped or pasted ".mid" file (see arpmidi.h).
#pragma once

#include <kvplug/fx/arpeggiator.h>

#include <kvui/components/transferhandler.h>
#include <kvui/transfer/flavour.h>

#include <functional>

namespace KVPlug::Uix {

class ArpGrid;

// "application-x/kvplug-arp-params": the pattern as its stored RIFF record, unpacked over the
// default pattern.
class ArpParamFlavour : public KVUi::DataFlavour {
public:
  ArpParamFlavour();
  static const ArpParamFlavour& instance();
  // A std::any holding a FX::Arpeggiator::Params; damaged records throw the RIFF reader's errors.
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  // std::invalid_argument "Could not pack value" for anything but a pattern.
  Bytes pack(const std::any& value) const override;
};

class ArpTransferHandler : public KVUi::TransferHandler {
public:
  using Params = FX::Arpeggiator::Params;
  using Get = std::function<Params()>;
  using Set = std::function<void(const Params&)>;

  // Over a grid, which holds the handler: its pattern, replaced as one gesture.
  explicit ArpTransferHandler(ArpGrid& grid);
  ArpTransferHandler(Get get, Set set);

  // The pattern flavour, or exactly one URL or path ending in ".mid" or ".MID".
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  // The pattern, or every track of the MIDI file that holds notes (the last one wins); the
  // reader's failures and "Invalid beat modifiers" pass on. None when canImport refuses.
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  // The file list with a freshly written "arp.mid", then the pattern.
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;

private:
  Get m_get;
  Set m_set;
};

} // namespace KVPlug::Uix
