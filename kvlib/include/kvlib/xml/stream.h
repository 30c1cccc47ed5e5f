// Holders of the byte source a document is parsed from and the text stream it is written to,
// each either owned (destroyed with the holder) or borrowed (kept alive by the caller).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

namespace KVLib {
class InputData;
class URL;
namespace IO {
class InStream;
class OutStream;
} // namespace IO
} // namespace KVLib

namespace KVLib::XML {

class Input {
public:
  Input(IO::InStream& stream);                 // borrowed
  Input(std::unique_ptr<IO::InStream> stream); // owned
  Input(const void* data, std::size_t size);   // the bytes are not copied and must outlive the holder
  Input(const InputData& data);                // likewise
  explicit Input(const std::string& fileName); // opening failures propagate
  Input(const URL& url);                       // the URL's stream; opening failures propagate

  Input(Input&&) noexcept;
  Input& operator=(Input&&) noexcept;
  ~Input();

  IO::InStream& stream() const { return *in; }

private:
  std::unique_ptr<IO::InStream> owned;
  IO::InStream* in;
};

class Output {
public:
  Output(std::ostream& stream);                 // borrowed
  Output(std::unique_ptr<std::ostream> stream); // owned
  // An owned UTF-8 text stream over the byte stream, which starts with EF BB BF when asked.
  Output(IO::OutStream& stream, bool byteOrderMark);

  Output(Output&&) noexcept;
  Output& operator=(Output&&) noexcept;
  ~Output();

  std::ostream& stream() const { return *out; }
  // The owned stream, taken out of the holder (empty when it was borrowed).
  std::unique_ptr<std::ostream> release() { return std::move(owned); }

private:
  std::unique_ptr<std::ostream> owned;
  std::ostream* out;
};

} // namespace KVLib::XML
