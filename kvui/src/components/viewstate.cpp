// The view state of a component tree: RIFF-style chunks, ids big-endian, sizes little-endian.
#include <kvui/components/component.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>

#include <ios>
#include <optional>
#include <system_error>

namespace KVUi {

namespace {
using namespace KVLib::IO;
using KVLib::fourcc;

const fourcc dataId("DATA");

void writeChunks(Component& c, Writer& w) {
  if ((c.flags() & Component::SavesViewState) && c.id() != 0) {
    ChunkWriter mine(w, fourcc(std::uint32_t(c.id())));
    {
      ChunkWriter data(w, dataId);
      if (auto bytes = c.saveState(); bytes && !bytes->empty()) w.write(bytes->data(), bytes->size());
      data.close();
    }
    for (auto& k : Component::Children(c.children())) writeChunks(*k, w);
    mine.close();
  } else {
    for (auto& k : Component::Children(c.children())) writeChunks(*k, w);
  }
}

[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

// One level of chunks: the current chunk, and where the enclosing extent ends. A chunk consumed by
// a component is followed by the next one, read at once; the generation tells the two apart.
struct Level {
  Reader& r;
  std::int64_t end;
  std::optional<RiffChunk> cur;
  unsigned generation = 0;
  std::int64_t left() const { return end - r.position(); }
  void close() {
    if (cur) {
      cur->close();
      cur.reset();
    }
  }
};

bool readChunk(Component& c, Level& level);

// Offers the chunks of one extent to the children, in order, until the extent is used up.
void readLevel(const std::vector<Component*>& kids, Level& level) {
  while (level.left() >= 4) {
    if (!level.cur) level.cur.emplace(level.r);
    unsigned offered = level.generation;
    bool ended = false;
    for (Component* k : kids)
      if (readChunk(*k, level)) {
        ended = true;
        break;
      }
    if (level.cur && level.generation == offered) level.close();
    if (ended) break;
  }
  level.close();
}

bool readChunk(Component& c, Level& level) {
  if (!level.cur) return false;
  if (!((c.flags() & Component::SavesViewState) && c.id() != 0 && level.cur->id().value == std::uint32_t(c.id()))) {
    for (auto& k : Component::Children(c.children()))
      if (readChunk(*k, level)) return true;
    return false;
  }
  RiffChunk& mine = *level.cur;
  Reader& r = level.r;
  {
    RiffChunk data(r);
    // A claimed size is checked against what is there; it never sizes the buffer.
    std::uint64_t want = std::uint64_t(data.end() - r.position());
    if (std::int64_t(want) > r.remaining()) eof();
    std::string payload = r.readString(std::size_t(want));
    if (payload.size() != want) eof();
    data.close();
    if (!payload.empty()) c.restoreState(std::vector<std::uint8_t>(payload.begin(), payload.end()));
  }
  Level nested{r, mine.end(), std::nullopt};
  // Held: a restoreState may change the tree.
  Component::Children keep(c.children());
  std::vector<Component*> kids;
  for (auto& k : keep) kids.push_back(k.get());
  readLevel(kids, nested);
  level.close();
  if (level.left() < 8) return true;
  level.cur.emplace(r);
  ++level.generation;
  return false;
}
} // namespace

std::vector<std::uint8_t> Component::saveTreeState() {
  ByteStream out;
  Writer w(out, LittleEndian);
  writeChunks(*this, w);
  return out.release();
}

void Component::restoreTreeState(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8) return;
  ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  Reader r(in, LittleEndian);
  Level top{r, std::int64_t(bytes.size()), std::nullopt};
  readLevel({this}, top);
}

} // namespace KVUi
