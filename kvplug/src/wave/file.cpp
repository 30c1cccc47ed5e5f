/*
 * Finds the parser that can read a wave by offering the opened stream to the registered parsers in
 * turn until one returns a source, and finds the one that can write a given format. All threads
 * share one registry mutex. A parse pins the parsers under that lock and then runs without it,
 * while a parser being destroyed first leaves the registry and then waits for its pins to drop to
 * zero. The request says where the data came from and whether a reader may go back to a local file
 * for it.
 */
#include <kvplug/wave/file.h>

#include <kvlib/fs/filename.h>
#include <kvlib/io/filestream.h>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

namespace KVPlug::Wave::File {

namespace {

// Guards the registry: parses on background threads read it while plug-in objects make and
// destroy their parsers.
std::mutex& registryMutex() {
  // A function-local static is built on first use, so parsers constructed during static
  // initialisation can lock it whatever the order of their translation units.
  static std::mutex m;
  return m;
}
std::condition_variable& unpinned() {
  static std::condition_variable cv;
  return cv;
}

} // namespace

// The parsers of one parse, kept from being destroyed until it ends.
struct Pins {
  std::vector<Parser*> parsers;

  Pins() {
    // Copying and counting happen under one lock; a parser retired between the two would leave a
    // dangling pointer in the copy.
    std::lock_guard lock(registryMutex());
    parsers = Parser::registry();
    for (Parser* p : parsers) ++p->m_pins;
  }
  ~Pins() {
    {
      std::lock_guard lock(registryMutex());
      for (Parser* p : parsers) --p->m_pins;
    }
    unpinned().notify_all();
  }
  Pins(const Pins&) = delete;
  Pins& operator=(const Pins&) = delete;
};

namespace detail {

RegistryGuard::RegistryGuard() : m_lock(registryMutex()) {}

RegistryGuard::~RegistryGuard() {
  // Still held after retire(), or when construction failed before constructed() was reached.
  if (m_lock.owns_lock()) m_lock.unlock();
}

void RegistryGuard::constructed() noexcept { m_lock.unlock(); }

void RegistryGuard::retire(Parser* parser) noexcept {
  m_lock.lock();
  // Out of the registry first, so that no new parse takes it; then wait for those that did.
  auto& r = Parser::registry();
  r.erase(std::remove(r.begin(), r.end(), parser), r.end());
  // The wait releases the mutex while it sleeps, so ~Pins can lower the count. A thread must not
  // destroy a parser from inside its own parse: it would wait here for its own pin.
  unpinned().wait(m_lock, [parser] { return parser->m_pins == 0; });
  // The lock stays held while the parser's parts are destroyed.
}

} // namespace detail

Parser::~Parser() = default;

std::unique_ptr<Sink> Parser::createSink(KVLib::IO::Writer&) const { return nullptr; }

// --- the request ---

file_source_type file_source_type::ram(std::string path, Accept accept, std::uint64_t offset) {
  file_source_type r;
  r.m_origin = std::move(path);
  r.accept = std::move(accept);
  r.offset = offset;
  return r;
}

file_source_type file_source_type::stream(KVLib::URL url, Accept accept, std::uint64_t offset) {
  file_source_type r;
  r.m_origin = std::move(url);
  r.accept = std::move(accept);
  r.offset = offset;
  return r;
}

file_source_type file_source_type::withOffset(std::uint64_t o) const {
  file_source_type r(*this);
  r.offset = o;
  return r;
}

KVLib::URL file_source_type::url() const {
  if (const auto* path = std::get_if<std::string>(&m_origin)) return KVLib::URL::fromPath(*path);
  if (const auto* url = std::get_if<KVLib::URL>(&m_origin)) return *url;
  return {};
}

std::optional<std::string> file_source_type::localPath() const {
  if (const auto* path = std::get_if<std::string>(&m_origin)) return *path;
  if (const auto* url = std::get_if<KVLib::URL>(&m_origin)) {
    if (url->scheme() != "file") return std::nullopt;
    try {
      return url->localPath();
    } catch (const std::invalid_argument&) {
      return std::nullopt;  // a file URL on another host is no local file
    }
  }
  return std::nullopt;
}

std::optional<std::string> file_source_type::select(const DataInfo& info) const {
  // accept is asked about wavetables only. Its refusal gives no path even for a local file, and
  // the CAF reader, for one, then loads the samples from its input.
  if (accept && (info.flags & DataInfo::WavetableFlag) && !accept(info)) return std::nullopt;
  return localPath();
}

// --- the driver ---

std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const file_source_type& request) {
  const std::int64_t start = reader.position();
  const std::optional<std::string> name = request.localPath();
  const std::string_view extension = name ? KVLib::FS::extensionView(*name) : std::string_view();

  const Pins pins;
  std::vector<const Parser*> deferred;
  for (const Parser* parser : pins.parsers) {
    // Without a name there is no extension to judge by, so the parsers are tried in registry order
    // and deferred stays empty.
    if (name) {
      const bool matches = std::any_of(parser->extensions.begin(), parser->extensions.end(), [&](const std::string& p) {
        return KVLib::ExtensionPattern::matches(extension, p);
      });
      if (!matches) {
        deferred.push_back(parser);
        continue;
      }
    }
    // Null means "not my format" and lets the next parser try; an exception leaves this function
    // and ends the search.
    if (auto source = parser->parse(reader, request)) return source;
    reader.seek(start, 0);
  }
  // Parsers whose extensions did not match come last, those with probePass 1 before those with 0.
  for (const std::uint8_t pass : {std::uint8_t(1), std::uint8_t(0)}) {
    for (const Parser* parser : deferred) {
      if (parser->probePass != pass) continue;
      if (auto source = parser->parse(reader, request)) return source;
      reader.seek(start, 0);
    }
  }
  throw std::invalid_argument("Could not parse source: " + (name ? *name : std::string("{}")));
}

std::shared_ptr<Source> parse(const std::string& path, const std::optional<file_source_type>& request) {
  KVLib::IO::FileInStream in(path);
  KVLib::IO::Reader reader(in);
  return parse(reader, request ? *request : file_source_type::ram(path));
}

std::shared_ptr<Source> parse(const KVLib::URL& url, const std::optional<file_source_type>& request) {
  const std::unique_ptr<KVLib::IO::InStream> in = url.openInStream();
  KVLib::IO::Reader reader(*in);
  return parse(reader, request ? *request : file_source_type::stream(url));
}

std::unique_ptr<Sink> createSink(KVLib::fourcc id, KVLib::IO::Writer& writer) {
  const Pins pins;
  for (const Parser* parser : pins.parsers)
    if (parser->id == id.value)
      if (auto sink = parser->createSink(writer)) return sink;
  return nullptr;
}

std::shared_ptr<Source> make_no_source() { return std::make_shared<NoSource>(); }

} // namespace KVPlug::Wave::File
