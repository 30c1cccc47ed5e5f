#include <kvui/transfer/dataobject.h>

#include <algorithm>
#include <new>
#include <typeinfo>

namespace KVUi {

DataResult WinDataObject::Enum::next(std::uint32_t celt, std::vector<std::string>& out, std::uint32_t* fetched) {
  std::size_t n = std::min<std::size_t>(celt, m_formats.size() - m_position);
  out.insert(out.end(), m_formats.begin() + std::ptrdiff_t(m_position),
             m_formats.begin() + std::ptrdiff_t(m_position + n));
  if (fetched) *fetched = std::uint32_t(n);
  return skip(celt);
}

DataResult WinDataObject::Enum::skip(std::uint32_t celt) {
  std::size_t left = m_formats.size() - m_position;
  m_position += std::min<std::size_t>(celt, left);
  return left < celt ? DataResult::False : DataResult::Ok;
}

DataResult WinDataObject::Enum::reset() {
  m_position = 0;
  return DataResult::Ok;
}

WinDataObject::WinDataObject(std::unique_ptr<Transferable> transferable)
    : m_transferable(std::move(transferable)), m_converting(*m_transferable) {}

DataResult WinDataObject::getData(std::string_view format, DataFlavour::Bytes& out) const {
  const DataFlavour::Entry* e = DataFlavour::registry().findFormat(format);
  if (!e) return DataResult::Unexpected;
  try {
    out = e->flavour->pack(m_converting.data(*e->flavour));
    return DataResult::Ok;
  } catch (const std::bad_alloc&) {
    return DataResult::OutOfMemory;
  } catch (const std::bad_cast&) {
    return DataResult::InvalidArg;
  } catch (...) {
    return DataResult::Unexpected;
  }
}

DataResult WinDataObject::queryGetData(std::string_view format) const {
  const DataFlavour::Entry* e = DataFlavour::registry().findFormat(format);
  if (!e) return DataResult::BadFormat;
  try {
    return m_converting.isDataFlavourSupported(*e->flavour) ? DataResult::Ok : DataResult::BadFormat;
  } catch (...) {
    return DataResult::BadFormat;
  }
}

std::unique_ptr<WinDataObject::Enum> WinDataObject::enumFormats() const {
  std::vector<std::string> formats;
  auto add = [&](const std::string& f) {
    if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
  };
  try {
    for (const DataFlavour* f : m_converting.flavours())
      if (const DataFlavour::Entry* e = DataFlavour::registry().find(f->name())) {
        add(e->format);
        for (const std::string& also : e->readsAlso) add(also);
      }
  } catch (...) {
    // A transferable that cannot list its flavours offers none.
  }
  return std::make_unique<Enum>(std::move(formats));
}

} // namespace KVUi
