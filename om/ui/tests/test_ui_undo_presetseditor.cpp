// The presets wrapper over a real editor: its steps go to the editor's undo queue, a save reaches
// every editor listener as a change of everything, and an undo after the wrapper's owner let go
// still finds the store and the editor.
#include <om/ui/undo/presetswrapper.h>

#include "../../../kvplug/tests/presetfolder.h"
#include "editortest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using EditorTest::Recorder;
using KVTest::Level;

class EditorPresetsOverTheEditor : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    folder = dir / "presets";
    std::filesystem::create_directory(folder);
    store.emplace(KVTest::levelAdaptor(), KVLib::FS::Filename(folder.string()), ".preset");
  }
  void TearDown() override {
    store.reset();
    Fixture::TearDown();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path folder;
  std::optional<KVPlug::Presets> store;
};

TEST_F(EditorPresetsOverTheEditor, StepsAreTheEditorsAndOutliveTheWrapper) {
  auto& queue = editor().undoQueue();
  const std::size_t before = queue.size();
  {
    auto wrapper = OM::Ui::EditorPresetsWrapper::create(editor(), *store);
    wrapper->newPreset(Level{1}, std::nullopt);
    wrapper->savePreset(Level{2}, 0);
    wrapper->renamePreset(0, "Lead");
    EXPECT_EQ(queue.size(), before + 2) << "new and rename are steps, saving is none";
    EXPECT_EQ(files(), (std::vector<std::string>{"New Preset.preset"}));
  }
  // The panel and its wrapper are gone; the steps still undo and redo.
  queue.undo();
  EXPECT_EQ(KVTest::names(*store), (std::vector<std::string>{"New Preset"}));
  queue.undo();
  EXPECT_TRUE(store->items().empty());
  EXPECT_TRUE(files().empty()) << "undoing the new preset removes the file saved since";
  queue.redo();
  queue.redo();
  EXPECT_EQ(KVTest::names(*store), (std::vector<std::string>{"Lead"}));
}

TEST_F(EditorPresetsOverTheEditor, ASaveTellsEveryEditorListener) {
  auto wrapper = OM::Ui::EditorPresetsWrapper::create(editor(), *store);
  wrapper->newPreset(Level{1}, std::nullopt);
  Recorder seen(editor());
  wrapper->savePreset(Level{3}, 0);
  EXPECT_EQ(seen.seen, (std::vector<std::string>{EditorTest::describe(OM::Ui::EditorTags::editChange, OM::Ui::State::All)}));
}

} // namespace
