/*
 * Holds waves, the sample buffers cut from them and the table of built-in waves. A Wave pairs an
 * editable description with a source that delivers samples; its context decides about streaming
 * and makes buffers. The wave remembers buffers by weak reference, so mappings asking for the same
 * range share one while somebody holds it. Replacing the source resets the description and forgets
 * these buffers. Built-in waves sit in one table, made at load, whose entry 0 is the none wave.
 */
#include <om/model/mapping.h>
#include <om/model/wave.h>
#include <om/model/wavemapper.h>

#include <kvplug/wave/file.h>
#include <kvplug/wave/formats/peaks.h>

#include <kvlib/vfs/item.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OM {

// --- contexts and buffers ---

void WaveContext::releaseBuffer(RangedWaveBuffer* buffer) noexcept { buffer->destroy(); }

// Widened to 64 bits so that doubling cannot overflow. With a threshold of 10000, a wave of 20000
// frames is not streamed and one of 20001 is.
bool WaveContext::shouldStream(const KVPlug::Wave::DataInfo& info) const {
  return std::uint64_t(info.frames) > 2 * std::uint64_t(streamThreshold());
}

// range.end is exclusive, so the frame count is the plain difference.
KVLib::Ref<RangedWaveBuffer> WaveContext::makeBuffer(const std::shared_ptr<KVPlug::Wave::Source>& source,
                                                     KVPlug::Wave::Range range) {
  KVPlug::Wave::Data data = source->read(range.start, range.end - range.start);
  return KVLib::makeRef<RangedWaveBuffer>(std::move(data), range, this);
}

WaveContext& defaultWaveContext() {
  // One reference held for the life of the module; made at load by the line below.
  static const KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  return *context;
}

namespace {
[[maybe_unused]] WaveContext& madeAtLoad = defaultWaveContext();
} // namespace

RangedWaveBuffer::RangedWaveBuffer(KVPlug::Wave::Data data, KVPlug::Wave::Range range, WaveContext* context)
    : KVPlug::Wave::Data(std::move(data)), KVPlug::Wave::Range(range), m_context(context) {}

RangedWaveBuffer::~RangedWaveBuffer() { m_context.reset(); }

// Hands the buffer back to its context, which may do something other than destroy it. The context
// is held weakly, so a buffer that outlives it destroys itself; the local reference keeps the
// context alive during the call.
void RangedWaveBuffer::dispose() noexcept {
  if (KVLib::Ref<WaveContext> context = m_context.lock()) {
    context->releaseBuffer(this);
    return;
  }
  destroy();
}

// --- waves ---

namespace {

// The stream decision is passed as a callback because the frame count is known only once the
// header has been parsed.
std::shared_ptr<KVPlug::Wave::Source> parsed(const KVLib::URL& url, WaveContext& context) {
  WaveContext* c = &context;
  return KVPlug::Wave::File::parse(url, KVPlug::Wave::File::file_source_type::stream(
                                            url, [c](const KVPlug::Wave::DataInfo& info) { return c->shouldStream(info); }));
}

} // namespace

Wave::Wave(const KVLib::URL& url, WaveContext& context) : Wave(url, parsed(url, context), &context) {}

namespace {
// Lets the constructor check the pointer inside its initialiser list, before anything reads
// through it.
const std::shared_ptr<KVPlug::Wave::Source>& present(const std::shared_ptr<KVPlug::Wave::Source>& source) {
  if (!source) throw std::invalid_argument("A wave needs a source");
  return source;
}
} // namespace

// The base reads the description from source before the pointer is moved into m_source; bases are
// initialised ahead of members.
Wave::Wave(const KVLib::URL& url, std::shared_ptr<KVPlug::Wave::Source> source, WaveContext* context)
    : KVPlug::SoundItem(url), KVPlug::Wave::Source(present(source)->info()), m_context(context),
      m_source(std::move(source)) {}

