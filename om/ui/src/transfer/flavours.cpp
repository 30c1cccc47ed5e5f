/*
 * Defines the data formats in which waves, matrices, matrix cells, program slots, groups, regions
 * and sound parameters are copied and dragged. Each format is one object behind an accessor, so
 * all callers share the same instance. CellListFlavour has its own byte layout here, because a
 * cell is a matrix reference plus a position. The take functions read typed lists back out of a
 * transferable, and hasReadableFlavour tells beforehand whether that data can be had.
 */
#include <om/ui/transfer/flavours.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <stdexcept>

namespace OM::Ui {

// The bytes hold reference tokens, which mean nothing in another process, so the format is kept
// inside this one.
CellListFlavour::CellListFlavour(std::string name) : KVUi::DataFlavour(std::move(name)) { keepInProcess(*this); }

KVUi::DataFlavour::Bytes CellListFlavour::pack(const std::any& value) const {
  // The pointer form of any_cast gives null for an empty or differently typed value instead of
  // throwing.
  const Value* cells = std::any_cast<Value>(&value);
  if (!cells) throw std::invalid_argument("Could not pack value");
  KVLib::IO::ByteStream bytes;
  KVLib::IO::Writer w(bytes);
  KVUi::detail::writeLocalHead(w, this, cells->size());
  for (const CellRef& c : *cells) {
    // Token, column, row: unpack reads the fields in this order, so both methods have to change
    // together.
    w.write(KVUi::detail::referenceToken(c.matrix));
    w.write(c.at.x);
    w.write(c.at.y);
  }
  return bytes.release();
}

std::any CellListFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  KVLib::IO::ByteInStream in(first, last - first);
  KVLib::IO::Reader r(in);
  // The 10 is the size of one cell record as read below, 8 bytes of token and one each for column
  // and row; three cells take 30 bytes after the head.
  const std::uint64_t count = KVUi::detail::readLocalHead(r, this, std::size_t(last - first), 10);
  Value out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    KVLib::Ref<WaveMatrix> matrix = KVUi::detail::referenceOf<WaveMatrix>(r.read<std::uint64_t>());
    CellPoint at;
    at.x = r.read<std::uint8_t>();
    at.y = r.read<std::uint8_t>();
    // A column or row deleted since the copy takes its cells with it.
    if (!matrix || at.x >= matrix->columns() || at.y >= matrix->rows()) continue;
    out.push_back({std::move(matrix), at});
  }
  return out;
}

namespace {
// Made when the module loads, so that a paste or drop finds the formats before anything was copied.
[[maybe_unused]] const bool registered = [] {
  // The accessors are defined further down, but each builds its object on the first call, so the
  // order in the file does not matter.
  waveFlavour();
  matrixFlavour();
  cellFlavour();
  slotFlavour();
  groupFlavour();
  regionFlavour();
  soundParamsFlavour();
  return true;
}();
} // namespace

const SelectionListFlavour<Wave>& waveFlavour() {
  static const SelectionListFlavour<Wave> f("application-x/ombrix-wave");
  return f;
}
const SelectionListFlavour<WaveMatrix>& matrixFlavour() {
  static const SelectionListFlavour<WaveMatrix> f("application-x/ombrix-matrix");
  return f;
}
const CellListFlavour& cellFlavour() {
  static const CellListFlavour f("application-x/ombrix-matrix-cell");
  return f;
}
const SelectionListFlavour<ProgramSlot>& slotFlavour() {
  static const SelectionListFlavour<ProgramSlot> f("application-x/ombrix-program-slot");
  return f;
}
const SelectionListFlavour<Group>& groupFlavour() {
  static const SelectionListFlavour<Group> f("application-x/ombrix-group");
  return f;
}
const SelectionListFlavour<Region>& regionFlavour() {
  static const SelectionListFlavour<Region> f("application-x/ombrix-region");
  return f;
}
const SelectionListFlavour<SoundParams>& soundParamsFlavour() {
  static const SelectionListFlavour<SoundParams> f("application-x/ombrix-sound-parameters");
  return f;
}

// The flavour must be one whose list holds regions, since the element type is fixed here and not
// taken from the flavour.
std::vector<KVLib::Ref<Region>> takeRegionList(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable) {
  return takeList<Region>(flavour, transferable);
}
std::vector<KVLib::Ref<Wave>> takeWaveList(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable) {
  return takeList<Wave>(flavour, transferable);
}
std::vector<KVLib::Ref<WaveMatrix>> takeMatrixList(const KVUi::DataFlavour& flavour,
                                                   const KVUi::Transferable& transferable) {
  return takeList<WaveMatrix>(flavour, transferable);
}

// Fetches the data and throws it away, because a format can be announced and still be unreadable.
// Only invalid_argument counts as unreadable; other exceptions pass through.
bool hasReadableFlavour(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable) {
  if (!transferable.isDataFlavourSupported(flavour)) return false;
  try {
    (void)transferable.data(flavour);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

} // namespace OM::Ui
