// Choosing a subset of names in a modal dialog (the chosen ones on the right, the rest on the
// left, moved across by the pick list's buttons), and tagging library entries with categories
// through it: the library tab tags its rows, the file panel its browsed items. UI thread only.
#pragma once

#include <om/library/library.h>
#include <om/ui/core/editor.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace KVUi {
class Frame;
}

namespace OM::Ui {

// Sorts both lists (byte-wise) and offers all names but the chosen ones beside the chosen; with
// `propagate`, a "Propagate to samples" check box writes it as it toggles. The chosen names on
// "Ok" (in the dialog's order), none on "Cancel".
std::optional<std::vector<std::string>> runPickerDialog(KVUi::Frame* parent, const std::string& heading,
                                                        std::vector<std::string>& chosen, std::vector<std::string>& all,
                                                        bool* propagate);

// Tags the entries with the categories chosen in the picker and untags the ones taken away, as
// one undo step; propagation to the samples of programs and matrices is offered (on at first)
// when an entry is not a sample. Cancel changes nothing.
template <typename T>
void tagItems(Editor& editor, Library& library, Library::PresetOperations<T>& operations, KVUi::Frame* parent,
              const std::vector<T>& entries) {
  if (entries.empty()) return;
  std::vector<std::string> all = library.categoryNames();
  std::vector<std::string> current = operations.categories(entries);
  const std::vector<int> kinds = operations.kinds(entries);
  const bool offer = std::any_of(kinds.begin(), kinds.end(), [](int k) { return k != Library::sampleKind; });
  bool propagate = offer;
  std::optional<std::vector<std::string>> chosen =
      runPickerDialog(parent, "Tag/Untag items", current, all, offer ? &propagate : nullptr);
  if (!chosen) return;
  std::sort(chosen->begin(), chosen->end());
  std::vector<std::string> remove, add;
  std::set_difference(current.begin(), current.end(), chosen->begin(), chosen->end(), std::back_inserter(remove));
  std::set_difference(chosen->begin(), chosen->end(), current.begin(), current.end(), std::back_inserter(add));
  Library::UndoState scope(library, editor.undoQueue());
  operations.tagCategories(entries, add, remove, offer && propagate);
}

} // namespace OM::Ui
