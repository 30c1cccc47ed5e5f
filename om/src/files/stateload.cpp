// The state load: the current chunk layout and the older one, read as hostile input. Every
// size is checked against the chunk that encloses it (or the stream) before anything is read
// or allocated for it; documents are parsed from memory through a private VFS scheme that
// serves only the document being read.
#include <om/files/statechunk.h>

#include <om/io/loadfilter.h>
#include <om/io/pathresolver.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/core/uuid.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>
#include <kvlib/text/utf.h>
#include <kvlib/vfs/item.h>
#include <kvplug/wave/file.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace OM {

namespace {

using KVLib::IO::Reader;
using KVLib::IO::RiffChunk;
using KVLib::URL;

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
KVLib::Logger& logger() {
  static KVLib::Logger l("StateLoad");
  return l;
}

// The length is given because the id itself contains a zero byte.
constexpr KVLib::fourcc urlId(std::string_view("url\0", 4));

// ---------------------------------------------------------------------------
// Documents in memory. The readers open a document by its item's URL; during a load the
// document being parsed is served under "ombrix-state://<n>/<name>", and only while it is.

class MemoryDocuments final : public KVLib::AutoRegistered<KVLib::VFS::Provider> {
public:
  MemoryDocuments() : KVLib::AutoRegistered<KVLib::VFS::Provider>(std::vector<std::string>{"ombrix-state"}) {}

  class Item final : public KVLib::VFS::AbstractItem {
  public:
    // Holds a view, not a copy: the document's bytes must outlive this item and the streams opened
    // from it.
    Item(URL url, std::string_view bytes) : m_url(std::move(url)), m_bytes(bytes) {}
    URL url() const override { return m_url; }
    std::uint64_t modified() const override { return 0; }
    std::uint64_t size() const override { return m_bytes.size(); }
    KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
    std::unique_ptr<KVLib::IO::InStream> openInStream() const override {
      return std::make_unique<KVLib::IO::ByteInStream>(m_bytes.data(), std::int64_t(m_bytes.size()));
    }

  private:
    URL m_url;
    std::string_view m_bytes;
  };

  KVLib::VFS::ItemRef item(const URL& url) const override {
    const std::lock_guard lock(m_mutex);
    const auto at = m_served.find(std::string(url.host()));
    if (at == m_served.end()) return {};
    return KVLib::VFS::ItemRef(new Item(url, at->second));
  }

  // Serves the bytes under a new URL whose last element is the name, for the scope's lifetime.
  class Scope {
  public:
    Scope(MemoryDocuments& owner, std::string_view bytes, const std::string& name) : m_owner(owner) {
      // A running number rather than the name is the key, so two documents with the same name,
      // served by loads that overlap, do not collide.
      m_key = std::to_string(owner.m_next.fetch_add(1));
      {
        const std::lock_guard lock(owner.m_mutex);
        owner.m_served.emplace(m_key, bytes);
      }
      // The name is escaped so that a slash or other special character in it cannot add path
      // elements. An empty name becomes "item", so the URL still has a last element.
      url = URL("ombrix-state://" + m_key + "/" + URL::escape(name.empty() ? std::string("item") : name));
    }
    ~Scope() {
      const std::lock_guard lock(m_owner.m_mutex);
      m_owner.m_served.erase(m_key);
    }
    // A copy would hold the same key, and whichever was destroyed first would stop serving the
    // document for the other.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    URL url;

