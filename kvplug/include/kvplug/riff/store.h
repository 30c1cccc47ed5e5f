// The RIFF object store: small objects saved as trees of id/size chunks and read back tolerantly.
//
// Every field of a record is a chunk named by a four-character id; a nested record or list is
// a chunk whose payload is again a sequence of chunks. Readers dispatch on the ids they know,
// skip the others, and leave fields without a chunk as they were. A type T is stored by its
// record, a specialisation declared beside T:
//   template <> struct RiffRecord<T> {
//     static void save(RiffStore&, KVLib::IO::Writer&, const T&);
//     static void load(RiffStore&, T&, KVLib::IO::Reader&);
//   };
// and std::vector<T> of such types is a list.
#pragma once

#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace KVPlug::IO {

using KVLib::fourcc;

// ---------------------------------------------------------------------------
// Value kinds: how one value is encoded and what reading makes of data outside its rules.

// An integer or float parameter with bounds: reading clamps (a float that is not a number
// reads as the minimum).
template <typename T, auto Min, auto Max>
  requires std::is_arithmetic_v<T>
struct Bounded {
  T value{};
  static constexpr T min = static_cast<T>(Min);
  static constexpr T max = static_cast<T>(Max);
};

// A MIDI key or velocity byte: a byte with the top bit set reads as 0.
struct MidiByte {
  std::int8_t value = 0;
};

// A root key byte, 0..127 or 255 for none: any other value reads as 255.
struct RootKeyByte {
  std::uint8_t value = 255;
};

// The value list of an enumeration stored by its numeric value; specialise beside the type:
//   template <> struct RiffEnumValues<E> { static constexpr std::array<E, N> values{...}; };
template <typename E>
struct RiffEnumValues;

// An enumeration with a value list: a value read that is not in the list fails.
template <typename E>
  requires std::is_enum_v<E>
struct Enumerated {
  E value{};
};

namespace Detail {
template <typename T>
struct IsBounded : std::false_type {};
template <typename T, auto Min, auto Max>
struct IsBounded<Bounded<T, Min, Max>> : std::true_type {};
template <typename T>
struct IsEnumerated : std::false_type {};
template <typename E>
struct IsEnumerated<Enumerated<E>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Numbers, plain enumerations and bool, taken as read.
template <typename T>
concept PlainValue = std::same_as<T, bool> || KVLib::IO::BinaryValue<T>;

[[noreturn]] inline void throwNotInList() {
  throw std::out_of_range("invalid array<T, N> subscript");
}
} // namespace Detail

template <typename T>
concept StoreValue = Detail::PlainValue<T> || Detail::IsBounded<T>::value || Detail::IsEnumerated<T>::value ||
                     std::same_as<T, MidiByte> || std::same_as<T, RootKeyByte>;

class RiffStore;

// The record of a stored type (see above).
template <typename T>
struct RiffRecord;

// ---------------------------------------------------------------------------

class RiffStore {
public:
  // Binary values; the only encoding the system uses, and never written to the data.
  static constexpr fourcc Binary{"BinD"};

  RiffStore() noexcept = default;
  explicit RiffStore(fourcc encoding) noexcept : m_encoding(encoding) {}

  fourcc encoding() const noexcept { return m_encoding; }
  // The list element being written or read, -1 outside lists.
  std::int64_t elementIndex() const noexcept { return m_element; }

  // Appends the object's record (its field chunks, without an enclosing chunk).
  template <typename T>
  void save(KVLib::IO::Writer& writer, const T& object) {
    if constexpr (Detail::IsVector<T>::value) saveList(writer, object);
    else RiffRecord<T>::save(*this, writer, object);
  }

  // Reads the object's record until the reader's stream is exhausted; fields without a
  // chunk keep their values.
  template <typename T>
  void load_impl(T& object, KVLib::IO::Reader& reader) {
    if constexpr (Detail::IsVector<T>::value) loadList(object, reader);
    else RiffRecord<T>::load(*this, object, reader);
  }

  // A default-made object with the record loaded into it.
  template <typename T>
  T load(KVLib::IO::Reader& reader) {
    T object{};
    load_impl(object, reader);
    return object;
  }

  // A value chunk: the id, the value's encoding, the pad byte.
  template <StoreValue V>
  void writeChunk(fourcc id, KVLib::IO::Writer& writer, const V& value) {
    KVLib::IO::ChunkWriter chunk(writer, id);
    encode(chunk, value);
    chunk.close();
  }

  void writeText(fourcc id, KVLib::IO::Writer& writer, std::string_view text);

  // A chunk whose payload is the object's record (a nested record or a list).
  template <typename T>
  void writeRecord(fourcc id, KVLib::IO::Writer& writer, const T& object) {
    KVLib::IO::ChunkWriter chunk(writer, id);
    save(chunk, object);
    chunk.close();
  }

