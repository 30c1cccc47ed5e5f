// A list's table in a scroll pane, with the model the table shows. A list builds both before the
// pane (the pane's view is the table) and hands them over as Parts. UI thread only.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>

#include <memory>
#include <utility>

namespace OM::Ui::Tables {

template <class M> class ListPane : public KVUi::ScrollPane {
public:
  KVUi::Table& table() const noexcept { return *m_table; }
  const std::shared_ptr<M>& model() const noexcept { return m_model; }

protected:
  struct Parts {
    std::shared_ptr<M> model;
    KVLib::Ref<KVUi::Table> table;
  };
  explicit ListPane(Parts parts)
      : KVUi::ScrollPane(parts.table, 2), m_model(std::move(parts.model)), m_table(std::move(parts.table)) {}

private:
  std::shared_ptr<M> m_model;
  KVLib::Ref<KVUi::Table> m_table;
};

} // namespace OM::Ui::Tables
