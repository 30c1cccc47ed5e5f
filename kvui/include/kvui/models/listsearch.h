// ListModelSearch: type-ahead for lists and tables. Registered as a key listener of the
// component, it gathers the typed characters and moves the selection to the first row, from the
// lead on and wrapping, whose text starts with them (ignoring ASCII case). What was typed is
// forgotten one second after the first key of a burst, and whenever the rows are rebuilt.
#pragma once

#include <kvui/loop/timer.h>
#include <kvui/models/listmodel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace KVUi {

class ListModelSearch {
public:
  using TextOfRow = std::function<std::string(std::uint64_t)>;
  using RowCount = std::function<std::uint64_t()>;
  // Registers reset on the rows' structure event; the registration lives as long as the search.
  using Listen = std::function<Event::Registration(std::function<void()> reset)>;

  class Impl;

  ListModelSearch(ListSelectionModel& selection, TextOfRow text, RowCount rows, Listen listen);
  // A list: the rows' text forms, reset on 'LISTSTRC'.
  ListModelSearch(ListSelectionModel& selection, ListModel& model);
  // A table by one column: the cells' text forms, reset on 'TABLSTRC'. The table model answers
  // valueAt(column, row), rowCount() and addListener(f) with events carrying a tag.
  template <class TableModel>
  ListModelSearch(ListSelectionModel& selection, TableModel& model, std::size_t column)
      : ListModelSearch(
            selection, [&model, column](std::uint64_t row) { return model.valueAt(column, row).toString(); },
            [&model] { return std::uint64_t(model.rowCount()); },
            [&model](std::function<void()> reset) {
              return Event::Registration(model.addListener([reset = std::move(reset)](const auto& e) {
                if (e.tag == Event::tag("TABLSTRC")) reset();
              }));
            }) {}

  ListModelSearch(ListModelSearch&&) noexcept;
  ListModelSearch& operator=(ListModelSearch&&) noexcept;
  ~ListModelSearch();

  // The key handler: 'KEY DOWN' with no modifier but Shift (0x40) appends the character and
  // searches; anything else is ignored.
  void handleKey(std::uint64_t tag, char32_t character, std::uint16_t modifiers);
  template <class KeyEvent> void operator()(const KeyEvent& e) {
    handleKey(e.tag, char32_t(e.character), std::uint16_t(e.modifiers));
  }

  // What was typed so far.
  const std::string& prefix() const;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
