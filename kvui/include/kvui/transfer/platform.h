// The platform side of data transfer: the data object through which flavoured bytes reach other
// programs (and come back from them), the transferable that reads one, and the four built-in
// flavours with the bytes they travel as between X clients:
//   "text/plain"          target UTF8_STRING (also read from "text/plain;charset=utf-8"): UTF-8
//   "text/html"           target "text/html": UTF-8; a UTF-16 body with a byte-order mark is decoded
//   "application/x-url"   its own target: the URL as UTF-16LE text and a zero unit
//   "application/x-files" its own target: a DROPFILES block (20-byte header, UTF-16LE names)
// Bytes from other programs are hostile: every length and offset is checked against the block.
#pragma once

#include <kvui/transfer/transferable.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi {

// What a data object answers, in place of the COM result codes.
enum class DataResult {
  Ok,             // S_OK
  False,          // S_FALSE
  NotImplemented, // E_NOTIMPL
  BadFormat,      // DV_E_FORMATETC
  Unexpected,     // E_UNEXPECTED
  OutOfMemory,    // E_OUTOFMEMORY
  InvalidArg,     // E_INVALIDARG
  Pointer,        // E_POINTER
};

// Flavoured data by clipboard format (selection target name).
class DataObject {
public:
  virtual ~DataObject() = default;
  // The bytes of one format.
  virtual DataResult getData(std::string_view format, DataFlavour::Bytes& out) const = 0;
  // Ok when getData would deliver the format.
  virtual DataResult queryGetData(std::string_view format) const = 0;
};

// A data object of another program (or our own, read back) as a transferable.
class PlatformTransferable : public Transferable {
public:
  explicit PlatformTransferable(std::shared_ptr<const DataObject> object) : m_object(std::move(object)) {}

  // Reads the flavour's format (or a format it also reads) and unpacks it with the registered
  // flavour; std::invalid_argument "Unsupported flavour" when the object does not deliver it, and
  // whatever unpack throws.
  std::any data(const DataFlavour& flavour) const override;
  // Every registered flavour whose format the object delivers.
  FlavourSet flavours() const override;

  const std::shared_ptr<const DataObject>& object() const noexcept { return m_object; }

  class TextFlavour;
  class URLFlavour;
  class HTMLFlavour;
  class FileFlavour;

private:
  std::shared_ptr<const DataObject> m_object;
};

// std::string of UTF-8.
class PlatformTransferable::TextFlavour : public DataFlavour {
public:
  TextFlavour() : DataFlavour("text/plain", Unregistered{}) {}
  static const TextFlavour& instance();
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  Bytes pack(const std::any& value) const override;
};

// One KVLib::URL. A block shorter than its two-byte terminator throws std::length_error.
class PlatformTransferable::URLFlavour : public DataFlavour {
public:
  URLFlavour() : DataFlavour("application/x-url", Unregistered{}) {}
  static const URLFlavour& instance();
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  Bytes pack(const std::any& value) const override;
};

// std::string: the UTF-8 bytes of an HTML fragment.
class PlatformTransferable::HTMLFlavour : public DataFlavour {
public:
  HTMLFlavour() : DataFlavour("text/html", Unregistered{}) {}
  static const HTMLFlavour& instance();
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  Bytes pack(const std::any& value) const override;
};

// std::vector<std::string> of local paths; a symbolic link unpacks as its target. A damaged block
// (short header, offset outside the block, a name without its terminator) throws
// std::invalid_argument "Damaged file list". Converts with the URL ("application/x-url", the
// first path) and the URL list ("text/uri-list", every path); an empty list gives no URL
// ("Unsupported format").
class PlatformTransferable::FileFlavour : public DataFlavour {
public:
  FileFlavour() : DataFlavour("application/x-files", Unregistered{}) {}
  static const FileFlavour& instance();
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
  Bytes pack(const std::any& value) const override;
  FlavourSet conversions() const override;
  std::any convertFrom(const DataFlavour& source, const std::any& value) const override;
  std::any convertTo(const DataFlavour& target, const std::any& value) const override;
};

// Local files offered as a file list (and, converted, as a URL list), in the order given.
class FileSelection : public SimpleSelection<std::vector<std::string>> {
public:
  explicit FileSelection(std::vector<std::string> paths)
      : SimpleSelection(PlatformTransferable::FileFlavour::instance(), std::move(paths)) {}
};

} // namespace KVUi
