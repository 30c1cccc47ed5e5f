// The editor's undoable preset edits over real folders: do, undo, redo and undo again give the
// same list, names, files and modified flags; saving is no step and refreshes the editor; steps
// still work after the panel let go of its wrapper, also when the panel's bar made them.
#include <om/ui/undo/presetswrapper.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvui/graphics/d2dsupport.h>

#include "../../../kvplug/tests/presetfolder.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using KVTest::Level;
using OM::Ui::EditorPresetsWrapper;

namespace {

// What a user sees of a store: each preset's name, level and modified flag, and the folder's files with their levels.
struct Snapshot {
  std::vector<std::string> rows;
  std::vector<std::string> files;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  for (const auto& r : s.rows) out << r << "; ";
  out << "| ";
  for (const auto& f : s.files) out << f << "; ";
  return out;
}

class EditorPresets : public KVTest::PresetFolder {
protected:
  void start() {
    wrapper = EditorPresetsWrapper::create(editing, open());
  }
  Snapshot snapshot() const {
    Snapshot s;
    for (const auto& p : wrapper->presets().items())
    {
      // A preset not loaded yet shows what its file holds.
      KVPlug::Preset shown(*p);
      shown.ensureLoaded();
      s.rows.push_back(p->name() + " " + std::to_string(std::any_cast<const Level&>(shown.value()).value) +
                       (p->isModified() ? " *" : ""));
    }
    for (const auto& f : files()) s.files.push_back(f + " " + std::to_string(levelIn(f)));
    return s;
  }
  // Do (already done), undo, redo, undo: the states alternate exactly.
  void expectUndoRedo(const Snapshot& before, const char* what) {
    const Snapshot after = snapshot();
    queue.undo();
    EXPECT_EQ(snapshot(), before) << what << " undone";
    queue.redo();
    EXPECT_EQ(snapshot(), after) << what << " redone";
    queue.undo();
    EXPECT_EQ(snapshot(), before) << what << " undone again";
  }

  KVUi::Undo::Queue queue{50};
  int announced = 0;
  OM::Ui::QueuePresetEditing editing{queue, [this] { ++announced; }};
  std::shared_ptr<EditorPresetsWrapper> wrapper;
};

} // namespace

TEST_F(EditorPresets, EachEditIsOneStepThatUndoesAndRedoes) {
  using Edit = std::function<void(EditorPresetsWrapper&)>;
  const Edit none = [](EditorPresetsWrapper&) {};
  struct Case {
    const char* what;
    Edit prepare;  // what the panel did before, through the base (no step)
    Edit edit;
    const char* step;
  };
  const Case cases[] = {
      {"new at the end", none, [](EditorPresetsWrapper& w) { w.newPreset(Level{7}, std::nullopt); }, "New preset"},
      {"new at 0", none, [](EditorPresetsWrapper& w) { w.newPreset(Level{7}, 0); }, "New preset"},
      {"remove a saved one never loaded", none, [](EditorPresetsWrapper& w) { w.removePreset(1, Level{0}); },
       "Remove preset"},
      {"remove one with unsaved changes",
       [](EditorPresetsWrapper& w) {
         w.preset(0)->ensureLoaded();
         w.preset(0)->setValue(Level{99});
       },
       [](EditorPresetsWrapper& w) { w.removePreset(0, Level{0}); }, "Remove preset"},
      {"remove one never written", [](EditorPresetsWrapper& w) { w.PresetsWrapper::newPreset(Level{5}, std::nullopt); },
       [](EditorPresetsWrapper& w) { w.removePreset(2, std::nullopt); }, "Remove preset"},
      {"remove a saved new one",
       [](EditorPresetsWrapper& w) {
         w.PresetsWrapper::newPreset(Level{5}, std::nullopt);
         w.PresetsWrapper::savePreset(Level{6}, 2);
       },
       [](EditorPresetsWrapper& w) { w.removePreset(2, std::nullopt); }, "Remove preset"},
      {"rename", none, [](EditorPresetsWrapper& w) { w.renamePreset(1, "Lead"); }, "Rename preset"},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    put("a", 1), put("b", 2);
    queue.clear();
    start();
    c.prepare(*wrapper);
    const Snapshot before = snapshot();
    c.edit(*wrapper);
    EXPECT_EQ(queue.size(), 1u) << c.what;
    EXPECT_EQ(queue.undoName(), c.step) << c.what;
    expectUndoRedo(before, c.what);
  }
}

TEST_F(EditorPresets, RemovalUndoneBringsBackTheSavedFileAndTheUnsavedPayload) {
  put("a", 1);
  start();
  wrapper->preset(0)->ensureLoaded();
  wrapper->preset(0)->setValue(Level{42});
  wrapper->removePreset(0, Level{0});
  EXPECT_TRUE(files().empty());
  queue.undo();
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
  EXPECT_EQ(levelIn("a.preset"), 1);
  EXPECT_EQ(std::any_cast<Level>(wrapper->preset(0)->value()).value, 42);
  EXPECT_TRUE(wrapper->preset(0)->isModified());
  EXPECT_EQ(wrapper->preset(0)->name(), "a");
}

