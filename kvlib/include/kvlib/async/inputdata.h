// Named read-only byte ranges, such as schema texts handed to a parser.
#pragma once

#include <kvlib/core/refcount.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace KVLib {

// Does not own the bytes; subclasses decide who does.
class InputData : public RefCountedT<int, int> {
public:
  InputData(std::string name, const uint8_t* data, std::size_t size) noexcept
      : name(std::move(name)), data(data), size(size) {}
  ~InputData() override = default;

  std::string name; // what the bytes are called (UTF-8)
  const uint8_t* data;
  std::size_t size;
};

// Bytes that belong to the caller and must outlive the object.
class StringInputData : public InputData {
public:
  StringInputData(std::string name, const std::string& text) noexcept
      : InputData(std::move(name), reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  StringInputData(std::string name, const char* text) noexcept
      : InputData(std::move(name), reinterpret_cast<const uint8_t*>(text), std::strlen(text)) {}
  StringInputData(std::string name, const void* data, std::size_t size) noexcept
      : InputData(std::move(name), static_cast<const uint8_t*>(data), size) {}
};

} // namespace KVLib