  private:
    MemoryDocuments& m_owner;
    std::string m_key;
  };

private:
  mutable std::mutex m_mutex;
  // Views into strings held by the callers of Scope; an entry must be erased before its string
  // goes away.
  std::map<std::string, std::string_view> m_served;
  // Atomic, because Scope takes the next number before it locks the mutex.
  std::atomic<std::uint64_t> m_next{0};
};

MemoryDocuments s_documents;

// ---------------------------------------------------------------------------
// Chunks and values inside a bound.

// The next chunk, which must lie inside limit (the end of the enclosing chunk or of the
// stream): a size that claims more fails "eof" before its payload is touched.
RiffChunk nested(Reader& r, std::int64_t limit) {
  // A chunk header is 8 bytes, an id and a size. With 5 bytes left before the limit this fails
  // before the header is read; the second test then rejects a chunk that ends at 500 inside a
  // parent that ends at 100.
  if (limit - r.position() < 8) KVLib::IO::throwEof();
  RiffChunk c(r);
  if (c.end() > limit) KVLib::IO::throwEof();
  return c;
}

// Position and remainder move in opposite directions, so the sum stays the same wherever the
// reader stands.
std::int64_t streamEnd(Reader& r) { return r.position() + r.remaining(); }

// The payload's bytes as text, trailing zero bytes dropped.
std::string text8(RiffChunk& c) {
  // Zeros inside the text survive: "a", zero, "b", zero comes back as three bytes.
  std::string t = c.reader().textAt(c.reader().position(), c.end());
  while (!t.empty() && t.back() == '\0') t.pop_back();
  return t;
}

std::string utf8(const std::u16string& units) {
  std::string out;
  KVLib::appendUtf8(out, std::u16string_view(units));
  return out;
}

// The payload's 16-bit units as UTF-8, trailing zero units dropped; an odd last byte is ignored.
std::string text16(RiffChunk& c) {
  Reader& r = c.reader();
  const std::int64_t first = r.position();
  // Clearing the lowest bit rounds down to whole units: 7 bytes are read as 6, giving three units.
  std::u16string t = r.wideTextAt(first, first + std::int64_t(c.remaining() & ~std::uint64_t(1)));
  while (!t.empty() && t.back() == u'\0') t.pop_back();
  return utf8(t);
}

template <typename T>
T value(RiffChunk& c) {
  // Tested against the chunk, not the stream, so a short chunk cannot take bytes from the one
  // after it. The read advances, so two calls in a row fetch two successive values.
  if (c.remaining() < sizeof(T)) KVLib::IO::throwEof();
  return c.reader().read<T>();
}

// Zero-terminated texts of the older layout, ending at the first zero or at the chunk's end.
std::string cText8(Reader& r, std::int64_t limit) {
  std::string out;
  char ch;
  while (r.position() < limit && r.stream().read(&ch, 1) == 1 && ch != '\0') out.push_back(ch);
  return out;
}

std::string cText16(Reader& r, std::int64_t limit) {
  std::u16string out;
  // A single byte left before the limit is not read, so a text without an ending zero stops inside
  // its chunk.
  while (limit - r.position() >= 2) {
    const auto u = r.read<std::uint16_t>();
    if (u == 0) break;
    out.push_back(char16_t(u));
  }
  return utf8(out);
}

KVPlug::Wave::SegmentBase::Mode segmentMode(std::int32_t v) {
  // Checked before the cast, since the number comes from the stream; 0 to 5 pass, while -1 and 6
  // throw.
  if (v < 0 || v > 5) throw std::out_of_range("invalid array<T, N> subscript");
  return KVPlug::Wave::SegmentBase::Mode(v);
}

// ---------------------------------------------------------------------------
// The load filter of a state load: "idx://#n" names the n-th item of its kind read so far.

class BankFilter final : public LoadFilter {
public:
  BankFilter(Bank& bank, ProcessCallbacks* progress) : m_bank(bank), m_progress(progress) {}

  LoadResult lookup(Bank::Item kind, const URL& url) override {
    if (url.scheme() != "idx") return {};
    const std::size_t n = index(url.fragment());
    switch (kind) {
      case Bank::Item::Performance: return LoadResult(std::in_place_index<2>, at(m_bank.performances, n));
      case Bank::Item::Program: return LoadResult(std::in_place_index<3>, at(m_bank.programs, n));
      case Bank::Item::WaveMatrix: return LoadResult(std::in_place_index<4>, at(m_bank.waveMatrices, n));
      case Bank::Item::Wave: return LoadResult(std::in_place_index<5>, at(m_bank.waves, n));
      case Bank::Item::Bank: break;
    }
    return {};
  }
  void progress(const Message& message) override {
    if (m_progress) m_progress->progress(message);
  }
  void endStep() override {
    if (m_progress) m_progress->endStep();
  }

private:
  static std::size_t index(std::string_view digits) {
    // Digits alone are accepted, so an empty text, a sign or a space is refused. The error type
    // lets the wave readers tell a broken position from a file that is merely missing.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw BadPositionError<std::invalid_argument>("invalid stoull argument");
    std::uint64_t n = 0;
    for (char c : digits) {
      // Tests before multiplying, so n never wraps. For n = 1844674407370955161 a next digit 5
      // gives exactly the 64-bit maximum and passes; with 6 the bound drops to 1844674407370955160
      // and this throws.
      if (n > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(c - '0')) / 10)
        throw BadPositionError<std::out_of_range>("stoull argument out of range");
      n = n * 10 + std::uint64_t(c - '0');
    }
    return std::size_t(n);
  }
  template <typename T>
  static KVLib::Ref<T> at(const std::vector<KVLib::Ref<T>>& list, std::size_t n) {
    // A reference to an item not read yet fails here too, as it is not in the list.
    if (n >= list.size()) throw BadPositionError<std::out_of_range>("invalid vector subscript");
    return list[n];
  }

  Bank& m_bank;
  // May be null; progress and endStep then do nothing.
  ProcessCallbacks* m_progress;
};

// Every step begun is ended, also when the chunk fails.
struct Step {
  // The URL is used during this call and not stored, so the caller may move its item while the
  // step is still open.
  Step(ProcessCallbacks& callbacks, const URL& url) : callbacks(callbacks) { callbacks.progress(std::cref(url)); }
  ~Step() {
    // Nothing may leave a destructor, above all while another exception is already unwinding the
    // load.
    try {
      callbacks.endStep();
    } catch (...) {
    }
  }
  ProcessCallbacks& callbacks;
};

// ---------------------------------------------------------------------------

class StateReader {
public:
  // Keeps references to everything it works on, so all five objects must outlive the reader. The
  // filter must serve the same bank, or positions would be looked up in another list.
  StateReader(Reader& r, Bank& bank, StateLoad& load, Loader& loader, BankFilter& filter)
      : m_r(r), m_bank(bank), m_load(load), m_loader(loader), m_filter(filter) {}

