/*
 * Puts two lists side by side with four buttons between them that move values across. The vectors
 * m_left and m_right hold the data and the list models are built over them, so a move edits the
 * vectors and finish then announces the change to both lists and selects what arrived. Listeners
 * on the models and selections keep each button enabled only while it has something to move.
 */
#include <kvui/widgets/picklist.h>

#include <algorithm>

namespace KVUi {

PickList::PickList(std::vector<Value> left, std::vector<Value> right, std::uint64_t widthInChars,
                   std::optional<std::uint64_t> rows)
    : Widget<Panel>(nullptr, 3), m_left(std::move(left)), m_right(std::move(right)) {
  addStyleClass("ui-picklist");
  m_leftModel = std::make_shared<ListModelView<std::vector<Value>>>(m_left);
  m_rightModel = std::make_shared<ListModelView<std::vector<Value>>>(m_right);
  // Without an explicit count both lists get the same minimum: 3 and 4 values give 7 rows, 20 and
  // 5 give 10.
  const std::uint64_t minimumRows = rows.value_or(std::min<std::uint64_t>(10, m_left.size() + m_right.size()));
  auto makeList = [&](std::shared_ptr<ListModel> model) {
    auto l = KVLib::makeRef<List>(std::move(model), nullptr, nullptr, widthInChars, ListFlags::EditOnDoubleClick);
    l->setMinimumRows(minimumRows);
    return l;
  };
  auto leftList = makeList(m_leftModel);
  auto rightList = makeList(m_rightModel);
  m_leftList = leftList.get();
  m_rightList = rightList.get();

  add(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(leftList), ScrollPane::VerticalBar | ScrollPane::BarsAsNeeded));
  auto middle = KVLib::makeRef<Panel>(KVLib::makeRef<StackLayout>(9, 5, Size(5, 5)), 2);
  const char* texts[4] = {">", ">>", "<", "<<"};
  const char* classes[4] = {"move-selection-right", "move-all-right", "move-selection-left", "move-all-left"};
  for (int i = 0; i < 4; ++i) {
    auto b = KVLib::makeRef<Button>(texts[i], 4, StyleFlags::Standard);
    b->addStyleClass(classes[i]);
    // The index carries the meaning from here on: 0 and 1 move right, 2 and 3 move left, and both
    // the listeners and updateEnabled rely on it.
    m_buttons[i] = b.get();
    middle->add(std::move(b));
  }
  middle->add(KVLib::makeRef<VSpacer>(1));
  add(std::move(middle));
  add(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(rightList), ScrollPane::VerticalBar | ScrollPane::BarsAsNeeded));

  m_registrations.push_back(m_buttons[0]->addActionListener([this] { moveSelectedRight(); }));
  m_registrations.push_back(m_buttons[1]->addActionListener([this] { moveAllRight(); }));
  m_registrations.push_back(m_buttons[2]->addActionListener([this] { moveSelectedLeft(); }));
  m_registrations.push_back(m_buttons[3]->addActionListener([this] { moveAllLeft(); }));
  auto onDoubleClick = [this](List& list, bool toRight) {
    return list.mouseEvents().addListener([this, toRight](const MouseEvent& e) {
      // Moves the list's whole selection, not just the row under the pointer.
      if (e.state.test(ButtonState::DoubleClick) && e.button == 1) moveSelected(toRight);
    });
  };
  m_registrations.push_back(onDoubleClick(*m_leftList, true));
  m_registrations.push_back(onDoubleClick(*m_rightList, false));
  for (List* l : {m_leftList, m_rightList}) {
    m_registrations.push_back(l->selectionModel()->addListener([this](const ListSelectionEvent&) { updateEnabled(); }));
    m_registrations.push_back(l->model()->addListener([this](const ListModelEvent&) { updateEnabled(); }));
  }
  updateEnabled();
}

PickList::~PickList() { m_registrations.clear(); }

void PickList::updateEnabled() {
  m_buttons[0]->setEnabled(!m_leftList->selectionModel()->isEmpty());
  m_buttons[2]->setEnabled(!m_rightList->selectionModel()->isEmpty());
  m_buttons[1]->setEnabled(!m_left.empty());
  m_buttons[3]->setEnabled(!m_right.empty());
}

void PickList::moveSelected(bool toRight) {
  List& from = toRight ? *m_leftList : *m_rightList;
  std::vector<Value>& a = toRight ? m_left : m_right;
  std::vector<Value>& b = toRight ? m_right : m_left;
  std::vector<std::uint64_t> rows = from.selectionModel()->selectedIndices();
  std::sort(rows.begin(), rows.end());
  EditScope gesture(*this);
  std::size_t moved = 0;
  // Goes from the highest row down, so an erase does not shift a row still to come, and inserting
  // at the front restores the original order. With A B C D and rows 1 and 3 chosen, D goes first,
  // then B: the target starts B D and A C remain.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it >= a.size()) continue;
    b.insert(b.begin(), std::move(a[std::size_t(*it)]));
    a.erase(a.begin() + std::ptrdiff_t(*it));
    ++moved;
  }
  finish(toRight, moved);
}

void PickList::moveAll(bool toRight) {
  std::vector<Value>& a = toRight ? m_left : m_right;
  std::vector<Value>& b = toRight ? m_right : m_left;
  EditScope gesture(*this);
  const std::size_t moved = a.size();
  while (!a.empty()) {
    b.insert(b.begin(), std::move(a.back()));
    a.pop_back();
  }
  finish(toRight, moved);
}

void PickList::finish(bool toRight, std::size_t moved) {
  // Old row numbers would now mark other values, so both selections go before the lists hear of
  // the change.
  m_leftList->selectionModel()->clear();
  m_rightList->selectionModel()->clear();
  m_leftModel->fireStructureChanged();
  m_rightModel->fireStructureChanged();
  auto& to = *(toRight ? m_rightList : m_leftList)->selectionModel();
  to.select(0, ListSelectionModel::Replace);
  // After a move of two values, Replace selects row 0 and Extend stretches to row 1, the values
  // just inserted at the front.
  if (moved > 0) to.select(moved - 1, ListSelectionModel::Extend);
}

} // namespace KVUi
