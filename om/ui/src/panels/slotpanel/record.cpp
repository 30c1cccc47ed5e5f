/*
 * Stores a slot's selections and the toggler's remembered panels as tagged chunks, and applies
 * them again. saveState writes one chunk per kind; restoreState picks the reader by the chunk's
 * id, so their order in the record is free and a chunk with another id is just closed. Restoring
 * goes through the selections' notifying calls, so the views follow.
 */
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>

namespace OM::Ui {

namespace {

// Indices are written as 64 bits whatever the width of size_t. An empty selection gives a chunk
// without entries, and reading that leaves the current selection alone.
template <class S> void writeIndices(KVLib::IO::Writer& w, const char* id, const S& selection) {
  KVLib::IO::ChunkWriter chunk(w, id);
  for (std::size_t i : selection.indices()) w.write(std::uint64_t(i));
}

// Each index of the chunk selects, the first one clearing what was selected; listeners hear of
// every change.
template <class S> void readIndices(KVLib::IO::RiffChunk& chunk, S& selection) {
  bool first = true;
  while (chunk.hasMore()) {
    const auto i = chunk.reader().read<std::uint64_t>();
    // An index that size_t cannot hold, or that equals SIZE_MAX, becomes none instead of being cut
    // to some other valid index.
    selection.selectAndNotify(i > std::uint64_t(SIZE_MAX - 1) ? S::none : std::size_t(i), std::exchange(first, false));
  }
}

} // namespace

SlotSelectionRecord::SlotSelectionRecord(SlotEditor& editor, std::shared_ptr<SlotPanel::Toggler> toggler)
    : Spacer(1, 0), m_editor(editor), m_toggler(std::move(toggler)) {
  setFlag(NoBackground, true);
}

std::optional<std::vector<std::uint8_t>> SlotSelectionRecord::saveState() {
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer w(out);
    {
      KVLib::IO::ChunkWriter chunk(w, "PSEL");
      if (!m_editor.programs().empty()) w.write(std::uint64_t(m_editor.programs().first()));
    }
    writeIndices(w, "GSEL", m_editor.groups());
    writeIndices(w, "RSEL", m_editor.regions());
    writeIndices(w, "MSEL", m_editor.matrices());
    {
      KVLib::IO::ChunkWriter chunk(w, "CSEL");
      for (const CellSelection::Cell& c : m_editor.cells().cells()) {
        w.write(c.x);
        w.write(c.y);
      }
    }
    writeIndices(w, "WSEL", m_editor.waves());
    writeIndices(w, "LSEL", m_editor.loops());
    // This chunk lives to the end of the block and is destroyed before the writer declared above
    // it; the bytes are released after both.
    KVLib::IO::ChunkWriter chunk(w, "TOGG");
    if (m_toggler)
      for (const auto& [id, open] : m_toggler->remembered()) {
        w.write(std::uint32_t(id));
        w.write(std::uint8_t(open ? 1 : 0));
      }
  }
  return out.release();
}

void SlotSelectionRecord::restoreState(const std::vector<std::uint8_t>& state) {
  KVLib::IO::ByteInStream in(state.data(), std::int64_t(state.size()));
  KVLib::IO::Reader r(in);
  while (in.position() < std::int64_t(state.size())) {
    KVLib::IO::RiffChunk chunk(r, 2);
    const KVLib::fourcc id = chunk.id();
    if (id == KVLib::fourcc("PSEL")) {
      while (chunk.hasMore()) {
        const auto i = r.read<std::uint64_t>();
        const auto* list = m_editor.programs().list();
        // The bank may hold fewer programs than when the state was saved: with four in the list, a
        // stored 4 selects none.
        m_editor.programs().selectAndNotify(!list || i >= list->size() ? SlotEditor::Programs::none : std::size_t(i), true);
      }
    } else if (id == KVLib::fourcc("GSEL")) {
      readIndices(chunk, m_editor.groups());
    } else if (id == KVLib::fourcc("RSEL")) {
      readIndices(chunk, m_editor.regions());
    } else if (id == KVLib::fourcc("LSEL")) {
      readIndices(chunk, m_editor.loops());
    } else if (id == KVLib::fourcc("MSEL")) {
      readIndices(chunk, m_editor.matrices());
    } else if (id == KVLib::fourcc("WSEL")) {
      readIndices(chunk, m_editor.waves());
    } else if (id == KVLib::fourcc("CSEL")) {
      bool first = true;
      while (chunk.hasMore()) {
        CellSelection::Cell c;
        c.x = r.read<std::uint8_t>();
        c.y = r.read<std::uint8_t>();
        m_editor.cells().selectAndNotify(c, std::exchange(first, false));
      }
    } else if (id == KVLib::fourcc("TOGG")) {
      while (chunk.hasMore()) {
        const auto fb = r.read<std::uint32_t>();
        const auto open = r.read<std::uint8_t>();
        // Both values are read even without a toggler, so that the loop moves on through the
        // chunk.
        if (m_toggler) m_toggler->restore(int(fb), open != 0);
      }
    }
    chunk.close();
  }
}

} // namespace OM::Ui