TEST_F(EditorPresets, RenameWritesNoFileEitherWay) {
  put("a", 1);
  start();
  wrapper->renamePreset(0, "Lead");
  EXPECT_EQ(wrapper->preset(0)->name(), "Lead");
  queue.undo();
  EXPECT_EQ(wrapper->preset(0)->name(), "a");
  queue.redo();
  EXPECT_EQ(wrapper->preset(0)->name(), "Lead");
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
}

TEST_F(EditorPresets, SavingIsNoStepAndRefreshesTheEditor) {
  put("a", 1);
  start();
  announced = 0;
  wrapper->savePreset(Level{3}, 0);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(levelIn("a.preset"), 3);
  // Every step announces when done and undone.
  wrapper->newPreset(Level{1}, std::nullopt);
  EXPECT_EQ(announced, 2);
  queue.undo();
  EXPECT_EQ(announced, 3);
}

TEST_F(EditorPresets, FailingStepsRecordNothing) {
  put("a", 1);
  start();
  EXPECT_THROW(wrapper->newPreset(Level{1}, 5), std::out_of_range);
  EXPECT_THROW(wrapper->removePreset(1, std::nullopt), std::out_of_range);
  EXPECT_THROW(wrapper->renamePreset(1, "x"), std::out_of_range);
  // A saved state that cannot be read stops the removal.
  writeFile("a.preset", "\xEF\xBB\xBF[Global]\nLevel=1\n");
  std::filesystem::remove(dir / "a.preset");
  EXPECT_ANY_THROW(wrapper->removePreset(0, std::nullopt));
  EXPECT_EQ(wrapper->presets().size(), 1u);
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(EditorPresets, StepsOutliveThePanelsWrapper) {
  put("a", 1);
  start();
  wrapper->newPreset(Level{8}, std::nullopt);
  wrapper->renamePreset(1, "Kept");
  std::weak_ptr<EditorPresetsWrapper> weak = wrapper;
  wrapper.reset();  // the panel and its browser are gone; the queue is not
  ASSERT_FALSE(weak.expired());
  KVPlug::Presets& store = weak.lock()->presets();
  queue.undo();
  queue.undo();
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"a"}));
  queue.redo();
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"a", "New Preset"}));
  queue.clear();
  EXPECT_TRUE(weak.expired());
}

namespace {

// The whole path a user takes: the panel's bar over the editor's wrapper.
class EditorPresetBar : public EditorPresets {
protected:
  static void SetUpTestSuite() { anchor = new KVUi::UiResourceAchor; }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;
};

void press(KVUi::Button& b) { b.setSelected(!b.isSelected()); }

} // namespace

TEST_F(EditorPresetBar, CreateRenameDeleteUndoAndRedoAfterThePanelClosed) {
  put("New Preset", 1);
  start();
  Level settings{4};
  auto bar = KVLib::makeRef<KVPlug::Uix::PresetBrowser>(
      std::shared_ptr<KVPlug::Uix::PresetsWrapper>(wrapper), [&] { return std::any(settings); },
      [&](const Level& l) { settings = l; }, [&]() -> const Level& { return settings; }, std::function<bool()>(),
      nullptr, 0);
  press(bar->createButton());
  ASSERT_EQ(KVTest::names(wrapper->presets()).back(), "New Preset (1)");
  press(bar->saveButton());
  EXPECT_EQ(levelIn("New Preset (1).preset"), 4);
  wrapper->renamePreset(1, "Keys");  // what the field's rename of a row does
  press(bar->saveButton());
  EXPECT_EQ(files(), (std::vector<std::string>{"Keys.preset", "New Preset.preset"}));
  press(bar->deleteButton());
  EXPECT_EQ(files(), (std::vector<std::string>{"New Preset.preset"}));
  EXPECT_EQ(queue.size(), 3u);  // new, rename, remove; saves are no steps

  // The panel closes: its bar and its wrapper go; the steps keep what they need.
  KVPlug::Presets& store = wrapper->presets();
  bar = nullptr;
  wrapper.reset();
  queue.undo();  // the removal
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"New Preset", "Keys"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"Keys.preset", "New Preset.preset"}));
  queue.undo();  // the rename: the file keeps its name until the next save
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"New Preset", "New Preset (1)"}));
  queue.undo();  // the creation, and the file it got since
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"New Preset"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"New Preset.preset"}));
  queue.redo();
  queue.redo();
  queue.redo();
  EXPECT_EQ(KVTest::names(store), (std::vector<std::string>{"New Preset"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"New Preset.preset"}));
}
