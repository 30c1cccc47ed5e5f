// WinDataObject: our own transferable offered as a data object, for the clipboard and for drags
// started here. Every query and read goes through a converting wrapper, so each flavour reachable
// by conversion is offered too. Errors never leave it: reading or packing failures become result
// codes. The platform serves selection requests from it (TARGETS from its Enum).
#pragma once

#include <kvui/transfer/platform.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVUi {

class WinDataObject : public DataObject {
public:
  // The format enumerator: formats and the position of the next one to hand out.
  class Enum {
  public:
    explicit Enum(std::vector<std::string> formats, std::size_t position = 0)
        : m_formats(std::move(formats)), m_position(position) {}
    // Up to celt formats from the position on, appended to out; fetched gets their number. False
    // when fewer than celt were left.
    DataResult next(std::uint32_t celt, std::vector<std::string>& out, std::uint32_t* fetched = nullptr);
    DataResult skip(std::uint32_t celt);
    DataResult reset();
    // A new enumerator at the same position, moving on independently.
    std::unique_ptr<Enum> clone() const { return std::make_unique<Enum>(m_formats, m_position); }

  private:
    std::vector<std::string> m_formats;
    std::size_t m_position;
  };

  explicit WinDataObject(std::unique_ptr<Transferable> transferable);

  // The packed bytes of the first registry entry with the format. Unexpected without such an
  // entry or when the value cannot be had; InvalidArg for a value of the wrong type; OutOfMemory.
  DataResult getData(std::string_view format, DataFlavour::Bytes& out) const override;
  // BadFormat unless the first entry with the format names a flavour the data can be had in.
  DataResult queryGetData(std::string_view format) const override;
  // Over the formats of every flavour offered, own and converted, each format once.
  std::unique_ptr<Enum> enumFormats() const;

  const Transferable& transferable() const noexcept { return *m_transferable; }

private:
  std::unique_ptr<Transferable> m_transferable;
  ConvertingTransferable<const Transferable&> m_converting;
};

} // namespace KVUi
