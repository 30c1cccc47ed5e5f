#include <om/ui/panels/matrix/matrixpanel.h>

#include <om/ui/commands/items.h>
#include <om/ui/commands/load.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/matrix.h>
#include <om/ui/commands/wavelist.h>
#include <om/ui/core/states.h>
#include <om/ui/panels/matrix/matrixeditor.h>
#include <om/ui/panels/matrix/matrixview.h>
#include <om/ui/widgets/autoplayer.h>
#include <om/ui/widgets/menus.h>

#include <om/model/wavematrix.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

const WaveMatrix& currentMatrix(SlotEditor& editor) {
  const auto* m = editor.cells().matrix();
  return editor.matrices().empty() || !m ? *WaveMatrix::none() : *m;
}

// Whether the selected cells lie in at least two rows (or columns).
bool spread(SlotEditor& editor, bool rows) {
  std::set<std::uint8_t> lines;
  for (const auto& c : editor.cells().cells()) lines.insert(rows ? c.y : c.x);
  return lines.size() >= 2;
}

struct Tests {
  std::function<bool()> selected, modified, rowsEditable, columnsEditable, rowsSwappable, columnsSwappable, cell, overrides;
};

Tests tests(SlotEditor& editor) {
  SlotEditor* ed = &editor;
  Tests t;
  t.selected = [ed] { return !ed->matrices().empty(); };
  t.modified = [ed] { return !ed->matrices().empty() && currentMatrix(*ed).isModified(); };
  t.cell = [ed] { return !ed->cells().empty(); };
  t.rowsEditable = [ed] { return !ed->cells().empty() && currentMatrix(*ed).rows() > 1; };
  t.columnsEditable = [ed] { return !ed->cells().empty() && currentMatrix(*ed).columns() > 1; };
  t.rowsSwappable = [ed] { return currentMatrix(*ed).rows() > 1 && spread(*ed, true); };
  t.columnsSwappable = [ed] { return currentMatrix(*ed).columns() > 1 && spread(*ed, false); };
  t.overrides = [ed] {
    for (const auto& [cell, mapping] : selectedCells(*ed))
      if (mapping.overridesRoot()) return true;
    return false;
  };
  return t;
}

} // namespace

KVUi::Menu::Items MatrixPanel::menuItems(SlotEditor& editor) {
  using Item = KVUi::Menu::Item;
  SlotEditor* ed = &editor;
  const Tests t = tests(editor);
  auto item = [](const char* text, std::function<void()> run, std::function<bool()> enabled = {}) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(text)), 0);
    i->setAction(std::move(run));
    if (enabled) i->setEnabledTest(std::move(enabled));
    return i;
  };
  auto separator = [] { return KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator}); };
  auto submenu = [](const char* text, KVUi::Menu::Items items) {
    auto i = KVLib::makeRef<Item>(items);
    i->value = KVUi::Value(std::string(text));
    return i;
  };
  return {
      item("New matrix", [ed] { newMatrix(*ed, {}); }),
      item("Load matrix", [ed] { loadMatrix(*ed); }),
      item("Save matrix", [ed] { saveMatrix(*ed, false); }, t.modified),
      item("Save matrix as", [ed] { saveMatrix(*ed, true); }, t.selected),
      separator(),
      item("Duplicate matrix", [ed] { duplicateMatrices(*ed); }, t.selected),
      item("Delete matrix", [ed] { deleteMatrix(*ed); }, t.selected),
      item("Delete unused matrices", [ed] {
        if (ed->canEdit()) deleteUnused(*ed, {State::MatrixList});
      }),
      separator(),
      item("Load wave", [ed] { loadCell(*ed); }, t.cell),
      separator(),
      submenu("Rows", {item("Delete", [ed] { deleteMatrixRows(*ed); }, t.rowsEditable),
                       item("Reverse", [ed] { reverseMatrixRows(*ed); }, t.columnsEditable),
                       item("Rotate", [ed] { rotateMatrixRows(*ed); }, t.columnsEditable),
                       item("Swap", [ed] { swapMatrixRows(*ed); }, t.rowsSwappable),
                       item("Distribute", [ed] { distributeMatrixRows(*ed); }, t.rowsEditable)}),
      submenu("Columns", {item("Delete", [ed] { deleteMatrixColumns(*ed); }, t.columnsEditable),
                          item("Reverse", [ed] { reverseMatrixColumns(*ed); }, t.rowsEditable),
                          item("Rotate", [ed] { rotateMatrixColumns(*ed); }, t.rowsEditable),
                          item("Swap", [ed] { swapMatrixColumns(*ed); }, t.columnsSwappable),
                          item("Distribute", [ed] { distributeMatrixColumns(*ed); }, t.columnsEditable)}),
      separator(),
      item("Clear root override(s)", [ed] { clearCellRoots(*ed); }, t.overrides),
      item("Bake root override(s)", [ed] { bakeCellRoots(*ed); }, t.overrides),
  };
}

