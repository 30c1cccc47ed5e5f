// ReferenceListFlavour<T>: a flavour whose value is a list of live objects (the editor's model
// objects copied or dragged between its views). Its bytes never leave the process that made
// them, little-endian: process id (i32), module handle (u64), the packing flavour's address
// (u64), count n (u64), then n tokens (u64). A token names an entry of a process-wide registry of
// weak references, never an address: a paste after the objects died finds nothing instead of
// freed memory. Unpacking yields strong references to the objects still alive, in list order.
//
// T must be weakly referenceable (KVLib::WeakRefCounted).
#pragma once

#include <kvui/transfer/flavour.h>

#include <kvlib/core/module.h>
#include <kvlib/core/refcount.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace KVUi {

namespace detail {

// Tokens to weak references; dead entries are pruned as new ones are made. UI thread only.
class ReferenceRegistry {
public:
  struct Entry {
    const std::type_info* type;
    std::shared_ptr<void> weak;      // a KVLib::WeakRef of that type
    bool (*alive)(const void* weak);
  };
  static std::uint64_t add(Entry e);
  // The entry of a token, null when unknown or pruned.
  static const Entry* find(std::uint64_t token);
  static std::size_t size();
};

// A token for a live object, and the object of a token while it still lives (null when the token
// is unknown, of another type or its object died).
template <class T> std::uint64_t referenceToken(const KVLib::Ref<T>& r) {
  auto weak = std::make_shared<KVLib::WeakRef<T>>(r);
  return ReferenceRegistry::add(
      {&typeid(T), weak, [](const void* p) { return bool(static_cast<const KVLib::WeakRef<T>*>(p)->lock()); }});
}
template <class T> KVLib::Ref<T> referenceOf(std::uint64_t token) {
  const ReferenceRegistry::Entry* e = ReferenceRegistry::find(token);
  if (!e || *e->type != typeid(T)) return {};
  return static_cast<const KVLib::WeakRef<T>*>(e->weak.get())->lock();
}

// The payload's head: this process, this module, the flavour object that packs. Reading checks
// all three (std::invalid_argument "Cannot read foreign memory") and then the count, which must
// fit the bytes left at itemSize bytes an item (else the stream's "eof").
void writeLocalHead(KVLib::IO::Writer& w, const void* flavour, std::uint64_t count);
std::uint64_t readLocalHead(KVLib::IO::Reader& r, const void* flavour, std::size_t bytes, std::size_t itemSize);

} // namespace detail

template <class T> class ReferenceListFlavour : public DataFlavour {
public:
  using Value = std::vector<KVLib::Ref<T>>;

  explicit ReferenceListFlavour(std::string name) : DataFlavour(std::move(name)) {}

  // Anything but a std::vector<KVLib::Ref<T>> throws std::invalid_argument "Could not pack value".
  Bytes pack(const std::any& value) const override {
    const Value* refs = std::any_cast<Value>(&value);
    if (!refs) throw std::invalid_argument("Could not pack value");
    KVLib::IO::ByteStream bytes;
    KVLib::IO::Writer w(bytes);
    detail::writeLocalHead(w, this, refs->size());
    for (const KVLib::Ref<T>& r : *refs) w.write(detail::referenceToken(r));
    return bytes.release();
  }

  // Bytes from another process, module or flavour object throw std::invalid_argument "Cannot read
  // foreign memory"; a payload that ends early fails with the stream's "eof".
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override {
    KVLib::IO::ByteInStream in(first, last - first);
    KVLib::IO::Reader r(in);
    const std::uint64_t count = detail::readLocalHead(r, this, std::size_t(last - first), 8);
    Value out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
      if (KVLib::Ref<T> strong = detail::referenceOf<T>(r.read<std::uint64_t>())) out.push_back(std::move(strong));
    return out;
  }
};

} // namespace KVUi
