// Spinner: an editor (a text field or a drop-down showing the value) with two arrow buttons that
// step a spinner model to its next or previous value; the Up and Down keys and the wheel step it
// too. Each step is one edit gesture; the editor's own gestures reach the spinner's listeners as
// the spinner's. A spinner without a model ignores its buttons, keys and wheel.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/models/spinnermodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KVUi {

class Dropdown;

class Spinner : public ValueModelWidget<LayoutComponent, SpinnerModel> {
public:
  Spinner(std::shared_ptr<SpinnerModel> model, KVLib::Ref<Component> editor, StyleFlags flags = {});
  // Steps the drop-down's selection; the drop-down is the editor.
  Spinner(KVLib::Ref<Dropdown> dropdown, StyleFlags flags = {});
  // A text field over the model as the editor.
  Spinner(std::shared_ptr<SpinnerModel> model, std::uint64_t textWidth, StyleFlags flags = {});
  ~Spinner() override;

  void stepUp();
  void stepDown();

  Button* upButton() const noexcept { return m_up; }
  Button* downButton() const noexcept { return m_down; }
  Component* editor() const noexcept { return m_editor; }
  std::uint8_t stretch() override;
  // A step reports its change once, after the value was set.
  void modelChanged(const ValueModelEvent& e) override;

private:
  void step(bool up);

  Button* m_up = nullptr;
  Button* m_down = nullptr;
  Component* m_editor = nullptr;
  bool m_stepping = false;
  std::vector<Event::Registration> m_registrations;
};

} // namespace KVUi