MatrixPanel::MatrixPanel(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3) {
  setStyleClasses({"matrix-panel", "editor-panel"});
  setComponentId(componentId);
  setSavesViewState(true);
  SlotEditor* ed = &editor;
  m_player = std::make_shared<AutoPlayer>(editor, AutoPlayer::Cells);
  m_menu = KVLib::makeRef<ActionMenu>(editor, menuItems(editor));

  const Tests t = tests(editor);
  auto binding = [&](std::function<bool()> test, bool matrices, bool cells, bool edits) {
    auto b = std::make_unique<KVUi::ChangeBinding<bool>>(std::move(test));
    if (matrices) b->on(ed->matrices().listeners());
    if (cells) b->on(ed->cells().listeners());
    if (edits) {
      KVUi::ChangeBinding<bool>* raw = b.get();
      m_registrations.push_back(ed->events().addListener(EditorTags::editChange, [raw](const Editor::Event&) { raw->changed(); }));
    }
    m_bindings.push_back(std::move(b));
    return m_bindings.back().get();
  };
  auto* selected = binding(t.selected, true, false, false);
  auto* modified = binding(t.modified, true, false, true);
  auto* rowsEditable = binding(t.rowsEditable, false, true, true);
  auto* columnsEditable = binding(t.columnsEditable, false, true, true);
  auto* rowsSwappable = binding(t.rowsSwappable, false, true, false);
  auto* columnsSwappable = binding(t.columnsSwappable, false, true, false);

  auto toolbar = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
  toolbar->setComponentId(0x544F4C42);  // 'TOLB'
  toolbar->setSavesViewState(true);
  auto add = [&toolbar](KVLib::Ref<KVUi::Component> widget, const char* styleId, const char* tip) {
    auto* w = widget.get();
    toolbar->add(std::move(widget));
    if (*styleId) w->setStyleId(styleId);
    if (*tip) w->setTooltip(KVUi::Component::Tooltip(std::string(tip)));
    return w;
  };
  auto separator = [&toolbar] {
    auto s = KVLib::makeRef<KVUi::HSpacer>(0);
    s->addStyleClass("toolbar-separator");
    toolbar->add(std::move(s));
  };
  auto button = [&](const char* styleId, const char* tip, std::function<void()> run, KVUi::ChangeBinding<bool>* on) {
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0);
    m_registrations.push_back(b->addActionListener(std::move(run)));
    auto* w = add(b, styleId, tip);
    if (on) on->bindSetter(*w, KVUi::ChangeBinding<bool>::enabling());
  };
  add(KVLib::Ref<KVUi::Menu>(m_menu), "action-menu", "Matrix menu");
  separator();
  button("new", "Create new matrix", [ed] { newMatrix(*ed, {}); }, nullptr);
  button("load", "Load matrix", [ed] { loadMatrix(*ed); }, nullptr);
  button("save", "Save matrix", [ed] { saveMatrix(*ed, false); }, modified);
  button("save-as", "Save matrix as", [ed] { saveMatrix(*ed, true); }, selected);
  separator();
  button("duplicate", "Duplicate matrix", [ed] { duplicateMatrices(*ed); }, selected);
  button("delete", "Delete matrix", [ed] { deleteMatrix(*ed); }, selected);
  separator();
  button("delete-rows", "Delete matrix rows", [ed] { deleteMatrixRows(*ed); }, rowsEditable);
  button("delete-columns", "Delete matrix columns", [ed] { deleteMatrixColumns(*ed); }, columnsEditable);
  button("reverse-rows", "Reverse matrix rows", [ed] { reverseMatrixRows(*ed); }, columnsEditable);
  button("reverse-columns", "Reverse matrix columns", [ed] { reverseMatrixColumns(*ed); }, rowsEditable);
  button("rotate-rows", "Rotate matrix rows", [ed] { rotateMatrixRows(*ed); }, columnsEditable);
  button("rotate-columns", "Rotate matrix columns", [ed] { rotateMatrixColumns(*ed); }, rowsEditable);
  button("swap-rows", "Swap matrix rows", [ed] { swapMatrixRows(*ed); }, rowsSwappable);
  button("swap-columns", "Swap matrix columns", [ed] { swapMatrixColumns(*ed); }, columnsSwappable);
  button("distribute-rows", "Distribute matrix rows", [ed] { distributeMatrixRows(*ed); }, rowsEditable);
  button("distribute-columns", "Distribute matrix columns", [ed] { distributeMatrixColumns(*ed); }, columnsEditable);
  separator();
  auto* play = add(m_player->playButton(), "play", "Play wave (Hotkey: 'p')");
  play->setComponentId(0x504C4159);  // 'PLAY'
  selected->bindSetter(*play, KVUi::ChangeBinding<bool>::enabling());
  add(m_player->loopButton(), "loop", "Loop playback")->setComponentId(0x4C4F4F50);    // 'LOOP'
  add(m_player->autoButton(), "auto", "Auto play wave on click")->setComponentId(0x41504C59);  // 'APLY'
  separator();

  auto view = KVLib::makeRef<MatrixView>(editor, *m_player);
  m_view = view.get();
  MatrixView::Impl* grid = &view->content();
  auto toggle = [&](const char* styleId, const char* tip, int id, std::function<bool()> get, std::function<void(bool)> set) {
    auto model = KVUi::make_number_model([get] { return std::int64_t(get()); }, [set](std::int64_t on) { set(on != 0); }, 0, 1);
    m_toggles.push_back(model);
    auto* b = add(KVLib::makeRef<KVUi::Button>(model, std::string(), 0, 0x400), styleId, tip);
    b->setComponentId(id);
    b->setSavesViewState(true);
  };
  toggle("toggle-draw-att", "Toggle show cell attenuation", 0x44415454, [grid] { return grid->drawAttenuation(); },
         [grid](bool on) { grid->setDrawAttenuation(on); });
  toggle("toggle-draw-pan", "Toggle show cell pan", 0x4450414E, [grid] { return grid->drawPan(); },
         [grid](bool on) { grid->setDrawPan(on); });
  toolbar->add(KVLib::makeRef<KVUi::HSpacer>(100));
  KVUi::Panel::add(std::move(toolbar));

  auto area = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0, 0)), 3);
  area->setComponentId(0x4D414544);  // 'MAED'
  area->setSavesViewState(true);
  auto matrixEditor = KVLib::makeRef<MatrixEditor>(editor);
  m_editor = matrixEditor.get();
  m_editor->setComponentId(0x4D415445);  // 'MATE'
  m_editor->setSavesViewState(true);
  m_view->setComponentId(0x4D415456);  // 'MATV'
  m_view->setSavesViewState(true);

  // A right press opens the matrix menu at the pointer.
  KVUi::Menu* menu = m_menu.get();
  auto popup = [menu](KVUi::Component* on) {
    return [menu, on](const KVUi::MouseEvent& e) {
      if (e.tag != KVUi::MouseEvent::Pressed || e.button != 3 || e.source == menu) return;
      KVUi::Frame* frame = on->frame();
      if (!frame) return;
      e.handled = true;
      menu->popup(frame, on->pointToRoot(e.point));
    };
  };
  for (KVUi::Component* c : {static_cast<KVUi::Component*>(this), static_cast<KVUi::Component*>(m_editor),
                             static_cast<KVUi::Component*>(grid), static_cast<KVUi::Component*>(area.get())})
    m_registrations.push_back(c->mouseEvents().addListener(popup(c)));
  m_player->bindKeyListener(*this);

  area->add(std::move(matrixEditor));
  area->add(std::move(view));
  KVUi::Panel::add(std::move(area));
  for (auto& b : m_bindings) b->update();
}

MatrixPanel::~MatrixPanel() {
  m_registrations.clear();
  m_bindings.clear();
}

} // namespace OM::Ui