  // Reads the current layout chunk by chunk. Ids it does not know reach the close at the bottom of
  // the loop and are passed over, while errors inside a known chunk leave this method and end the
  // load.
  void read() {
    bool old = false;
    while (!old && m_r.remaining() > 0) {
      RiffChunk c = nested(m_r, streamEnd(m_r));
      const KVLib::fourcc id = c.id();
      if (id == "vers") {
        m_load.version = value<std::int32_t>(c);
        // Version 30600 stays in this loop, while 908 leaves it. The version chunk is still closed
        // first, so readOld starts at the chunk after it.
        old = m_load.version < 30000;
      } else if (id == "omid") {
        m_load.instanceId = instanceIdFromText(text8(c));
        // A bad id costs just the id; the rest of the state is still read.
        if (!m_load.instanceId) logger().log(KVLib::Logger::WARN, "Instance id ignored: not a UUID");
      } else if (id == "wave") {
        wave(c);
      } else if (id == "bank") {
        m_load.bankRead = true;
        item(c, Bank::Item::Bank);
      } else if (id == "perf") {
        item(c, Bank::Item::Performance);
      } else if (id == "prgm") {
        item(c, Bank::Item::Program);
      } else if (id == "mtrx") {
        item(c, Bank::Item::WaveMatrix);
      } else if (id == "icon") {
        icon(c);
      } else if (id == "chck") {
        // The value is dropped, but reading it makes a chunk that is too short fail.
        value<std::int64_t>(c);
      } else if (id == "uist") {
        m_load.viewState.emplace();
        const std::string bytes = m_r.textAt(m_r.position(), c.end());
        m_load.viewState->assign(bytes.begin(), bytes.end());
        // Closed here because both ways on, return and continue, miss the close at the end of the
        // loop.
        c.close();
        // The view state ends a stream; what follows it is ignored, unless a whole state's bank
        // is still to come: a stream whose blocks came in another order loads the bank it holds.
        if (!m_load.expectBank || m_load.bankRead) return;
        continue;
      }
      c.close();
    }
    if (old) {
      // Set before any old chunk is read, so it holds whether or not the stream contains a bank
      // chunk.
      m_load.bankRead = true;
      readOld();
    }
  }

private:
  // ---- the current layout

  KVPlug::SoundItem fileChunk(RiffChunk& outer) {
    RiffChunk file = nested(m_r, outer.end());
    if (file.id() != "file") throw std::runtime_error("Invalid tag");
    std::string url;
    std::int64_t time = 0, size = 0;
    bool seenUrl = false, seenTime = false, seenSize = false;
    // The three fields may come in any order. Reading stops once all have been seen, and the close
    // below skips the rest. If the chunk ends sooner, a field not found keeps its empty text or
    // zero.
    while (file.hasMore() && !(seenUrl && seenTime && seenSize)) {
      RiffChunk c = nested(m_r, file.end());
      if (c.id() == urlId) {
        url = text8(c);
        seenUrl = true;
      } else if (c.id() == "size") {
        size = value<std::int64_t>(c);
        seenSize = true;
      } else if (c.id() == "time") {
        time = value<std::int64_t>(c);
        seenTime = true;
      } else {
        std::string name = c.id().str();
        // Unlike the outer loops, this one refuses an id it does not know.
        throw std::runtime_error("Unrecognized chunk: " + name);
      }
      c.close();
    }
    file.close();
    const KVLib::FS::FileStat stat{time, size};
    // An empty location skips locationFromText and gives an item with neither location nor name,
    // though the time and size are kept.
    if (url.empty()) return KVPlug::SoundItem(URL(), "", stat);
    return KVPlug::SoundItem(locationFromText(url), stat);
  }

  // The order inside the chunk is fixed: "file" first, then "data". Progress starts after both
  // tags were checked, so a malformed chunk reports no step.
  void item(RiffChunk& chunk, Bank::Item kind) {
    KVPlug::SoundItem identity = fileChunk(chunk);
    RiffChunk data = nested(m_r, chunk.end());
    if (data.id() != "data") throw std::runtime_error("Malformed chunk. Missing data segment");
    const Step step(m_filter, identity.url());
    // The string must live until parseDocument returns, because the document is served from it as
    // a view.
    const std::string document = m_r.textAt(m_r.position(), data.end());
    parseDocument(kind, document, std::move(identity));
  }

  // The document is parsed under a temporary private URL, and the item then gets its recorded
  // location back before it enters the bank. The served scope must last through readDocument,
  // which opens that URL.
  void parseDocument(Bank::Item kind, std::string_view document, KVPlug::SoundItem identity) {
    const MemoryDocuments::Scope served(s_documents, document, KVLib::URL::unescape(std::string(lastElement(identity))));
    const URL location = identity.url();
    const KVLib::FS::FileStat stat = identity.fileInfo();
    LoadResult result =
        Parser::readDocument(m_loader, kind, KVPlug::SoundItem(served.url, identity.name(), identity.hasFileInfo()
                                                                                         ? std::optional(stat)
                                                                                         : std::nullopt));
    // An item saved without a location was recorded by its name and kind's extension; it gets
    // its empty location back.
    const std::string& extension = documentFileFilter(kind).extensions.front();
    const auto restore = [&](KVPlug::SoundItem& item) {
      // Both tests are needed: the location has no scheme and equals the name plus extension that
      // the writer makes up. An item "Pad" recorded under that made-up path gets an empty
      // location; one with a scheme keeps what was recorded.
      const bool unsaved = location.scheme().empty() &&
                           location == URL::fromPath(KVLib::FS::Filename(item.name() + "." + extension));
      item.setUrl(unsaved ? std::string() : location.text());
      if (identity.hasFileInfo()) item.setFileInfo(stat);
    };
    // The indexes are those of LoadResult: 1 bank, 2 performance, 3 program, 4 wave matrix. A bank
    // is merged in, the others are inserted as single items. An empty result or a wave ends in the
    // default case and throws.
    switch (result.index()) {
      case 1: {
        auto& loaded = std::get<1>(result);
        restore(*loaded);
        m_bank.mergeFrom(*loaded);
        break;
      }
      case 2: restore(*std::get<2>(result)); m_bank.insertPerformance(std::get<2>(result)); break;
      case 3: restore(*std::get<3>(result)); m_bank.insertProgram(std::get<3>(result)); break;
      case 4: restore(*std::get<4>(result)); m_bank.insertWaveMatrix(std::get<4>(result)); break;
      default: throw std::runtime_error("Unexpected item in a state document");
    }
  }

