/*
 * Builds the panel around one slot editor's wave matrices: a toolbar, an action menu, the matrix
 * editor and the cell grid. Menu and toolbar call the same commands and share one set of tests
 * that decide what is enabled; the toolbar re-runs them through change bindings on selection and
 * edit signals. Drags over the panel and the grid go through one shared drop handler, which lets
 * either the panel or the grid take the drop. A drop that the panel takes runs the matrix
 * generator with options that are also saved and restored as panel state.
 */
#include <om/ui/panels/matrix/matrixpanel.h>

#include <om/ui/commands/items.h>
#include <om/ui/commands/load.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/matrix.h>
#include <om/ui/commands/wavelist.h>
#include <om/ui/core/adding.h>
#include <om/ui/core/states.h>
#include <om/ui/core/statechunks.h>
#include <om/ui/commands/automap.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/panels/matrix/matrixeditor.h>
#include <om/ui/panels/matrix/matrixview.h>
#include <om/ui/widgets/autoplayer.h>
#include <om/ui/widgets/contextmenu.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/toolbar.h>

#include <om/io/process.h>
#include <om/model/bank.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>
#include <kvplug/uix/polling.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/models/valuemodel.h>
#include <kvui/undo/queue.h>
#include <kvui/widgets/button.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

// Falls back to the shared none matrix when the matrix list has no selection or the cells have no
// matrix, so callers can ask for rows or columns without a null check.
const WaveMatrix& currentMatrix(SlotEditor& editor) {
  const auto* m = editor.cells().matrix();
  return editor.matrices().empty() || !m ? *WaveMatrix::none() : *m;
}

// Whether the selected cells lie in at least two rows (or columns).
bool spread(SlotEditor& editor, bool rows) {
  // The set drops repeats, so its size is the number of different lines. Cells (1,0) and (1,2)
  // give {0, 2} for rows, which is enough, but only {1} for columns, which is not.
  std::set<std::uint8_t> lines;
  for (const auto& c : editor.cells().cells()) lines.insert(rows ? c.y : c.x);
  return lines.size() >= 2;
}

// The enabling conditions that the menu and the toolbar share. Each one reads the editor when it
// is called and keeps no result, so it can be copied freely into items and bindings.
struct Tests {
  std::function<bool()> selected, modified, rowsEditable, columnsEditable, rowsSwappable, columnsSwappable, cell, overrides;
};

// The predicates capture a pointer to the editor, not the parameter, and therefore must not be
// called after the editor is gone.
Tests tests(SlotEditor& editor) {
  SlotEditor* ed = &editor;
  Tests t;
  t.selected = [ed] { return !ed->matrices().empty(); };
  t.modified = [ed] { return !ed->matrices().empty() && currentMatrix(*ed).isModified(); };
  t.cell = [ed] { return !ed->cells().empty(); };
  // A line can be deleted only while another remains, hence the test for more than one row. It
  // also needs a selected cell, because the cells tell the commands which lines are meant.
  t.rowsEditable = [ed] { return !ed->cells().empty() && currentMatrix(*ed).rows() > 1; };
  t.columnsEditable = [ed] { return !ed->cells().empty() && currentMatrix(*ed).columns() > 1; };
  t.rowsSwappable = [ed] { return currentMatrix(*ed).rows() > 1 && spread(*ed, true); };
  t.columnsSwappable = [ed] { return currentMatrix(*ed).columns() > 1 && spread(*ed, false); };
  t.overrides = [ed] {
    // One overriding cell among the selected ones is enough; an empty selection gives false.
    for (const auto& [cell, mapping] : selectedCells(*ed))
      if (mapping.overridesRoot()) return true;
    return false;
  };
  return t;
}

