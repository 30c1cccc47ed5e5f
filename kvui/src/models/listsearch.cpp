/*
 * Selects list rows by typing: key presses collect in a prefix, and the first row whose text
 * starts with it, searching from the lead row and wrapping round, replaces the selection. The
 * prefix is emptied by a timer or by the reset callback handed to the listen function, which for a
 * ListModel runs on structure changes.
 */
#include <kvui/models/listsearch.h>

#include <kvlib/text/utf.h>

#include <cctype>

namespace KVUi {

class ListModelSearch::Impl {
public:
  Impl(ListSelectionModel& selection, TextOfRow text, RowCount rows)
      : selection(selection), text(std::move(text)), rows(std::move(rows)), timer([this] { reset(); }, 1000) {}

  void reset() {
    prefix.clear();
    // Stopping here makes the repeating timer fire once per burst.
    timer.stop();
  }

  ListSelectionModel& selection;
  TextOfRow text;
  RowCount rows;
  Timer timer;
  std::string prefix;
  Event::Registration registration;  // last, so removed first
};

ListModelSearch::ListModelSearch(ListSelectionModel& selection, TextOfRow text, RowCount rows, Listen listen)
    : m_impl(std::make_unique<Impl>(selection, std::move(text), std::move(rows))) {
  Impl* impl = m_impl.get();
  // Captures the heap-held Impl, whose address survives a move of the ListModelSearch.
  m_impl->registration = listen([impl] { impl->reset(); });
}

// The model and the selection are held by reference and must outlive the search.
ListModelSearch::ListModelSearch(ListSelectionModel& selection, ListModel& model)
    : ListModelSearch(
          selection, [&model](std::uint64_t row) { return model.valueAt(row).toString(); },
          [&model] { return model.size(); },
          [&model](std::function<void()> reset) {
            return model.addListener(ListStructureTag, [reset = std::move(reset)](const ListModelEvent&) { reset(); });
          }) {}

ListModelSearch::ListModelSearch(ListModelSearch&&) noexcept = default;
ListModelSearch& ListModelSearch::operator=(ListModelSearch&&) noexcept = default;
ListModelSearch::~ListModelSearch() = default;

const std::string& ListModelSearch::prefix() const { return m_impl->prefix; }

namespace {

// Compares byte by byte; the casts matter because tolower() is undefined for negative char values
// other than EOF.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

} // namespace

void ListModelSearch::handleKey(std::uint64_t tag, char32_t character, std::uint16_t modifiers) {
  Impl& s = *m_impl;
  // Any modifier bit other than 0x40 makes the key ignored.
  if (tag != Event::tag("KEY DOWN") || (modifiers & ~std::uint16_t(0x40)) != 0) return;
  if (character != 0) KVLib::appendUtf8(s.prefix, &character, &character + 1);
  s.timer.start();  // a running timer keeps running: the burst ends a second after its first key
  if (s.prefix.empty()) return;
  std::uint64_t lead = s.selection.lead();
  if (lead == NoRow) return;
  std::uint64_t n = s.rows();
  if (n == 0) return;
  // Starting at the lead itself lets a growing prefix keep its match. With rows Ada, Bea, Bob and
  // lead 0, "b" selects row 1, then "bo" fails there and selects row 2. A lead beyond the end
  // starts at row 0.
  std::uint64_t i = lead < n ? lead : 0;
  const std::uint64_t startRow = i;
  do {
    if (startsWithIgnoringCase(s.text(i), s.prefix)) {
      s.selection.select(i, ListSelectionModel::Replace);
      return;
    }
    i = (i + 1) % n;
  } while (i != startRow);
}

} // namespace KVUi
