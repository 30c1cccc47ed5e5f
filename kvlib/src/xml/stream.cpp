/*
 * Gives XML reading and writing one pointer to work through, whatever the source or sink is. The
 * owned member is filled only where the object has to keep the stream alive, so a stream passed by
 * reference must outlive the wrapper.
 */
#include <kvlib/xml/stream.h>

#include <kvlib/async/inputdata.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/textstream.h>
#include <kvlib/url/url.h>

#include <ostream>

namespace KVLib::XML {

Input::Input(IO::InStream& stream) : in(&stream) {}
// The pointer is read from owned, not from the moved-from parameter, so owned has to be
// initialised first.
Input::Input(std::unique_ptr<IO::InStream> stream) : owned(std::move(stream)), in(owned.get()) {}
Input::Input(const void* data, std::size_t size)
    : owned(std::make_unique<IO::ByteInStream>(data, static_cast<std::int64_t>(size))), in(owned.get()) {}
Input::Input(const InputData& data) : Input(data.data, data.size) {}
Input::Input(const std::string& fileName) : owned(std::make_unique<IO::FileInStream>(fileName)), in(owned.get()) {}
Input::Input(const URL& url) : owned(url.openInStream()), in(owned.get()) {}
// Moving owned leaves the heap object at its address, so the pointer taken from it stays valid in
// the target.
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

Output::Output(std::ostream& stream) : out(&stream) {}
Output::Output(std::unique_ptr<std::ostream> stream) : owned(std::move(stream)), out(owned.get()) {}
Output::Output(IO::OutStream& stream, bool byteOrderMark)
    : owned(std::make_unique<IO::ucoutstream>(stream, byteOrderMark)), out(owned.get()) {}
Output::Output(Output&&) noexcept = default;
Output& Output::operator=(Output&&) noexcept = default;
Output::~Output() = default;

} // namespace KVLib::XML
