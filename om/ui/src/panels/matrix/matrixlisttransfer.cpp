/*
 * Lets matrices be dragged, copied, cut and pasted, within the list or from another one. create()
 * packs the selected matrices, dropAction() chooses between move, copy and refusal, and import()
 * asks it again before changing the bank. A move inside the list is completed by import(), while
 * the rows of a cut are removed by exportDone(). Both change the bank inside an Edit and update
 * the selection after it has closed.
 */
#include <om/ui/panels/matrix/matrixlisttransfer.h>
#include <om/ui/commands/erase.h>

#include <om/ui/core/selection.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/transfer/savedfiles.h>

#include <om/model/bank.h>

#include <kvui/components/frame.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>

namespace OM::Ui {

using Matrices = std::vector<KVLib::Ref<WaveMatrix>>;

MatrixListTransferHandler::MatrixListTransferHandler(SlotEditor& editor) : m_editor(editor) {}

Matrices MatrixListTransferHandler::selected() const {
  Matrices out;
  const auto* list = m_editor.matrices().list();
  if (!list) return out;
  for (std::size_t i : m_editor.matrices().indices())
    if (i < list->size()) out.push_back((*list)[i]);
  return out;
}

std::unique_ptr<KVUi::Transferable> MatrixListTransferHandler::create(KVUi::Component&) {
  Matrices matrices = selected();
  if (matrices.empty()) return nullptr;
  // The files are gathered first because the next statement moves the matrices away.
  std::vector<std::string> files = savedFiles(matrices);
  return withFiles(std::make_unique<KVUi::SimpleSelection<Matrices>>(matrixFlavour(), std::move(matrices)),
                   std::move(files));
}

bool MatrixListTransferHandler::altHeld(const KVUi::TransferSupport& support) const {
  // A modifiers member that is set takes precedence over the frame's keys; with neither, Alt
  // counts as up.
  if (modifiers) return modifiers->isAlt();
  KVUi::Frame* f = support.component ? support.component->frame() : nullptr;
  return f && f->modifiers().isAlt();
}

KVUi::Transfer MatrixListTransferHandler::dropAction(KVUi::TransferSupport& support) {
  using KVUi::Transfer;
  if (!support.transferable || !support.transferable->isDataFlavourSupported(matrixFlavour())) return Transfer::None;
  // A paste always copies: moving would list the same matrix twice.
  if (support.kind == 0 && KVUi::allows(support.sourceActions, Transfer::Move)) {
    const Matrices offered = takeMatrixList(matrixFlavour(), *support.transferable);
    const Matrices& list = m_editor.bank().waveMatrices;
    // The first offered matrix found in this bank decides. In a list A, B, C, dragging B onto row
    // 1 would change nothing and is refused, while dragging it onto row 0 is a move.
    for (std::size_t k = 0; k < offered.size(); ++k) {
      const auto own = std::find(list.begin(), list.end(), offered[k]);
      if (own == list.end()) continue;
      const std::size_t at = insertIndex(support, true);
      if (k == 0 && at == std::size_t(own - list.begin())) return Transfer::None;
      if (at != noIndex) return Transfer::Move;
      break;
    }
  }
  if (support.kind == 0 && altHeld(support)) return Transfer::Move;
  return Transfer::Copy;
}

KVUi::Transfer MatrixListTransferHandler::canImport(KVUi::TransferSupport& support) { return dropAction(support); }

KVUi::Transfer MatrixListTransferHandler::import(KVUi::TransferSupport& support) {
  const KVUi::Transfer action = canImport(support);
  if (action == KVUi::Transfer::None) return action;
  const std::size_t target = insertIndex(support, true);
  if (target == noIndex) return KVUi::Transfer::None;
  auto& bankList = m_editor.editedBank().waveMatrices;
  {
    Editor::Edit edit(m_editor, State::MatrixList);
    const Matrices offered = takeMatrixList(matrixFlavour(), *support.transferable);
    // The work is done on a copy, so the bank's list changes in a single assignment inside
    // store().
    Matrices list = bankList;
    const bool own = std::any_of(offered.begin(), offered.end(), [&](const KVLib::Ref<WaveMatrix>& m) {
      return std::find(list.begin(), list.end(), m) != list.end();
    });
    Matrices inserted;
    // Only a move within this bank inserts the same objects again. Everything else goes through
    // importMatrix(), so an Alt drag of matrices from elsewhere still imports them.
    if (action == KVUi::Transfer::Move && own) inserted = offered;
    else
      for (const auto& m : offered) inserted.push_back(importMatrix(m_editor, m.get()));
    // The target may lie past the end, where insert() would be undefined, so it is limited to
    // appending.
    const std::size_t at = std::min(target, list.size());
    list.insert(list.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    if (support.kind == 0 && action == KVUi::Transfer::Move && own) {
      // The moved matrices' old rows go, on both sides of the inserted block.
      Matrices kept;
      // Moving A to row 2 of A, B, C, D first gives A, B, A, C, D. The A at 0 lies outside the
      // block at 2 and is dropped, which leaves B, A, C, D.
      for (std::size_t i = 0; i < list.size(); ++i) {
        const bool block = i >= at && i < at + inserted.size();
        if (!block && std::find(inserted.begin(), inserted.end(), list[i]) != inserted.end()) continue;
        kept.push_back(list[i]);
      }
      list = std::move(kept);
    }
    m_editor.store([&] { bankList = std::move(list); });
  }
  // The drop row itself is selected (after a move down it holds what followed the block).
  if (!bankList.empty()) m_editor.matrices().setListAndSelectIndex(&bankList, std::min(target, bankList.size() - 1));
  else m_editor.matrices().setListAndNotify(&bankList);
  return action;
}

void MatrixListTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  // Only a cut removes here; a dragged move is finished by the import.
  if (support.kind == 1 && KVUi::allows(support.sourceActions, KVUi::Transfer::Move) && support.transferable &&
      support.transferable->isDataFlavourSupported(matrixFlavour())) {
    const Matrices carried = takeMatrixList(matrixFlavour(), *support.transferable);
    auto& list = m_editor.editedBank().waveMatrices;
    {
      Editor::Edit edit(m_editor, State::MatrixList);
      // Rows are matched against the matrices carried, not against the current selection, so a
      // selection changed since the cut does not alter what is removed.
      Erase::keepOnly(m_editor, list, [&](const KVLib::Ref<WaveMatrix>& m) {
        return std::find(carried.begin(), carried.end(), m) == carried.end();
      });
    }
    m_editor.matrices().setListAndNotify(&list);
  }
  TableTransferHandler::exportDone(support, action);
}

} // namespace OM::Ui