// The file behind the lead matrix (over the matrix list) or the lead cell's wave; empty when
// that item is not selected or has no file.
KVLib::URL folderTarget(SlotEditor& editor, bool matrixContext) {
  // Stays null when nothing suitable is selected, which ends in the same empty answer as an item
  // without a file. The menu uses that answer both to disable its entry and to find the folder.
  const KVPlug::SoundItem* item = nullptr;
  if (matrixContext) {
    if (!editor.matrices().empty()) item = &editor.matrix();
  } else if (!editor.cells().empty()) {
    // The lead cell can lie outside its matrix, in which case the lookup throws out_of_range; this
    // counts as having no file.
    try {
      const Wave* w = editor.cells().leadCellMapping().wave();
      if (w && Wave::isNotNone(w)) item = w;
    } catch (const std::out_of_range&) {
    }
  }
  // Only URLs with the "file" scheme pass, as any other has no folder to open.
  if (!item || item->url().empty() || item->url().scheme() != "file") return {};
  return item->url();
}

} // namespace

// ---- drops ----

// Decides where a wave drop lands (the panel while automap holds, else the grid) and shows the
// effective choice on the toggle while the drag lasts.
class MatrixPanel::DropChoice : public KVUi::DropHandler, public KVPlug::BasicPollSource {
public:
  // The starting choice is handed in; after that the toolbar toggle and the drags change it.
  DropChoice(MatrixPanel& panel, bool automap) : panel(panel), automap(automap) {}

  void dragOver(KVUi::DropEvent& e) override {
    // The user's choice is saved on the first move only. Later moves work from the saved value,
    // not from the current one, so holding Alt does not flip the choice again with each move:
    // saved true with Alt gives true != true, false, every time.
    if (!dragging) {
      savedAutomap = automap;
      dragging = true;
    }
    // Modifier keys set on the panel take precedence over the frame's. With neither at hand no key
    // counts as held and the saved choice applies.
    KVUi::ButtonState keys;
    if (panel.modifiers) keys = *panel.modifiers;
    else if (KVUi::Frame* f = panel.frame()) keys = f->modifiers();
    set(savedAutomap != keys.isAlt());
    // Two pairs accept the drag: the panel while automap is on, and another target, the grid,
    // while it is off. The other two pairs fall through and decline, so a drag over the grid with
    // automap on is left to the panel.
    if ((e.target == &panel) == automap) {
      KVUi::DefaultDropHandler::instance().dragOver(e);
      return;
    }
    // A target that took the drag until now hears that it left (the grid drops its marker).
    if (e.target && e.support->component == e.target) KVUi::DefaultDropHandler::instance().dragExit(e);
    // A drag that no component takes hears no exit: the choice goes back at once.
    e.support->action = KVUi::Transfer::None;
    endDrag();
  }
  void dragExit(KVUi::DropEvent& e) override {
    endDrag();
    KVUi::DefaultDropHandler::instance().dragExit(e);
  }
  void drop(KVUi::DropEvent& e) override {
    // Ends the drag when drop() is left, by return or by exception. The default handler thus still
    // runs under the effective choice, and the saved one comes back only afterwards.
    struct End {
      DropChoice& d;
      ~End() { d.endDrag(); }
    } end{*this};
    KVUi::DefaultDropHandler::instance().drop(e);
  }

  // Changes the choice and tells the polling toggle to read it again. Moves arrive in quick
  // succession, so an unchanged value returns without a poll.
  void set(bool on) {
    if (on == automap) return;
    automap = on;
    poll();
  }
  // The inversion never outlives its drag.
  void endDrag() {
    // Without a running drag there is no saved value to go back to, so repeated calls do nothing.
    // After a declined move the next one saves the restored choice again, and nothing is lost.
    if (dragging) set(savedAutomap);
    dragging = false;
  }

  MatrixPanel& panel;
  // The effective choice, with Alt applied while a drag lasts; savedAutomap then holds the user's
  // own.
  bool automap;
  bool savedAutomap = false;
  bool dragging = false;
};

