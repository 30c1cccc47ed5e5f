// The flavours in which the editor's model objects travel between its lists, by drag and drop
// and through the clipboard: lists of live objects, readable only by this process and this
// loaded module (another instance of the plug-in in the same host reads them; another build or
// another program reads nothing). A payload names objects by tokens of weak references, so an
// object that died after the copy is left out of the paste instead of being reached.
//
// Matrix cells travel as the matrix and the cell's column and row, resolved when unpacked: row and
// column commands reallocate the cells, so a cell's address would not stay valid. UI thread only.
#pragma once

#include <om/ui/undo/copyitems.h>

#include <kvui/transfer/referencelist.h>
#include <kvui/transfer/transferable.h>

#include <om/model/group.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <any>
#include <string>
#include <vector>

namespace OM::Ui {

// One list flavour per object type; its data is a std::vector<KVLib::Ref<T>> both ways.
template <class T> class SelectionListFlavour : public KVUi::ReferenceListFlavour<T> {
public:
  explicit SelectionListFlavour(std::string name) : KVUi::ReferenceListFlavour<T>(std::move(name)) {
    KVUi::DataFlavour::keepInProcess(*this);
  }
};

// A cell of a matrix that the transfer keeps alive.
struct CellRef {
  KVLib::Ref<WaveMatrix> matrix;
  CellPoint at;
  // std::out_of_range when the matrix no longer has the cell.
  Mapping& mapping() const { return resolve(CellAt{matrix.get(), at}); }
};

// "application-x/ombrix-matrix-cell": a std::vector<CellRef>. The payload is the head of the list
// flavours, then per cell the matrix token (u64), x and y (u8 each). Unpacking leaves out a cell
// whose matrix died or no longer reaches it.
class CellListFlavour : public KVUi::DataFlavour {
public:
  using Value = std::vector<CellRef>;
  explicit CellListFlavour(std::string name);
  // std::invalid_argument "Could not pack value" for anything but a Value.
  Bytes pack(const std::any& value) const override;
  std::any unpack(const std::uint8_t* first, const std::uint8_t* last) const override;
};

// "application-x/ombrix-wave", "-matrix", "-matrix-cell", "-program-slot", "-group", "-region",
// "-sound-parameters"; one object each per module, made on first use or at load.
const SelectionListFlavour<Wave>& waveFlavour();
const SelectionListFlavour<WaveMatrix>& matrixFlavour();
const CellListFlavour& cellFlavour();
const SelectionListFlavour<ProgramSlot>& slotFlavour();
const SelectionListFlavour<Group>& groupFlavour();
const SelectionListFlavour<Region>& regionFlavour();
const SelectionListFlavour<SoundParams>& soundParamsFlavour();

// The flavour's list from the transferable; std::bad_any_cast when its data has another type.
// The transferable's and the flavour's exceptions pass on.
template <class T>
std::vector<KVLib::Ref<T>> takeList(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable) {
  std::any data = transferable.data(flavour);
  return std::any_cast<std::vector<KVLib::Ref<T>>>(std::move(data));
}
std::vector<KVLib::Ref<Region>> takeRegionList(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable);
std::vector<KVLib::Ref<Wave>> takeWaveList(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable);
std::vector<KVLib::Ref<WaveMatrix>> takeMatrixList(const KVUi::DataFlavour& flavour,
                                                   const KVUi::Transferable& transferable);

// Whether the transferable offers the flavour and its data can be read here: a foreign payload
// (std::invalid_argument while reading) answers false; other failures pass on.
bool hasReadableFlavour(const KVUi::DataFlavour& flavour, const KVUi::Transferable& transferable);

} // namespace OM::Ui
