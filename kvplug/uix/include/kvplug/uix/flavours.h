// The plug-in's own transfer flavours: URL lists between our components, and loop lists between
// loop lists of any instance or process.
//
// "application/x-url-list": every URL's UTF-8 text followed by one zero byte, nothing else; it
// converts with the file list "application/x-files" (which other programs see as "text/uri-list").
// "application-x/kvplug-x-looplist": one "ELEM" chunk per loop, written by the RIFF object store.
// Bytes may come from another process, so unpacking checks them before anything is built: a
// damaged or oversized block throws and yields nothing. Loops from another wave are fitted into
// the importing one by the list that takes them (Wave::Segment(limit, loop)).
#pragma once

#include <kvplug/wave/types.h>

#include <kvui/transfer/flavour.h>

#include <cstddef>
#include <vector>

namespace KVPlug::Uix {

// A std::vector<KVLib::URL>.
class URLListFlavour : public KVUi::DataFlavour {
public:
  URLListFlavour();
  static const URLListFlavour& instance();

  // Every piece before a zero byte is a URL (an empty piece too); bytes after the last zero are
  // ignored. Text that is not UTF-8 throws std::invalid_argument "Invalid URL list", text that is
  // no URL KVLib::URL's std::invalid_argument.
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  // std::bad_any_cast for anything but a std::vector<KVLib::URL>.
  Bytes pack(const std::any& value) const override;
  // The file list only.
  KVUi::FlavourSet conversions() const override;
  // From the file list: one file URL per path. Another flavour throws std::invalid_argument
  // "Unsupported format", another value std::bad_any_cast.
  std::any convertFrom(const DataFlavour& source, const std::any& value) const override;
  // To the file list: the local paths of the "file" URLs, in order; other schemes are left out.
  std::any convertTo(const DataFlavour& target, const std::any& value) const override;
};

// A std::vector<Wave::Segment>; converts with nothing.
class LoopFlavour : public KVUi::DataFlavour {
public:
  // More loops than a wave could use, fewer than a hostile count could make us allocate.
  static constexpr std::size_t MaxLoops = 65536;
  static constexpr std::size_t MaxNameBytes = 1024;

  LoopFlavour();
  static const LoopFlavour& instance();

  // std::invalid_argument "Damaged loop list" for a chunk whose header or length runs past the
  // end, more than MaxLoops chunks, a name longer than MaxNameBytes or not UTF-8; the store's
  // errors (a mode outside the list, a value shorter than its type) pass on.
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  // std::bad_any_cast for anything but a std::vector<Wave::Segment>.
  Bytes pack(const std::any& value) const override;

};

} // namespace KVPlug::Uix