  static std::string lastElement(const KVPlug::SoundItem& item) {
    const std::string_view path = item.url().path();
    const std::size_t slash = path.find_last_of('/');
    // "a/b/Pad" gives "Pad"; a path without a slash is returned whole.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }

  // A wave's file that is not there (or does not read) costs that wave only: it keeps its place
  // in the list, so that references by position still find the items after it, and its
  // location, and plays nothing; what the chunk held besides is kept to be written back.
  // A missing wave keeps the chunks of its wave chunk up to this size each (all the layout writes
  // are a few bytes); a larger one of an id the reader does not know is left out.
  static constexpr std::int64_t recordLimit = 65536;

  KVLib::Ref<Wave> missingWave(const KVPlug::SoundItem& identity) {
    auto wave = Wave::missingFile(identity.url());
    // Assigns just the SoundItem part, giving the wave its recorded name, location and file info
    // while the rest of the placeholder stays as made.
    static_cast<KVPlug::SoundItem&>(*wave) = identity;
    m_bank.removeWave(KVLib::Ref<Wave>(Wave::none()));  // an ignored file's placeholder holds no place
    m_bank.addWave(wave);
    return wave;
  }

  // The chunks after "file" may come in any order, and the wave is not created until one of them
  // needs it. Sample data or a path creates it directly; otherwise ensure loads it from the
  // recorded location. Loop segments are held back until the end, when the final wave and its
  // length are known.
  void wave(RiffChunk& chunk) {
    KVPlug::SoundItem identity = fileChunk(chunk);
    const Step step(m_filter, identity.url());
    KVLib::Ref<Wave> made;
    // Becomes false for a built-in wave or none, so that the recorded range, name, tempo and loops
    // are not written into it.
    bool usable = true;
    std::vector<KVPlug::Wave::Segment> segments;
    // The chunks a missing wave writes back: all after "file", as read.
    std::vector<std::uint8_t> recorded;
    std::string missing, why;
    // The first call loads the wave, later ones just repeat the answer. Failure to load makes a
    // missing wave, which still counts as usable so that its name can be set. A cancelled load and
    // a broken position are passed on instead.
    const auto ensure = [&]() -> bool {
      if (!made) {
        const std::string reference = identity.url().text();
        try {
          made = StateChunk::loadWave(m_loader, reference);
        } catch (const AbortProcess&) {
          throw;
        } catch (const BadPosition&) {
          throw;  // a broken reference into the stream itself, no file
        } catch (const std::exception& e) {
          why = e.what();
        }
        if (!made || made.get() == Wave::none()) {
          made = missingWave(identity);
          missing = reference;
          if (why.empty()) why = "not found";
        }
        usable = !made->isBuiltinOrNone();
        // A missing wave already took its file info from the identity, and a built-in one must not
        // be changed.
        if (usable && !made->isMissing()) made->setFileInfo(identity.fileInfo());
      }
      return usable;
    };
    // Puts a wave in as this chunk's result. One made by an earlier chunk is taken out first, so
    // that a single wave chunk does not fill two positions and shift later references.
    const auto install = [&](KVLib::Ref<Wave> wave) {
      if (made && usable) m_bank.removeWave(made);
      static_cast<KVPlug::SoundItem&>(*wave) = identity;
      wave->setFromState(true);
      m_bank.addWave(wave);
      made = std::move(wave);
      usable = true;
    };
    while (chunk.hasMore()) {
      RiffChunk c = nested(m_r, chunk.end());
      const KVLib::fourcc id = c.id();
      // Sample data makes a wave that is not missing, and is never copied for one that is.
      if (id != "data" && c.end() - c.start() <= recordLimit) {
        // The range starts at the chunk's header, so id and size are kept with the payload. It is
        // read by offset, and the branches below still find the payload unread.
        const std::string bytes = m_r.textAt(c.start(), c.end());
        recorded.insert(recorded.end(), bytes.begin(), bytes.end());
        // Chunks start at even offsets in RIFF: a chunk of 8 + 5 = 13 bytes gets one zero, and the
        // next begins at 14.
        if (recorded.size() % 2) recorded.push_back(0);
      }
      if (id == "bnds") {
        // Both values are read before ensure is asked, so a chunk that is too short fails even
        // when the wave cannot be changed.
        const auto start = std::uint32_t(value<std::int64_t>(c));
        const auto end = std::uint32_t(value<std::int64_t>(c));
        if (ensure() && !made->isMissing()) {
          auto& info = made->info();
          // The end is limited first because the start is limited by it. With 1000 frames, a start
          // of 1200 and an end of 5000 both become 1000, so start <= end <= frames holds.
          info.end = std::min(end, info.frames);
          info.start = std::min(start, info.end);
        }
      } else if (id == "data") {
        install(embedded(c, identity));
      } else if (id == "path") {
        const std::string path = text8(c);
        KVLib::Ref<Wave> read;
        try {
          const URL url =
              resolvePath(path, m_loader.base(), std::nullopt, m_loader.resolver(), m_loader.findMissing());
          read = KVLib::makeRef<Wave>(url, m_loader.waveContext());
        } catch (const AbortProcess&) {
          throw;
        } catch (const std::exception& e) {
          if (made && usable) m_bank.removeWave(made);
          // The failed path still takes exactly one position: any wave made earlier was removed
          // just above. Marking it usable lets the closing steps store its recorded chunks.
          made = missingWave(identity);
          usable = true;
          missing = path;
          why = e.what();
        }
        if (read) {
          install(std::move(read));
          // Noted just for paths that were read; a failed one ends up in missingFiles instead.
          m_load.ownFiles.push_back(path);
        }
      } else if (id == "name") {
        std::string name = text8(c);
        // Applied to a missing wave too, unlike range, location and tempo, which need a wave that
        // was found.
        if (ensure()) made->setName(std::move(name));
      } else if (id == "orig") {
        const std::string file = text8(c);
        if (ensure() && !made->isMissing()) made->setLocation(KVLib::FS::Filename(file), made->name());
      } else if (id == "temp") {
        const auto t = std::uint32_t(value<std::int32_t>(c));
        // The tempo is stored in hundredths: 12050 becomes 120.5. A negative number turns into a
        // very large unsigned one above and is limited to 300.
        if (ensure() && !made->isMissing()) made->info().tempo = std::clamp(float(double(t) * 0.01), 0.f, 300.f);
      } else if (id == "loop") {
        KVPlug::Wave::Segment s = segment(c);
        // In version 30600 a loop whose start equals its end is dropped; in other versions it is
        // kept.
        if (!(m_load.version == 30600 && s.start == s.end)) segments.push_back(std::move(s));
      }
      c.close();
    }
    // A chunk that held just its "file" part gets its wave loaded here. A built-in wave leaves at
    // this point, so its loops stay untouched.
    if (!ensure()) return;
    if (made->isMissing()) {
      made->setRecordedState(std::move(recorded));
      m_load.missingFiles.push_back(missing);
      logger().log(KVLib::Logger::WARN, "Sample file missing, its wave plays nothing: {} ({})", missing, why);
      return;
    }
    // Without loop chunks the wave keeps the loops that came from its own file.
    if (segments.empty()) return;
    // Segments never reach past the wave, whatever the stream says.
    const std::uint32_t frames = made->info().frames;
    // Done after all chunks, since a later data or path chunk may have replaced the wave and with
    // it the frame count. The end is limited before the start, as for the wave's own range.
    for (auto& s : segments) {
      s.end = std::min(s.end, frames);
      s.start = std::min(s.start, s.end);
    }
    made->info().loops = std::move(segments);
  }

  // Fields may come in any order and unknown ids are skipped. A field that is absent keeps the
  // segment's default.
  KVPlug::Wave::Segment segment(RiffChunk& loop) {
    KVPlug::Wave::Segment s;
    while (loop.hasMore()) {
      RiffChunk c = nested(m_r, loop.end());
      const KVLib::fourcc id = c.id();
      if (id == "bnds") {
        s.start = std::uint32_t(value<std::int64_t>(c));
        s.end = std::uint32_t(value<std::int64_t>(c));
      } else if (id == "mode") {
        s.mode = segmentMode(value<std::int32_t>(c));
      } else if (id == "name") {
        s.name = text8(c);
      } else if (id == "xfde") {
        s.xfade = std::uint32_t(value<std::int64_t>(c));
      } else if (id == "rpet") {
        s.repeats = value<std::int32_t>(c);
      }
      c.close();
    }
    return s;
  }

  // A WAV image: parsed from memory up to "dfdBufferSize" bytes, else copied once into a
  // temporary file of its own, which the wave's source keeps open after the name is gone.
  KVLib::Ref<Wave> embedded(RiffChunk& data, const KVPlug::SoundItem& identity) {
    const std::uint64_t bytes = data.remaining();
    // Without settings the limit is 4096 bytes: an image of exactly 4096 is parsed in memory, one
    // of 4097 goes to a file.
    const std::uint64_t limit = m_load.settings ? std::uint32_t(m_load.settings->dfdBufferSize) : 4096;
    if (bytes <= limit) {
      // Confines the parser to this chunk's payload, whatever sizes the image claims.
      KVLib::IO::SubReader sub(data);
      std::shared_ptr<KVPlug::Wave::Source> source =
          KVPlug::Wave::File::parse(sub, KVPlug::Wave::File::file_source_type());
      return KVLib::makeRef<Wave>(identity.url(), std::move(source), &m_loader.waveContext());
    }
    std::string stem = identity.fileSafeName();
    // Keeps the file name within common file system limits, with room left for the extension.
    if (stem.size() > 200) stem.resize(200);
    KVLib::FS::TempFile temp = KVLib::FS::TempFile::create((stem.empty() ? std::string("wave") : stem) + ".wav");
    {
      KVLib::IO::FileOutStream out(temp.name.str());
      char buffer[65536];
      // Copies in pieces: 150000 bytes go as 65536, 65536 and 18928. A read of zero bytes means
      // the stream ended early; without that test the loop would never finish.
      for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = m_r.stream().read(buffer, std::size_t(std::min<std::uint64_t>(left, sizeof buffer)));
        if (n == 0) KVLib::IO::throwEof();
        out.write(buffer, n);
        left -= n;
      }
      // The output stream goes out of scope right after this, so the file is complete and closed
      // before the wave opens it.
      out.flush();
    }
    // The temporary location does not last: install replaces it with the recorded identity.
    return KVLib::makeRef<Wave>(URL::fromPath(temp.name), m_loader.waveContext());
  }

