// Button: the clickable control. Its ButtonModel decides what a press does to the boolean value;
// the button turns mouse and Space (and key code 19) into the model's armed and pressed states,
// brackets each press as an edit gesture, shows the value, and calls action listeners when the
// model reports an activation. The content (normally a Label) is its only child.
//
// ButtonGroup makes buttons mutually exclusive and can tie the choice to a value model: each member
// stands for a selection value (0, 1, 2 ... in joining order unless given).
// Buttons are reference counted: make them with new and hold them by Ref. UI thread only.
#pragma once

#include <kvui/models/buttonmodel.h>
#include <kvui/widgets/label.h>

#include <map>
#include <memory>

namespace KVUi {

class ButtonGroup;
class ListSelectionModel;

class Button : public ValueModelWidget<Component, ButtonModel>, public UseStyleFlags {
public:
  // The model decides; a value model that is no button model is bound through make_button_model,
  // and none gives defaultButtonModel(flags). A null content becomes an empty Label.
  Button(std::shared_ptr<ValueModel> model, KVLib::Ref<Component> content, std::uint32_t flags);
  Button(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t textWidth, std::uint32_t flags);
  Button(const std::string& text, std::uint64_t textWidth, std::uint32_t flags)
      : Button(nullptr, text, textWidth, flags) {}
  Button(KVLib::Ref<Component> content, std::uint32_t flags) : Button(nullptr, std::move(content), flags) {}
  ~Button() override;

  // f runs whenever the model's change is an activation (see isActionTrigger).
  [[nodiscard]] Event::Registration addActionListener(std::function<void()> f);
  bool isActionTrigger(const ValueModelEvent& e) const;
  // std::bad_cast when the model's value holds no bool.
  bool isSelected() const;
  // As if pressed by code: the model is armed while the value is written, then left as it was.
  void setSelected(bool on);
  // An empty selection value numbers the member by the group's member count.
  void setGroup(KVLib::Ref<ButtonGroup> group, Value selection = {});
  const KVLib::Ref<ButtonGroup>& group() const noexcept { return m_group; }
  void setContent(KVLib::Ref<Component> content);
  Component* content() const noexcept { return firstChild(); }

  std::uint8_t paintState() override;
  void paintComponent(Graphics& g) override;
  void doPack() override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void mousePressed(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void mouseEntered(MouseEvent& e) override;
  void mouseExited(MouseEvent& e) override;
  std::optional<std::vector<std::uint8_t>> saveState() override;
  void restoreState(const std::vector<std::uint8_t>& state) override;

private:
  void endPress();
  void keyEvent(const KeyEvent& e);
  double sideWidth() const;

  KVLib::Ref<ButtonGroup> m_group;
  Event::Registration m_keys;
};

class ButtonGroup : public KVLib::RefCounted {
public:
  ButtonGroup() = default;
  explicit ButtonGroup(std::shared_ptr<ValueModel> model) : m_model(std::move(model)) {}
  explicit ButtonGroup(std::shared_ptr<ListSelectionModel> selection);
  ~ButtonGroup() override;

  void remove(Button* b);
  std::size_t memberCount() const;
  ButtonModel* current() const noexcept { return m_current; }
  const std::shared_ptr<ValueModel>& model() const noexcept { return m_model; }

private:
  friend class Button;
  void add(Button* b, const Value& v);

  std::multimap<Button*, Event::Registration> m_registrations;
  ButtonModel* m_current = nullptr;
  std::shared_ptr<ValueModel> m_model;
};

} // namespace KVUi
