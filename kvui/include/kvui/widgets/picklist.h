// PickList: divides values between an "available" list (left) and a "chosen" one (right), with
// buttons that move the selected items or all of them across and a double-click that moves the
// clicked list's selection. The two vectors are the result; each move is one edit gesture and
// leaves the moved items selected at the top of the list they went to.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/components/widget.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/scrollpane.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {

class PickList : public Widget<Panel> {
public:
  PickList(std::vector<Value> left, std::vector<Value> right, std::uint64_t widthInChars,
           std::optional<std::uint64_t> rows = std::nullopt);
  ~PickList() override;

  using Component::add;
  using Component::remove;

  const std::vector<Value>& left() const noexcept { return m_left; }
  const std::vector<Value>& right() const noexcept { return m_right; }
  List& leftList() noexcept { return *m_leftList; }
  List& rightList() noexcept { return *m_rightList; }
  // ">", ">>", "<", "<<".
  Button& button(int i) noexcept { return *m_buttons[std::size_t(i)]; }

  void moveSelectedRight() { moveSelected(true); }
  void moveSelectedLeft() { moveSelected(false); }
  void moveAllRight() { moveAll(true); }
  void moveAllLeft() { moveAll(false); }

private:
  void moveSelected(bool toRight);
  void moveAll(bool toRight);
  void finish(bool toRight, std::size_t moved);
  void updateEnabled();

  std::vector<Value> m_left;
  std::vector<Value> m_right;
  std::shared_ptr<ListModel> m_leftModel, m_rightModel;
  List* m_leftList = nullptr;
  List* m_rightList = nullptr;
  Button* m_buttons[4] = {};
  std::vector<Event::Registration> m_registrations;
};

} // namespace KVUi