Wave::Wave(BuiltinType type, std::string name)
    : KVPlug::SoundItem(), KVPlug::Wave::Source(KVPlug::Wave::DataInfo{}), m_source(KVPlug::Wave::File::make_no_source()),
      m_builtin(type) {
  // Kind 0 is the none wave: it gets no URL and keeps the default channel count.
  if (type.kind != 0) {
    const std::string fragment = KVLib::URL::escape(name);
    KVLib::URL url(KVLib::URL::Parts{{KVLib::URL::Component::scheme, "builtin"},
                                     {KVLib::URL::Component::fragment, fragment}});
    // Split now: the table is read from several threads without a lock afterwards.
    url.parts();
    setUrl(url.text());
    info().channels = 1;
  }
  if (name.empty()) name = "<none>";
  setName(std::move(name));
  url().parts();
  // Comes after the setters, so the name and URL they set belong to the saved state.
  markSaved();
}

// The copy shares the source and the remembered buffers, while its description is separate and can
// be edited alone.
Wave::Wave(const Wave& other)
    : KVPlug::SoundItem(other), KVPlug::Wave::Source(other.info()), m_buffers(other.m_buffers), m_peaks(other.m_peaks),
      m_context(other.m_context), m_source(other.m_source), m_builtin(other.m_builtin),
      m_dataReplaced(other.m_dataReplaced), m_fromState(other.m_fromState), m_missing(other.m_missing),
      m_recorded(other.m_recorded) {}

// The exchange leaves the other wave with an empty buffer table. Its source is gone as well, so it
// can be assigned to or destroyed but not read.
Wave::Wave(Wave&& other) noexcept
    : KVPlug::SoundItem(std::move(other)), KVPlug::Wave::Source(other.info()),
      m_buffers(std::exchange(other.m_buffers, {})), m_peaks(std::move(other.m_peaks)), m_context(other.m_context),
      m_source(std::move(other.m_source)), m_builtin(other.m_builtin), m_dataReplaced(other.m_dataReplaced),
      m_fromState(other.m_fromState), m_missing(other.m_missing), m_recorded(std::move(other.m_recorded)) {}

Wave& Wave::operator=(const Wave& other) {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(other);
  info() = other.info();
  m_buffers = other.m_buffers;
  m_peaks = other.m_peaks;
  m_context = other.m_context;
  m_source = other.m_source;
  m_builtin = other.m_builtin;
  m_dataReplaced = other.m_dataReplaced;
  m_fromState = other.m_fromState;
  m_missing = other.m_missing;
  m_recorded = other.m_recorded;
  return *this;
}

Wave& Wave::operator=(Wave&& other) noexcept {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(std::move(other));
  info() = other.info();
  m_buffers = std::exchange(other.m_buffers, {});
  m_peaks = std::move(other.m_peaks);
  m_context = other.m_context;
  m_source = std::move(other.m_source);
  m_builtin = other.m_builtin;
  m_dataReplaced = other.m_dataReplaced;
  m_fromState = other.m_fromState;
  m_missing = other.m_missing;
  m_recorded = std::move(other.m_recorded);
  return *this;
}

Wave::~Wave() = default;

// The wave keeps its URL and has a source without data. m_missing makes buffer() return nothing
// and canReferenceFile() answer true.
KVLib::Ref<Wave> Wave::missingFile(const KVLib::URL& url) {
  auto wave = KVLib::makeRef<Wave>(url, KVPlug::Wave::File::make_no_source(), nullptr);
  wave->m_missing = true;
  return wave;
}

KVLib::Ref<Wave> Wave::create(const KVLib::URL& url, WaveContext& context) {
  // "<none>" is no URL our parser splits.
  if (url.text() == "<none>") return none();
  const std::string_view scheme = url.scheme();
  // A URL without a scheme goes on to builtin(), which throws for it.
  if (!scheme.empty() && scheme != "builtin") return KVLib::makeRef<Wave>(url, context);
  return builtin(url);
}

std::string_view Wave::modeName(std::size_t mode) {
  return KVPlug::enumName(mode, KVPlug::enum_names<Mapping::Mode>::names);
}

std::string Wave::urlText() const { return this == none() ? std::string("<none>") : url().text(); }