// Takes waves, from the editor's lists or as files, and builds matrices of them with the token
// generator; a cancelled generator takes back what the drop added to the bank.
class MatrixPanel::GeneratorDrop : public GlobalTransferHandler {
public:
  // The options are held by reference, so the generator works with the values that the panel saves
  // and restores.
  GeneratorDrop(SlotEditor& editor, MatrixGenOptions& options)
      : GlobalTransferHandler(editor, Loader::KindFilter{{Bank::Item::Wave}, true}), m_editor(editor), m_options(options) {
    // Runs for dropped files once they are loaded. The loaded waves are first exchanged for the
    // bank's own, so the matrices refer to waves that the bank lists. An exception from generate()
    // passes on to the caller of this callback.
    m_loaded = bind([this](const KVUi::TransferSupport&, Editor&, Bank& loaded) {
      std::vector<KVLib::Ref<Wave>> waves;
      for (const KVLib::Ref<Wave>& w : loaded.waves) waves.push_back(bankWave(w.get()));
      generate(waves);
    });
  }

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    if (!support.transferable) return KVUi::Transfer::None;
    // Waves dragged from the editor's lists are accepted before the file check of the base class
    // is asked.
    if (hasReadableFlavour(waveFlavour(), *support.transferable)) return KVUi::Transfer::Copy;
    try {
      return GlobalTransferHandler::canImport(support);
    } catch (const std::bad_any_cast&) {
      // Data of an unexpected type counts as not importable, so that a mere drag over the panel
      // does not throw.
      return KVUi::Transfer::None;
    }
  }

  // Handles both kinds of drop. Dragged waves are processed here under one edit, while files go to
  // the base class and come back through the load callback. In both cases a flag set by generate()
  // tells whether the steps recorded afterwards must be undone.
  KVUi::Transfer import(KVUi::TransferSupport& support) override {
    if (canImport(support) == KVUi::Transfer::None || !m_editor.canEdit()) return KVUi::Transfer::None;
    // The handler serves many drops, so the flag of an earlier cancelled one must not carry over.
    m_aborted = false;
    // Steps recorded after the generator gave up are taken back once the import is over, not
    // from inside the queue's announcement (the queue would count them as done again).
    std::size_t toUndo = 0;
    KVUi::Undo::Queue& queue = m_editor.undoQueue();
    // Declared before the listener and therefore destroyed after it: the queue is no longer
    // watched when undo() runs. The count is declared earlier still and is alive at that point.
    struct TakeBack {
      KVUi::Undo::Queue& queue;
      std::size_t& count;
      ~TakeBack() {
        for (; count > 0; --count) queue.undo();
      }
    } takeBack{queue, toUndo};
    // Counts the steps added once the generator has given up. If closing the edit below then
    // records one step, the count becomes 1 and TakeBack undoes exactly that one; after a
    // successful run it stays 0.
    const KVUi::Event::Registration watch = queue.addListener(KVUi::Undo::Queue::Added, [this, &toUndo](const KVUi::Undo::QueueEvent&) {
      if (m_aborted) ++toUndo;
    });
    if (!hasReadableFlavour(waveFlavour(), *support.transferable)) return GlobalTransferHandler::import(support);

    const std::vector<KVLib::Ref<Wave>> dragged = takeWaveList(waveFlavour(), *support.transferable);
    std::exception_ptr failure;
    {
      // Edits of one state do not nest (the first to close would commit): the waves' own list
      // edits and the matrices' join this one step under the catch-all state.
      Editor::Edit edit(m_editor, OM::Ui::State::All);
      // Exceptions are caught inside the edit's scope, so the edit closes in the ordinary way
      // before anything is reported. A cancelled generator is no error and leaves failure null.
      try {
        std::vector<KVLib::Ref<Wave>> waves;
        for (const KVLib::Ref<Wave>& w : dragged) waves.push_back(bankWave(w.get()));
        generate(waves);
      } catch (const AbortProcess&) {
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) {
      // Reported once the edit has closed, as the file import does.
      try {
        // Thrown again only to make it the current exception, since reportException() takes no
        // argument.
        std::rethrow_exception(failure);
      } catch (...) {
        try {
          m_editor.reportException();
        } catch (const AbortProcess&) {
        }
      }
      return KVUi::Transfer::None;
    }
    return m_aborted ? KVUi::Transfer::None : KVUi::Transfer::Copy;
  }

private:
  // The bank's own wave: the one it lists, else a copy it then lists.
  KVLib::Ref<Wave> bankWave(Wave* w) {
    // The wave is expected in the returned variant; std::get would throw if it held another
    // alternative.
    Mapping::Source s = ensureWave(m_editor, w);
    return std::get<KVLib::Ref<Wave>>(s);
  }

  // Runs the generator and adds its matrices to the bank. Failure and cancellation both set
  // m_aborted before throwing, so the flag is already up when the caller's edit closes and the
  // queue listener sees the step.
  void generate(const std::vector<KVLib::Ref<Wave>>& waves) {
    std::vector<KVLib::Ref<WaveMatrix>> made;
    try {
      made = runMatrixGenerator(m_editor, waves, m_options);
    } catch (...) {
      m_aborted = true;
      throw;
    }
    // No matrices at all is treated like a cancelled run, so waves taken into the bank for this
    // drop do not stay behind.
    if (made.empty()) {
      m_aborted = true;
      throw AbortProcess();
    }
    // One edit spans all the additions, so that several matrices do not become separate steps. For
    // dropped files no outer edit is opened in this class, which makes this one necessary.
    Editor::Edit all(m_editor, OM::Ui::State::All);
    for (KVLib::Ref<WaveMatrix>& m : made) addWaveMatrix(m_editor, std::move(m), OM::Ui::State::MatrixList, true);
  }

  SlotEditor& m_editor;
  MatrixGenOptions& m_options;
  bool m_aborted = false;
  // Keeps the load callback registered; it captures this, so it must not outlive the handler.
  KVLib::NotificationBinder::Handle m_loaded;
};

