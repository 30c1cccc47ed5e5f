// Dropdown: the drop-down list. Closed, it shows the selected item of a list model next to an
// arrow button; opened, the items in a list inside a scroll pane in a popup frame under it (above
// it near the screen's bottom), with a nested run until a click in the list, Return, Escape or
// the popup's deactivation closes it. The selection is a shared selection model. A read-only
// drop-down opens on a left press or on focus; an editable one shows an in-place editor on focus
// and writes what is typed into the model at the selected index, as one edit gesture.
#pragma once

#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/components/widget.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVUi {

class Dropdown : public Widget<Component>, public HasValueModel<ListModel> {
public:
  static constexpr std::uint32_t ReadOnly = 0x10000;
  static constexpr std::uint32_t VariableRowHeights = 0x400000;
  // With ReadOnly: no arrow button.
  static constexpr std::uint32_t NoButton = 0x1000000;
  static constexpr std::uint64_t maximumPopupRows = 6;

  using CellEditor = ListCellEditorT<Dropdown, std::uint64_t>;

  // Serves a drop-down's cell editor to its popup list, the drop-down in place of the list.
  class EditorAdaptor : public ListCellEditorT<List, std::uint64_t> {
  public:
    EditorAdaptor(Dropdown& d, std::shared_ptr<CellEditor> editor) : m_dropdown(d), m_editor(std::move(editor)) {}
    bool isEditable(List&, std::uint64_t key) override { return m_editor->isEditable(m_dropdown, key); }
    bool shouldEdit(List&, std::uint64_t key, ButtonState b) override { return m_editor->shouldEdit(m_dropdown, key, b); }
    KVLib::Ref<Component> cellComponent(List&, const Value& v, std::uint64_t key, bool editing) override {
      return m_editor->cellComponent(m_dropdown, v, key, editing);
    }

  private:
    Dropdown& m_dropdown;
    std::shared_ptr<CellEditor> m_editor;
  };

  // Refuses data for read-only drop-downs; takes plain text through the in-place editor; exports
  // the shown text.
  class DropdownTransferHandler : public TransferHandler {
  public:
    Transfer canImport(TransferSupport& support) override;
    Transfer import(TransferSupport& support) override;
    std::unique_ptr<Transferable> create(Component& component) override;
    static const KVLib::Ref<DropdownTransferHandler>& shared();
  };

  Dropdown(std::shared_ptr<ListModel> model, std::shared_ptr<ListSelectionModel> selection,
           std::shared_ptr<CellEditor> cellEditor, std::uint64_t widthInChars, StyleFlags flags);
  // Over a model of its own holding the items.
  Dropdown(std::vector<Value> items, std::uint64_t widthInChars, StyleFlags flags);
  ~Dropdown() override;

  using Component::add;
  using Component::remove;
  using Component::notify;

  const std::shared_ptr<ListSelectionModel>& selectionModel() const noexcept { return m_list->selectionModel(); }
  // The shown value when set; else the selected item; else the model's empty element.
  Value value() const;
  std::string text() const { return value().toString(); }
  // Shown until the model element at the selected index changes.
  void setValue(const Value& v);
  void setText(const std::string& text) { setValue(Value(text)); }
  Value valueAt(std::uint64_t index) { return m_list->valueAt(index); }
  void setValueAt(const Value& v, std::uint64_t index) { m_list->setValueAt(v, index); }
  void select(std::uint64_t index) { m_list->select(index, ListSelectionModel::Replace); }
  bool isSelected(std::uint64_t index) { return m_list->isSelected(index); }

  void setPopupVisible(bool visible);
  bool isPopupVisible() const noexcept { return m_popup->isOpen(); }
  void closePopup();
  bool closedByDeactivation() const noexcept { return m_closedByDeactivation; }
  bool isReadOnly() const noexcept { return m_flags.flags & ReadOnly; }

  List& list() noexcept { return *m_list; }
  Frame& popup() noexcept { return *m_popup; }
  ScrollPane& scrollPane() noexcept { return *m_scroll; }
  // Null without an arrow button.
  Button* button() const noexcept { return hasChildren() && firstChild() == m_button.get() ? m_button.get() : nullptr; }
  Component* editor() const noexcept { return m_editor.get(); }
  TextAttributes& textAttributes() noexcept { return m_text; }

  std::optional<std::vector<std::uint8_t>> saveState() override;
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 1; }
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void focusGained() override;
  void focusLost() override;
  void onAttached(Component* parent) override;
  void onDetached(Component* parent) override;
  void doPack() override;
  void notify(const Event::Object<Component>& event) override;
  void applyStyle(const Style& style) override;

private:
  void openPopup();
  // Ends the innermost run and closes the popup, when open.
  void endPopup();
  void edit();
  Rect valueRect() const;
  void buttonPressed();

  TextAttributes m_text;
  StyleFlags m_flags;
  KVLib::Ref<Component> m_editor;
  KVLib::Ref<Component> m_retiredEditor;  // kept until its own notification has returned
  KVLib::Ref<List> m_list;
  KVLib::Ref<ScrollPane> m_scroll;
  KVLib::Ref<Frame> m_popup;
  KVLib::Ref<Button> m_button;
  std::shared_ptr<EditorAdaptor> m_adaptor;
  std::uint64_t m_widthInChars;
  Value m_shown;
  bool m_closedByDeactivation = false;
  bool m_opening = false;
  // The press that gave the focus opens the popup itself.
  bool m_pressOpens = false;
  // The popup just closed: the focus its window's reactivation gives back opens nothing.
  bool m_focusReturns = false;
  std::vector<Event::Registration> m_registrations;
  Event::Registration m_editorRegistration;
  Event::Registration m_deactivation;  // while the popup runs
};

} // namespace KVUi