// Tells whether the URL alone is enough to find this wave's data again. Data that was replaced or
// came from a saved state has no matching file, so those flags are tested before the disk.
bool Wave::canReferenceFile() const {
  if (m_missing) return true;  // its location is all it has
  if (m_fromState || m_dataReplaced) return false;
  // The qualified call skips Wave's own override, which would test isFile() first.
  if (!KVPlug::SoundItem::compareWithFile()) return true;
  try {
    if (!url().exists()) return false;
    const KVLib::VFS::ItemRef item = KVLib::VFS::Item::forURL(url());
    return item && item->isFile();
  } catch (const std::exception&) {
    // An error while looking at the file counts as no file.
    return false;
  }
}

// Returns an empty reference for the none wave and for a missing file, so callers must test the
// result.
KVLib::Ref<RangedWaveBuffer> Wave::buffer(std::uint32_t first, std::uint32_t count) {
  if (this == none() || m_missing) return {};
  const std::uint64_t k = key(first, count);
  if (auto it = m_buffers.find(k); it != m_buffers.end()) {
    if (KVLib::Ref<RangedWaveBuffer> alive = it->second.lock()) return alive;
    // The last holder has let go, so the stale entry is dropped and the range is read again.
    m_buffers.erase(it);
  }
  WaveContext& context = m_context ? *m_context : defaultWaveContext();
  KVLib::Ref<RangedWaveBuffer> made = context.makeBuffer(m_source, KVPlug::Wave::Range(first, first + count));
  // Stored as a weak reference: the caller's reference is what keeps the buffer alive.
  m_buffers[k] = made.get();
  return made;
}

bool Wave::compareWithFile() const { return isFile() && KVPlug::SoundItem::compareWithFile(); }

// Compares the description with the one the mapper has on record for this wave, with the source's
// own passed in as the other candidate. Replaced data counts as a change even if the descriptions
// agree.
bool Wave::isModified() const {
  if (isBuiltinOrNone()) return false;
  if (KVLib::ModCounted::isModified() || m_dataReplaced) return true;
  const DataInfo* reference = WaveMapper::referenceInfo(this, &m_source->info());
  return !(info() == *reference);
}

// Buffers that nobody holds any more add nothing.
std::uint64_t Wave::memUsage() const {
  std::uint64_t bytes = KVPlug::SoundItem::memUsage() + sizeof(Wave);
  for (const auto& [k, weak] : m_buffers)
    if (KVLib::Ref<RangedWaveBuffer> alive = weak.lock()) bytes += 4ull * alive->frames();
  return bytes;
}

std::uint32_t Wave::streamThreshold() const {
  return m_context ? m_context->streamThreshold() : defaultWaveContext().streamThreshold();
}

// Measures the used part from start to end, not the whole file, so a long file with a short used
// part is not streamed.
bool Wave::isStreamable() const {
  return m_source->isStreamable() && std::uint32_t(info().end - info().start) > streamThreshold();
}

std::shared_ptr<KVPlug::Wave::Stream> Wave::stream() const { return m_source->stream(); }

void Wave::visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const {
  m_source->visit(visitor, start, frames, block);
}

KVPlug::Wave::Data Wave::load0(std::uint32_t start, std::uint32_t frames) const { return m_source->load0(start, frames); }

// Sources compare by address: two waves parsed separately from one file are unequal.
bool Wave::operator==(const Wave& other) const {
  return KVPlug::SoundItem::operator==(other) && m_source == other.m_source && info() == other.info();
}

// A null source throws before a field changes. Peaks and recorded data belong to the old samples
// and are dropped with them.
void Wave::replaceSource(std::shared_ptr<KVPlug::Wave::Source> source) {
  m_source = present(source);
  info() = m_source->info();
  m_peaks.reset();
  // Buffers held by mappings stay alive with them, but are no longer handed out.
  m_buffers.clear();
  m_missing = false;
  m_recorded.clear();
}

// Marks the wave as no longer matching its file, which isModified and canReferenceFile read. The
// flag is set last, so a rejected source leaves it as it was.
void Wave::replaceData(std::shared_ptr<KVPlug::Wave::Source> source) {
  replaceSource(std::move(source));
  m_dataReplaced = true;
}

