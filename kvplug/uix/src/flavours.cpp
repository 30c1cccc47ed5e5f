#include <kvplug/uix/flavours.h>

#include <kvplug/riff/records.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvlib/text/utf.h>

#include <kvui/transfer/platform.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KVPlug::Uix {

namespace {

// The converters turn bad input into "?" and stop there, so a round trip that differs betrays it.
bool isUtf8(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
  std::u32string wide;
  KVLib::appendUtf32(wide, text);
  return KVLib::toUtf8(std::u32string_view(wide)) == text;
}

void checkFileList(const KVUi::DataFlavour& other) {
  if (!other.is(KVUi::PlatformTransferable::FileFlavour::instance().name()))
    throw std::invalid_argument("Unsupported format");
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

[[noreturn]] void damaged() { throw std::invalid_argument("Damaged loop list"); }

// The chunk frame of a block of chunks, walked before the store reads a byte of it: every
// header and length inside the block, at most `maxChunks` chunks. Calls inner(payload) for each.
template <class F>
void walkChunks(const std::uint8_t* first, const std::uint8_t* last, std::size_t maxChunks, F&& inner) {
  std::size_t count = 0;
  for (const std::uint8_t* p = first; p != last;) {
    if (last - p < 8) damaged();
    const std::uint32_t length = le32(p + 4);
    if (std::uint64_t(length) > std::uint64_t(last - p - 8)) damaged();
    if (++count > maxChunks) damaged();
    inner(p, p + 8, p + 8 + length);
    p += 8 + length;
    if ((length & 1) && p != last) ++p;  // the pad byte; a last chunk may lack it
  }
}

} // namespace

URLListFlavour::URLListFlavour() : DataFlavour("application/x-url-list") {}

const URLListFlavour& URLListFlavour::instance() {
  static const URLListFlavour f;
  return f;
}

std::any URLListFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  std::vector<KVLib::URL> urls;
  for (const std::uint8_t* p = first;;) {
    const std::uint8_t* zero = std::find(p, last, std::uint8_t(0));
    if (zero == last) break;
    const std::string_view text(reinterpret_cast<const char*>(p), std::size_t(zero - p));
    if (!isUtf8(text)) throw std::invalid_argument("Invalid URL list");
    urls.emplace_back(std::string(text));
    p = zero + 1;
  }
  return urls;
}

KVUi::DataFlavour::Bytes URLListFlavour::pack(const std::any& value) const {
  const auto& urls = std::any_cast<const std::vector<KVLib::URL>&>(value);
  Bytes out;
  for (const KVLib::URL& url : urls) {
    out.insert(out.end(), url.text().begin(), url.text().end());
    out.push_back(0);
  }
  return out;
}

KVUi::FlavourSet URLListFlavour::conversions() const { return {&KVUi::PlatformTransferable::FileFlavour::instance()}; }

std::any URLListFlavour::convertFrom(const DataFlavour& source, const std::any& value) const {
  checkFileList(source);
  return KVUi::DataFlavour::URLListFlavour::fromPaths(std::any_cast<const std::vector<std::string>&>(value));
}

std::any URLListFlavour::convertTo(const DataFlavour& target, const std::any& value) const {
  checkFileList(target);
  return KVUi::DataFlavour::URLListFlavour::toPaths(std::any_cast<const std::vector<KVLib::URL>&>(value));
}

LoopFlavour::LoopFlavour() : DataFlavour("application-x/kvplug-x-looplist") {}

const LoopFlavour& LoopFlavour::instance() {
  static const LoopFlavour f;
  return f;
}

std::any LoopFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  // The frame and every name are checked first, so the store never sizes anything by a claim.
  walkChunks(first, last, MaxLoops, [](const std::uint8_t*, const std::uint8_t* begin, const std::uint8_t* end) {
    walkChunks(begin, end, SIZE_MAX, [](const std::uint8_t* header, const std::uint8_t* b, const std::uint8_t* e) {
      if (std::memcmp(header, "NAME", 4) != 0) return;
      if (std::size_t(e - b) > MaxNameBytes) damaged();
      std::string_view name(reinterpret_cast<const char*>(b), std::size_t(e - b));
      while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
      if (!isUtf8(name)) damaged();
    });
  });
  KVLib::IO::ByteInStream in(first, std::int64_t(last - first));
  KVLib::IO::Reader reader(in, KVLib::IO::LittleEndian);
  IO::RiffStore store(IO::RiffStore::Binary);
  return store.load<std::vector<Wave::Segment>>(reader);
}

KVUi::DataFlavour::Bytes LoopFlavour::pack(const std::any& value) const {
  const auto& loops = std::any_cast<const std::vector<Wave::Segment>&>(value);
  KVLib::IO::ByteStream bytes;
  {
    KVLib::IO::Writer writer(bytes, KVLib::IO::LittleEndian);
    IO::RiffStore store(IO::RiffStore::Binary);
    store.save(writer, loops);
  }
  return bytes.release();
}

namespace {
// Made when the module starts, so that a paste finds their names registered before any list
// asked for them.
[[maybe_unused]] const bool registered = (URLListFlavour::instance(), LoopFlavour::instance(), true);
} // namespace

} // namespace KVPlug::Uix