// During a drag this is the effective choice, which Alt may have inverted.
bool MatrixPanel::automap() const noexcept { return m_drop->automap; }

// Builds the items for any holder of a menu, not just this panel. The matrixContext function is
// asked anew when "Open folder" is tested and again when it is run; an empty function means the
// lead cell's wave is used.
KVUi::Menu::Items MatrixPanel::menuItems(SlotEditor& editor, std::function<bool()> matrixContext) {
  using Item = KVUi::Menu::Item;
  SlotEditor* ed = &editor;
  const Tests t = tests(editor);
  auto item = [](const char* text, std::function<void()> run, std::function<bool()> enabled = {}) {
    return menuItem(text, std::move(run), std::move(enabled));
  };
  auto separator = [] { return menuSeparator(); };
  auto submenu = [](const char* text, KVUi::Menu::Items items) {
    auto i = KVLib::makeRef<Item>(items);
    i->value = KVUi::Value(std::string(text));
    return i;
  };
  // Reversing or rotating a row moves cells across its columns, so these entries depend on the
  // column count, and the column entries on the row count. With 4 rows and 1 column, "Delete"
  // under "Rows" is enabled while "Reverse" and "Rotate" are not.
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
      // The file panel shows the folder.
      item("Open folder", [ed, matrixContext] { ed->notifyUrl(folderTarget(*ed, matrixContext && matrixContext())); },
           [ed, matrixContext] { return !folderTarget(*ed, matrixContext && matrixContext()).empty(); }),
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

// Creates the shared helpers first, then the bindings, the toolbar and the two work areas, because
// each of these refers to the ones before it. The initial enabled states are set last, when all
// the widgets are bound.
MatrixPanel::MatrixPanel(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3) {
  setStyleClasses({"matrix-panel", "editor-panel"});
  setComponentId(componentId);
  setSavesViewState(true);
  SlotEditor* ed = &editor;
  // The setting only supplies the starting value; the toggle later changes the handler's own flag.
  m_drop = KVLib::makeRef<DropChoice>(*this, editor.settings().autoCreateMatrixOnDrop);
  m_player = std::make_shared<AutoPlayer>(editor, AutoPlayer::Cells);
  // The menu reads m_matrixContext through this function at the time of use, so a press over the
  // matrix list can switch its meaning for a moment.
  m_menu = KVLib::makeRef<ActionMenu>(editor, menuItems(editor, [this] { return m_matrixContext; }));

  const Tests t = tests(editor);
  // Wraps a test in a change binding and picks the signals that make it run again. The returned
  // raw pointer stays valid while m_bindings grows, since the vector moves only the owning
  // pointers and not the bindings.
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
  // Listens to edits too, because the modified mark can change while the same matrix stays
  // selected. The row and column counts behind the next two bindings can do so as well.
  auto* modified = binding(t.modified, true, false, true);
  auto* rowsEditable = binding(t.rowsEditable, false, true, true);
  auto* columnsEditable = binding(t.columnsEditable, false, true, true);
  auto* rowsSwappable = binding(t.rowsSwappable, false, true, false);
  auto* columnsSwappable = binding(t.columnsSwappable, false, true, false);

  auto toolbar = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
  toolbar->setComponentId(0x544F4C42);  // 'TOLB'
  toolbar->setSavesViewState(true);
  auto add = [&toolbar](auto widget, const char* styleId, const char* tip) {
    return Toolbar::add(*toolbar, std::move(widget), styleId, tip);
  };
  auto separator = [&toolbar] { Toolbar::separator(*toolbar); };
  // A null binding leaves the button without an enabling condition, as for "new" and "load", which
  // need no selection.
  auto button = [&](const char* styleId, const char* tip, std::function<void()> run, KVUi::ChangeBinding<bool>* on) {
    auto* w = Toolbar::button(*toolbar, styleId, tip, 0, std::move(run), m_registrations);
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
  {
    // The toggle writes the choice directly and re-reads it when the drop handler announces a
    // change; it holds the handler, so the poll source outlives it.
    KVLib::Ref<DropChoice> drop = m_drop;
    using Wrapper = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
    using Toggle = KVPlug::PollingValueModel<KVUi::NumberModelImpl<Wrapper>>;
    // Maps the flag to a number from 0 to 1 and any nonzero number back to true. Both functions
    // hold a reference to the handler, so they remain usable as long as the model lives.
    auto model = std::make_shared<Toggle>(
        drop.get(), Wrapper{[drop] { return std::int64_t(drop->automap); }, [drop](std::int64_t on) { drop->automap = on != 0; }},
        0, 1);
    m_toggles.push_back(model);
    auto* b = add(KVLib::makeRef<KVUi::Button>(model, std::string(), 0, 0x400), "map-automap",
                  "Run token auto matrix generator on drag and drop.\n(Drap modifier: ALT)");
    b->setComponentId(0x414D4150);  // 'AMAP'
    b->setSavesViewState(true);
  }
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

  // Drops on the panel itself go to the generator. The drop handler set below decides whether the
  // panel gets the drop at all.
  setTransferHandler(KVLib::makeRef<GeneratorDrop>(editor, m_options));
  auto view = KVLib::makeRef<MatrixView>(editor, *m_player);
  // Observing pointers: the view is moved into the layout further down, which transfers the
  // reference but leaves the object, and so the grid pointer, in place.
  m_view = view.get();
  MatrixView::Impl* grid = &view->content();
  // Grid and panel share the same handler object, so a drag that passes from one to the other
  // keeps one saved choice, and the handler tells them apart by the event's target.
  grid->setDropHandler(KVLib::Ref<KVUi::DropHandler>(m_drop));
  setDropHandler(KVLib::Ref<KVUi::DropHandler>(m_drop));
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
  // The helper lambdas above refer to the local toolbar variable, which is given away here, so
  // every toolbar widget has to be added before this line.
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
  auto popup = [menu](KVUi::Component* on) { return popupOnRightPress(*menu, *on); };
  for (KVUi::Component* c : {static_cast<KVUi::Component*>(this), static_cast<KVUi::Component*>(m_editor),
                             static_cast<KVUi::Component*>(grid), static_cast<KVUi::Component*>(area.get())})
    m_registrations.push_back(c->mouseEvents().addListener(popup(c)));
  // Over the matrix list the menu's "Open folder" stands for the lead matrix.
  KVUi::Component* list = &m_editor->list();
  // The flag is raised only while popup() runs from this press. Popups opened elsewhere on the
  // panel leave it false and stand for the lead cell's wave.
  m_registrations.push_back(list->mouseEvents().addListener([this, menu, list](const KVUi::MouseEvent& e) {
    if (e.tag != KVUi::MouseEvent::Pressed || e.button != 3) return;
    KVUi::Frame* frame = list->frame();
    // Without a frame there is nowhere to show the menu, and the press is left unhandled.
    if (!frame) return;
    e.handled = true;
    const bool before = std::exchange(m_matrixContext, true);
    // Puts the former value back however the listener is left, including by an exception from the
    // menu.
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{m_matrixContext, before};
    // The press is in the list's coordinates and the menu opens in the frame, hence the
    // conversion.
    menu->popup(frame, list->pointToRoot(e.point));
  }));
  m_player->bindKeyListener(*this);

  area->add(std::move(matrixEditor));
  area->add(std::move(view));
  KVUi::Panel::add(std::move(area));
  // Sets the initial enabled states, as no signal has arrived yet; later changes come through the
  // listeners.
  for (auto& b : m_bindings) b->update();
}

MatrixPanel::~MatrixPanel() {
  // The edit listeners hold raw pointers to the bindings, so they must go first. In the reverse
  // order an edit event could reach a destroyed binding.
  m_registrations.clear();
  m_bindings.clear();
}

// ---- saved state ----

namespace {
// Must agree with the tag that saveState() writes, or restoreState() would pass over the chunk.
constexpr std::uint32_t optionsChunk = 0x6D676D6F;  // 'mgmo'
}

// Writes the generator options as a single tagged chunk. The inner scope destroys the chunk writer
// and the writer before the bytes are released, so whatever they complete at their end is still in
// the result.
std::optional<std::vector<std::uint8_t>> MatrixPanel::saveState() {
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer w(out);
    KVLib::IO::ChunkWriter chunk(w, "mgmo");
    KVLib::IO::ByteStream text;
    // The options are written to a stream of their own first and then copied into the chunk. The
    // std::any must hold exactly MatrixGenOptions, the type that restoreState() asks for.
    matrixGenPresetAdaptor().write(text, std::string(), std::any(m_options));
    const std::vector<std::uint8_t> bytes = text.release();
    w.write(bytes.data(), bytes.size());
  }
  return out.release();
}

// Chunks with another id are passed over. The current options are replaced only after the whole
// payload has been read and has the right type, so damaged data leaves them as they were.
void MatrixPanel::restoreState(const std::vector<std::uint8_t>& state) {
  forEachStateChunk(state, 0, [&](std::uint32_t id, const std::uint8_t* payload, std::size_t length) {
    if (id != optionsChunk) return true;
    try {
      KVLib::IO::ByteInStream in(payload, std::int64_t(length));
      std::any read = matrixGenPresetAdaptor().read(in).payload;
      // The pointer form of any_cast gives null for another type instead of throwing.
      const auto* options = std::any_cast<MatrixGenOptions>(&read);
      if (!options) return false;
      m_options = *options;
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

} // namespace OM::Ui
