// Opening sample files without naming their format: self-registered parsers asked in turn,
// the parse request that says where the bytes come from, and the sources readers build.
#pragma once

#include <kvplug/wave/sink.h>
#include <kvplug/wave/source.h>

#include <kvlib/core/autoregistered.h>
#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KVPlug::Wave::File {

// What a parse is asked to do: where the bytes come from, and whether a wave of a known
// format is to be streamed from its local file or kept in memory.
class file_source_type {
public:
  // true: stream this wave; false: keep it in memory.
  using Accept = std::function<bool(const DataInfo&)>;
  enum class Kind : std::uint8_t { None = 0, Path = 1, Url = 2 };

  // No origin: never streamed, no name.
  file_source_type() = default;
  static file_source_type ram(std::string path, Accept accept = {}, std::uint64_t offset = 0);
  static file_source_type stream(KVLib::URL url, Accept accept = {}, std::uint64_t offset = 0);
  // The same request for data embedded at `offset` of the same file.
  file_source_type withOffset(std::uint64_t offset) const;

  Kind kind() const noexcept { return static_cast<Kind>(m_origin.index()); }
  // The origin as a URL: empty without one, the path's URL for a path.
  KVLib::URL url() const;
  // The local file of the origin: the path, or the file of a "file" URL.
  std::optional<std::string> localPath() const;
  // The file to stream this wave from, or nothing to keep it in memory: nothing when
  // `accept` declines a wave flagged as a wavetable, else the local path.
  std::optional<std::string> select(const DataInfo& info) const;

  Accept accept;
  std::uint64_t offset = 0;

private:
  std::variant<std::monostate, std::string, KVLib::URL> m_origin;
};

class Parser;

namespace detail {
// Holds the registry's lock while a registered parser is made and unmade, and waits for the
// parses still using a parser before it goes.
class RegistryGuard {
protected:
  RegistryGuard();
  ~RegistryGuard();
  void constructed() noexcept;
  void retire(Parser* parser) noexcept;

private:
  std::unique_lock<std::mutex> m_lock;
};
} // namespace detail

// A reader of one sample-file format. Make each as a Registered<YourParser> object: it enters
// the registry when made and leaves it, waiting for parses that use it, when destroyed.
class Parser : public KVLib::AutoRegistry<Parser> {
public:
  // Tried in content probing pass 1.
  Parser(KVLib::fourcc id, std::uint8_t flag, std::vector<std::string> extensions)
      : Parser(id, flag, 1, std::move(extensions)) {}
  Parser(KVLib::fourcc id, std::uint8_t flag, std::uint8_t probePass, std::vector<std::string> extensions)
      : id(id.value), flag(flag), probePass(probePass), extensions(std::move(extensions)) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  virtual ~Parser();

  // A source, or none when the data is not in this format. A damaged file of the format
  // throws. Parsers keep no state between calls: parses may run on several threads.
  virtual std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const file_source_type& request) const = 0;
  // A writer of this format, or none.
  virtual std::unique_ptr<Sink> createSink(KVLib::IO::Writer& writer) const;

  const std::uint32_t id;         // four-character code, first character most significant
  const std::uint8_t flag;
  const std::uint8_t probePass;   // 1 or 0: pass 1 probes before pass 0
  const std::vector<std::string> extensions;  // patterns without the dot: "wav", "w0?", "rx*"

private:
  friend class detail::RegistryGuard;
  friend struct Pins;
  int m_pins = 0;  // parses in progress that may call this parser; under the registry lock
};

// A parser entered in the registry for its lifetime; the registry is guarded against parses
// running on other threads meanwhile.
template <class P>
class Registered final : private detail::RegistryGuard, public KVLib::AutoRegistered<P> {
public:
  template <class... A>
  explicit Registered(A&&... args) : KVLib::AutoRegistered<P>(std::forward<A>(args)...) {
    constructed();
  }
  ~Registered() { retire(this); }
};

// Asks the registered parsers in turn: those whose extension patterns match the request's
// local file name first, in registry order, then the others by content (pass 1, then pass 0).
// Between attempts the reader goes back to where it was. std::invalid_argument "Could not
// parse source: " and the name (or "{}") when none answers.
std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const file_source_type& request);
// Opens the file; without a request, the request is the path with no accept function.
std::shared_ptr<Source> parse(const std::string& path, const std::optional<file_source_type>& request = std::nullopt);
// Opens the URL; without a request, the request is the URL.
std::shared_ptr<Source> parse(const KVLib::URL& url, const std::optional<file_source_type>& request = std::nullopt);

// The sink of the first registered parser with this id that makes one, or none.
std::unique_ptr<Sink> createSink(KVLib::fourcc id, KVLib::IO::Writer& writer);

std::shared_ptr<Source> make_no_source();

} // namespace KVPlug::Wave::File

namespace KVPlug::Wave {

// What a reader of stored samples returns once it knows the format: a source streamed from
// the request's local file, or the whole wave loaded from the reader into memory.
template <class C>
std::shared_ptr<Source> makeSource(DataInfo info, const C& converter, KVLib::IO::Reader& reader,
                                   const File::file_source_type& request, const DataLocation& location) {
  if (const std::optional<std::string> path = request.select(info))
    return std::make_shared<StreamSource<C>>(std::move(info), std::make_shared<FileReader>(*path), location, converter);
  return std::make_shared<RamSource>(std::move(info), converter, reader, location);
}

} // namespace KVPlug::Wave