// Same replacement, but the new source counts as the wave's proper data.
void Wave::setSource(std::shared_ptr<KVPlug::Wave::Source> source) {
  replaceSource(std::move(source));
  m_dataReplaced = false;
}

// Returns the index of a segment with this range, adding one if needed. Without a mode the first
// segment of that range fits whatever its mode; a new one then gets None. With two segments
// present, the added one is named "3" and has index 2.
std::size_t Wave::findOrAddSegment(const KVPlug::Wave::Range& range,
                                   std::optional<KVPlug::Wave::SegmentBase::Mode> mode) {
  std::vector<KVPlug::Wave::Segment>& segments = info().loops;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].range() == range && (!mode || segments[i].mode == *mode)) return i;
  const std::string name = std::to_string(segments.size() + 1);
  segments.emplace_back(name, range.start, range.end, mode.value_or(KVPlug::Wave::SegmentBase::Mode::None));
  return segments.size() - 1;
}

// --- the built-in table ---

namespace {

// The order is part of the contract: positions 1 to 13 are oscillators and 14 to 16 noises, and a
// URL may name a wave by its position.
constexpr std::array<std::string_view, 17> builtinNames = {
    "<none>",           "OSC:Sine",  "OSC:Triangle",           "OSC:Saw",
    "OSC:Integrated Saw", "OSC:Square", "OSC:Rect",            "OSC:Half Rectified Sine",
    "OSC:Full Rectified Sine", "OSC:Half Rectified Saw", "OSC:Triangle Pulse", "OSC:Trapezoid",
    "OSC:Ramp",         "OSC:Stairs", "Noise:White",           "Noise:Pink",
    "Noise:Blue"};

const std::vector<KVLib::Ref<Wave>>& table() {
  static const std::vector<KVLib::Ref<Wave>> waves = [] {
    std::vector<KVLib::Ref<Wave>> made;
    made.reserve(builtinNames.size());
    for (std::size_t i = 0; i < builtinNames.size(); ++i) {
      Wave::BuiltinType type;
      // Position 15, "Noise:Pink", becomes kind 2 with index 1; position 3, "OSC:Saw", becomes
      // kind 1 with index 2. builtinPosition() does the reverse, so the 1 and 14 must agree in
      // both.
      if (i >= 14) type = {2, std::uint8_t(i - 14)};
      else if (i >= 1) type = {1, std::uint8_t(i - 1)};
      made.push_back(KVLib::makeRef<Wave>(type, std::string(i == 0 ? "" : builtinNames[i])));
    }
    return made;
  }();
  return waves;
}

// The standard whole-prefix conversion to unsigned long: blanks, a sign, digits, anything after.
unsigned long toUnsigned(std::string_view text) {
  const std::string s(text);
  return std::stoul(s);
}

} // namespace

Wave* Wave::none() { return table()[0].get(); }

namespace {
// Made at load, so that the audio thread never builds it on first use.
[[maybe_unused]] const Wave* const tableMadeAtLoad = Wave::none();
} // namespace

// Throws std::out_of_range for a position past the table.
Wave* Wave::builtinAt(std::size_t i) { return table().at(i).get(); }

// Looks the unescaped fragment up by name first and then reads the raw one as a position, so "15"
// finds "Noise:Pink". Text without a leading number throws from stoul; "-1" wraps to a huge value
// and throws from the table's at().
KVLib::Ref<Wave> Wave::builtin(const KVLib::URL& url) {
  if (url.text() == "<none>") return none();
  if (url.scheme() != "builtin") throw std::invalid_argument("No such built-in wave: " + url.text());
  const std::string_view raw = url.fragment();
  const std::string name = KVLib::URL::unescape(raw);
  for (const KVLib::Ref<Wave>& w : table())
    if (w->name() == name) return w;
  return builtinAt(toUnsigned(raw));
}

std::size_t Wave::builtinPosition() const noexcept {
  switch (m_builtin.kind) {
  case 1: return std::size_t(m_builtin.index) + 1;
  case 2: return std::size_t(m_builtin.index) + 14;
  default: return 0;
  }
}

} // namespace OM
