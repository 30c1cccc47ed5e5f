#include <kvui/table/model.h>

namespace KVUi {

void TableModel::setValueAt(const Value& v, TableCell cell) {
  const Value old = valueAt(cell);
  if (old == v) return;
  storeValue(v, cell);
  TableModelEvent e;
  e.source = this;
  e.tag = TableChangedTag;
  e.cell = cell;
  e.oldValue = old;
  e.newValue = v;
  fire(e);
}

void TableModel::fireStructureChanged() {
  TableModelEvent e;
  e.source = this;
  e.tag = TableStructureTag;
  fire(e);
  fireStructureChanged(-1, -1);
}

} // namespace KVUi