  // Location, scale and image must come in this order. Each is closed before the next is opened,
  // because a chunk is read from wherever the reader stands. The id of the image chunk is not
  // tested.
  void icon(RiffChunk& chunk) {
    RiffChunk location = nested(m_r, chunk.end());
    if (location.id() != urlId) throw std::runtime_error("Invalid tag: " + location.id().str());
    const std::string text = text16(location);
    location.close();
    RiffChunk scale = nested(m_r, chunk.end());
    if (scale.id() != "scal") throw std::runtime_error("Invalid tag: " + scale.id().str());
    const auto factor = value<std::int32_t>(scale);
    scale.close();
    RiffChunk image = nested(m_r, chunk.end());
    giveIcon(text, factor, image);
    image.close();
  }

  // The image goes to the icons that have none yet and name exactly this location; an image
  // that is no picture is logged and left out.
  void giveIcon(const std::string& location, std::int32_t factor, RiffChunk& image) {
    // A factor below 1 is refused before the cast to unsigned, where a negative one would become
    // huge.
    if (image.remaining() == 0 || factor < 1) return;
    std::vector<Icon*> wanting;
    // Looks just at programs already in the bank, so an icon chunk has effect when it follows the
    // programs that use it.
    for (const auto& program : m_bank.programs) {
      Icon* icon = program->icon.get();
      if (icon && !icon->image() && !icon->isResource() && icon->url().text() == location) wanting.push_back(icon);
    }
    if (wanting.empty()) return;
    try {
      // Decoded once and given to each waiting icon. Since this comes before the first setImage,
      // bad data changes no icon.
      const auto picture = Icon::picture(m_r.textAt(m_r.position(), image.end()), std::uint32_t(factor), location);
      for (Icon* icon : wanting) icon->setImage(picture);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::WARN, "Icon image not restored: {}", e.what());
    }
  }

  // ---- the older layout

  struct FileRecord {
    std::int64_t time = 0, size = 0;
    std::string path;
    // An empty path gives an empty URL instead of one made from an empty file name.
    URL url() const { return path.empty() ? URL() : URL::fromPath(KVLib::FS::Filename(path)); }
  };

  FileRecord fileRecord(std::int64_t limit) {
    FileRecord f;
    // 16 bytes are the two 64-bit numbers. The path after them ends at its zero or at the limit,
    // and the reader is left where the document begins.
    if (limit - m_r.position() < 16) KVLib::IO::throwEof();
    f.time = m_r.read<std::int64_t>();
    f.size = m_r.read<std::int64_t>();
    f.path = cText16(m_r, limit);
    return f;
  }

  // A wave file the older layout names; missing, it becomes a missing wave in its place.
  KVLib::Ref<Wave> oldWaveFile(const std::string& path, const KVPlug::SoundItem& identity) {
    // This text stays when the loader returns the empty wave without throwing.
    std::string why = "not found";
    try {
      KVLib::Ref<Wave> wave = StateChunk::loadWave(m_loader, path);
      if (wave.get() != Wave::none()) return wave;
    } catch (const AbortProcess&) {
      throw;
    } catch (const BadPosition&) {
      throw;
    } catch (const std::exception& e) {
      why = e.what();
    }
    // Recorded at once, unlike in the current layout, because no later chunk can still supply this
    // wave.
    m_load.missingFiles.push_back(path);
    logger().log(KVLib::Logger::WARN, "Sample file missing, its wave plays nothing: {} ({})", path, why);
    return missingWave(identity);
  }

  // Reads the rest of the stream in the older layout. A "bimp" chunk sets the SoundFont that later
  // "wref" chunks take samples from, so their order matters. Unknown ids are skipped.
  void readOld() {
    while (m_r.remaining() > 0) {
      RiffChunk c = nested(m_r, streamEnd(m_r));
      const KVLib::fourcc id = c.id();
      if (id == "perf") oldItem(c, Bank::Item::Performance);
      else if (id == "bank") oldItem(c, Bank::Item::Bank);
      else if (id == "mtrx") oldItem(c, Bank::Item::WaveMatrix);
      else if (id == "prgm") oldItem(c, Bank::Item::Program);
      else if (id == "bimp") {
        value<std::int32_t>(c);
        const std::string path = cText16(m_r, c.end());
        const URL url = resolvePath(path, m_loader.base(), std::nullopt, m_loader.resolver(), m_loader.findMissing());
        m_soundFont = url.localPath();
      } else if (id == "chck") {
        value<std::int64_t>(c);
      } else if (id == "icon") {
        RiffChunk inner = nested(m_r, c.end());
        // Reading the location leaves the reader behind its ending zero, so what remains of the
        // chunk is the image. This layout has no scale, hence the factor 1.
        const std::string location = cText16(m_r, inner.end());
        giveIcon(location, 1, inner);
        inner.close();
      } else if (id == "omid") {
        m_load.instanceId = instanceIdFromText(cText8(m_r, c.end()));
      } else if (id == "wave") {
        oldWave(c);
      } else if (id == "wref") {
        waveReference(c);
      }
      c.close();
    }
  }

  void oldItem(RiffChunk& chunk, Bank::Item kind) {
    const FileRecord record = fileRecord(chunk.end());
    const std::int64_t at = m_r.position();
    const std::int64_t end = chunk.end();
    // A record without a document adds no item, and the state goes on loading.
    if (end <= at) return;
    std::uint8_t first = 0;
    m_r.stream().readAt(at, &first, 1);
    std::uint16_t unit = 0;
    // Both probes read by offset and leave the position alone. The 16-bit one is tried just when
    // two bytes exist.
    const bool hasUnit = end - at >= 2 && m_r.stream().readAt(at, &unit, 2) == 2;
    std::string document;
    if (hasUnit && (unit == 0x003C || unit == 0xFEFF || unit == 0xFFFE)) {
      // UTF-16 goes to the parser as it is, with a byte-order mark, cut after the last ">".
      std::u16string units = m_r.wideTextAt(at, at + ((end - at) & ~std::int64_t(1)));
      // With swapped byte order ">" reads as 0x3E00 instead of 0x003E, so the search must use the
      // matching form.
      const char16_t close = unit == 0xFFFE ? char16_t(0x3E00) : char16_t(0x003E);
      const std::size_t last = units.find_last_of(close);
      // Drops padding or leftovers behind the document: "<a/>" followed by two zero units is cut
      // to four units. With no ">" at all the document becomes empty.
      units.resize(last == std::u16string::npos ? 0 : last + 1);
      // Added just when the text began directly with "<"; in the other two cases the text already
      // carries its own mark.
      if (unit == 0x003C) document.assign("\xFF\xFE", 2);
      document.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    } else if (first == '<' || first == 0xEF) {
      document = m_r.textAt(at, end);
      const std::size_t last = document.find_last_of('>');
      document.resize(last == std::string::npos ? 0 : last + 1);
    } else {
      // Neither text form was recognised, so the chunk is passed over without an error.
      return;
    }
    // The record's time and size are not passed on; the item gets its location and a name taken
    // from it.
    KVPlug::SoundItem identity(record.url(), SoundItemName(record));
    const Step step(m_filter, identity.url());
    parseDocument(kind, document, std::move(identity));
  }

  static std::string SoundItemName(const FileRecord& record) {
    return record.path.empty() ? std::string() : KVPlug::SoundItem::nameFromUrl(record.url());
  }

  void oldWave(RiffChunk& chunk) {
    // A wave chunk ends the current SoundFont import: a sample reference after it needs a new
    // "bimp" chunk first.
    m_soundFont.reset();
    RiffChunk info = nested(m_r, chunk.end());
    if (info.id() != "wfip") throw std::invalid_argument("Malformed 'wave' chunk");
    const FileRecord record = fileRecord(info.end());
    info.close();
    RiffChunk next = nested(m_r, chunk.end());
    const Step step(m_filter, record.url());
    if (next.id() == "RIFF") {
      // The parser reads the whole RIFF file, header included.
      const std::int64_t start = next.start();
      const std::int64_t length = next.end() - start;
      // Opening the chunk has already consumed its header, so the reader goes back to the start
      // and the window covers the header as well.
      m_r.seek(start, 0);
      KVLib::IO::SubInStream window(m_r.stream(), length);
      Reader sub(window);
      std::shared_ptr<KVPlug::Wave::Source> source =
          KVPlug::Wave::File::parse(sub, KVPlug::Wave::File::file_source_type());
      // The parser may stop anywhere inside the window; this puts the reader at the chunk's end
      // whatever it read.
      m_r.seek(next.end(), 0);
      auto wave = KVLib::makeRef<Wave>(record.url(), std::move(source), &m_loader.waveContext());
      wave->setFromState(true);
      m_bank.addWave(wave);
    } else if (next.id() == "path") {
      const std::string path = cText16(m_r, next.end());
      KVLib::Ref<Wave> wave = oldWaveFile(path, record.path.empty() ? KVPlug::SoundItem(URL::fromPath(KVLib::FS::Filename(path)))
                                                                    : KVPlug::SoundItem(record.url(), SoundItemName(record)));
      // A wave that was found takes the recorded location and name instead of those of the path it
      // was read from. A missing one already has them.
      if (wave.get() != Wave::none() && !wave->isMissing() && !record.path.empty())
        static_cast<KVPlug::SoundItem&>(*wave) = KVPlug::SoundItem(record.url(), SoundItemName(record));
    } else {
      throw std::invalid_argument("Bad RIFF chunk");
    }
    next.close();
  }

  // "winf" is read (and must be well formed) but not applied: the wave comes from its file.
  void waveInfo(RiffChunk& info) {
    const std::int64_t end = info.end();
    const auto need = [&](std::int64_t n) {
      if (end - m_r.position() < n) KVLib::IO::throwEof();
    };
    const bool v908 = m_load.version >= 908;
    // The fixed part is checked in one go: 1 + 20 + 2 + 4 = 27 bytes, or 95 from version 908 on,
    // with 4 and 64 more.
    need(1 + 4 * 5 + (v908 ? 4 : 0) + 2 + (v908 ? 64 : 0) + 4);
    m_r.read<std::int8_t>();
    for (int i = 0; i < 5; ++i) m_r.read<std::int32_t>();
    if (v908) m_r.read<float>();
    m_r.read<std::int8_t>();
    m_r.read<std::int8_t>();
    if (v908) m_r.seek(m_r.position() + 64, 0);
    const auto count = m_r.read<std::int32_t>();
    // A count of zero or below reads no records. A very large one allocates nothing and fails in
    // need once the chunk runs out.
    for (std::int32_t i = 0; i < count; ++i) {
      need(12);
      m_r.read<std::int32_t>();
      m_r.read<std::int32_t>();
      segmentMode(m_r.read<std::int32_t>());
      // The text's length varies; reading it moves to the next record.
      cText8(m_r, end);
    }
  }

  void waveReference(RiffChunk& chunk) {
    RiffChunk info = nested(m_r, chunk.end());
    if (info.id() != "winf") throw std::invalid_argument("Malformed wave info");
    waveInfo(info);
    info.close();
    RiffChunk data = nested(m_r, chunk.end());
    const KVLib::fourcc id = data.id();
    if (id == "bwav" || id == "bwvx") {
      // Needs a "bimp" chunk before it with no wave chunk in between.
      if (!m_soundFont) throw std::invalid_argument("No sound font import bank");
      // A sample of the imported SoundFont: by its index, else by its name.
      KVLib::URL::Parts parts;
      parts[KVLib::URL::Component::scheme] = "sf2";
      parts[KVLib::URL::Component::query] = "samples";
      std::string index, parameter;
      if (id == "bwvx") {
        index = std::to_string(value<std::int32_t>(data));
        parts[KVLib::URL::Component::fragment] = index;
      }
      // Read for both ids, but it names the sample just for "bwav"; "bwvx" has its index.
      const std::string name = cText8(m_r, data.end());
      if (id == "bwav") {
        parameter = "name=" + KVLib::URL::escape(name);
        parts[KVLib::URL::Component::parameters] = parameter;
      }
      StateChunk::loadWave(m_loader, KVLib::URL::fromPath(*m_soundFont).with(parts));
      data.close();
      return;
    }
    if (id != "path") throw std::invalid_argument("Malformed 'wref' data chunk");
    const std::string path = cText16(m_r, data.end());
    // The result is not needed here: a missing file has already been given its place in the bank.
    oldWaveFile(path, KVPlug::SoundItem(URL::fromPath(KVLib::FS::Filename(path))));
    data.close();
  }

  Reader& m_r;
  Bank& m_bank;
  StateLoad& m_load;
  Loader& m_loader;
  BankFilter& m_filter;
  // Set by "bimp" and cleared by the older wave chunk.
  std::optional<std::string> m_soundFont;
};

} // namespace