  // One value of the value's kind from a reader bounded to the chunk's payload, with the
  // kind's read rule; fewer bytes than the value needs fail with "eof".
  template <StoreValue V>
  void readValue(V& value, KVLib::IO::Reader& reader);

  // Every byte left in the payload, without the trailing zero bytes.
  std::string readText(KVLib::IO::Reader& reader);

  // The payload of one chunk, opened as its own reader only when a field asks for it.
  class Payload {
  public:
    explicit Payload(KVLib::IO::RiffChunk& chunk) noexcept : m_chunk(chunk) {}
    KVLib::IO::Reader& reader() {
      if (!m_reader) m_reader.emplace(m_chunk);
      return *m_reader;
    }

  private:
    KVLib::IO::RiffChunk& m_chunk;
    std::optional<KVLib::IO::SubReader> m_reader;
  };

  // The record loop: calls field(id, payload) for every chunk up to the end of the reader's
  // stream, then skips to the chunk's (even) end. A truncated header fails with "eof".
  template <typename F>
  void readChunks(KVLib::IO::Reader& reader, F&& field) {
    while (reader.remaining() > 0) {
      const std::int64_t header = reader.position();
      const fourcc id = reader.readFourcc();
      const auto size = reader.read<std::uint32_t>();
      KVLib::IO::RiffChunk chunk(reader, header, id, size, 2);
      {
        Payload payload(chunk);
        field(id, payload);
      }
      chunk.close();
    }
  }

  // Each element in an "ELEM" chunk, in order.
  template <typename T, typename A>
  void saveList(KVLib::IO::Writer& writer, const std::vector<T, A>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      ElementScope scope(*this, static_cast<std::int64_t>(i));
      writeRecord("ELEM", writer, list[i]);
    }
  }

  // Clears the list, then every chunk, whatever its id, adds one element; an element whose
  // record fails is not added.
  template <typename T, typename A>
  void loadList(std::vector<T, A>& list, KVLib::IO::Reader& reader) {
    list.clear();
    std::int64_t index = 0;
    readChunks(reader, [&](fourcc, Payload& payload) {
      ElementScope scope(*this, index++);
      T element{};
      load_impl(element, payload.reader());
      list.push_back(std::move(element));
    });
  }

private:
  class ElementScope {
  public:
    ElementScope(RiffStore& store, std::int64_t index) noexcept : m_store(store), m_saved(store.m_element) {
      store.m_element = index;
    }
    ~ElementScope() { m_store.m_element = m_saved; }
    ElementScope(const ElementScope&) = delete;
    ElementScope& operator=(const ElementScope&) = delete;

  private:
    RiffStore& m_store;
    std::int64_t m_saved;
  };

  template <typename V>
  static void encode(KVLib::IO::Writer& w, const V& v) {
    if constexpr (std::same_as<V, bool>) w.write<std::uint8_t>(v ? 1 : 0);
    else if constexpr (Detail::PlainValue<V>) w.write(v);
    else if constexpr (Detail::IsBounded<V>::value) w.write(v.value);
    else if constexpr (Detail::IsEnumerated<V>::value) w.write(static_cast<std::underlying_type_t<decltype(v.value)>>(v.value));
    else w.write(v.value);
  }

  fourcc m_encoding = Binary;
  std::int64_t m_element = -1;
};

template <StoreValue V>
void RiffStore::readValue(V& value, KVLib::IO::Reader& reader) {
  if constexpr (std::same_as<V, bool>) {
    value = reader.read<std::uint8_t>() != 0;
  } else if constexpr (Detail::PlainValue<V>) {
    value = reader.read<V>();
  } else if constexpr (Detail::IsBounded<V>::value) {
    using T = decltype(value.value);
    const T v = reader.read<T>();
    if constexpr (std::is_floating_point_v<T>) {
      value.value = v > V::max ? V::max : (v >= V::min ? v : V::min);   // NaN gives the minimum
    } else {
      value.value = std::clamp(v, V::min, V::max);
    }
  } else if constexpr (Detail::IsEnumerated<V>::value) {
    using E = decltype(value.value);
    const auto raw = reader.read<std::underlying_type_t<E>>();
    const auto& list = RiffEnumValues<E>::values;
    const auto it = std::find(list.begin(), list.end(), static_cast<E>(raw));
    if (it == list.end()) Detail::throwNotInList();
    value.value = *it;
  } else if constexpr (std::same_as<V, MidiByte>) {
    const auto v = reader.read<std::int8_t>();
    value.value = v < 0 ? std::int8_t(0) : v;
  } else {
    const auto v = reader.read<std::int8_t>();
    value.value = v < -1 ? std::uint8_t(255) : static_cast<std::uint8_t>(v);
  }
}

} // namespace KVPlug::IO