// Accepts 32 hex digits, or 36 characters that parse as a UUID, and returns them in lower case.
// Hyphens are kept, so the two forms of one id stay different texts. Anything else gives no value.
std::optional<std::string> instanceIdFromText(std::string_view text) {
  // The cast matters: isxdigit is undefined for a negative char, which bytes from the stream can
  // be.
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string t(text);
  if (t.size() == 32 && std::all_of(t.begin(), t.end(), hex)) {
  } else if (t.size() == 36) {
    try {
      KVLib::UUID::parse(t);
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

KVLib::Ref<Wave> StateChunk::loadWave(Loader& loader, const std::string& path) {
  LoadResult result = loader.loadPath(Bank::Item::Wave, path);
  // If the result is not a wave, std::get throws; the callers that handle a missing file catch
  // this like any other failed load.
  return std::move(std::get<5>(result));
}

KVLib::Ref<Wave> StateChunk::loadWave(Loader& loader, const KVLib::URL& url) {
  LoadResult result = loader.loadItem(Bank::Item::Wave, url);
  return std::move(std::get<5>(result));
}

void loadState(KVLib::IO::InStream& in, Bank& bank, StateLoad& load) {
  // Static, so the reference below stays valid when the caller gave no settings.
  static const SettingsBase defaults;
  const SettingsBase& settings = load.settings ? *load.settings : defaults;
  std::optional<URL> base;
  // The base names an entry inside the host's directory: "/songs" and "Synth" give "/songs/Synth".
  // With no directory it stays unset.
  if (!load.hostDirectory.empty())
    base = URL::fromPath(KVLib::FS::Filename::join(load.hostDirectory, load.productName));
  // Filter, loader and reader share one bank, which is how a document can refer by position to
  // items read before it. The filter is declared first because loader and reader use it and must
  // go before it.
  BankFilter filter(bank, load.progress);
  Loader::Options options{settings.ignoreWavefileLoopRepeats, nullptr, 1};
  WaveContext& context = load.waveContext ? *load.waveContext : defaultWaveContext();
  Loader loader(base, bank, load.places, context, std::move(options), filter,
                load.findMissing ? *load.findMissing : *FindMissing::findNothing);
  Reader r(in);
  StateReader(r, bank, load, loader, filter).read();
}

} // namespace OM
