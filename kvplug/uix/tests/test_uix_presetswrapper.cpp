// The presets wrapper over real folders: the names new presets take, positions, the files each
// operation writes or deletes, the list model's rows and events, and bad positions refused
// before anything changes.
#include <kvplug/uix/presetswrapper.h>

#include "../../tests/presetfolder.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

using KVPlug::Uix::PresetsWrapper;
using KVTest::Level;
using KVTest::names;

namespace {

class Wrapper : public KVTest::PresetFolder {
protected:
  // Every event of the wrapper's list model, as "STRC" or "CHNG <row>".
  void watch(PresetsWrapper& w) {
    m_reg = w.listModel()->addListener([this](const KVUi::ListModelEvent& e) {
      if (e.tag == KVUi::ListStructureTag) events.push_back("STRC");
      else if (e.tag == KVUi::ListChangedTag) events.push_back("CHNG " + std::to_string(std::int64_t(e.index)));
    });
  }
  std::vector<std::string> events;

private:
  KVUi::Event::Registration m_reg;
};

std::vector<std::string> rows(const KVUi::ListModel& m) {
  std::vector<std::string> out;
  for (std::uint64_t i = 0; i < m.size(); ++i) out.push_back(m.valueAt(i).toString());
  return out;
}

} // namespace

TEST_F(Wrapper, NewPresetsTakeTheFirstFreeName) {
  struct Case {
    const char* what;
    std::vector<std::string> presets;  // files laid out first, each a preset of that name
    std::vector<std::string> stray;    // files of other names than their stems
    std::string expected;
  };
  const Case cases[] = {
      {"empty store", {}, {}, "New Preset"},
      {"taken twice, any order", {"New Preset (1)", "New Preset"}, {}, "New Preset (2)"},
      {"a gap before", {"New Preset (1)"}, {}, "New Preset"},
      {"a gap after", {"New Preset", "New Preset (2)"}, {}, "New Preset (1)"},
      {"case differs", {"new preset"}, {}, "New Preset"},
      {"stray file of the name", {}, {"New Preset"}, "New Preset (1)"},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    for (const auto& n : c.presets) put(n, 1);
    // A file called "New Preset.preset" whose preset shows another name.
    for (const auto& n : c.stray) writeFile(n + ".preset", KVTest::levelFile("Elsewhere", 1));
    PresetsWrapper w(open());
    const KVPlug::Preset& p = w.newPreset(Level{5}, std::nullopt);
    EXPECT_EQ(p.name(), c.expected) << c.what;
    EXPECT_EQ(&p, &*w.presets().items().back()) << c.what;
    EXPECT_TRUE(p.isModified()) << c.what;
    // Saving it writes a file of its own name and leaves every other file as it was.
    const auto before = files();
    w.savePreset(Level{6}, w.presets().size() - 1);
    auto after = files();
    after.erase(std::find(after.begin(), after.end(), c.expected + ".preset"));
    EXPECT_EQ(after, before) << c.what;
    EXPECT_EQ(levelIn(c.expected + ".preset"), 6) << c.what;
  }
}

TEST_F(Wrapper, RenamedButUnsavedPresetKeepsItsFileName) {
  put("New Preset", 1);
  PresetsWrapper w(open());
  w.renamePreset(0, "Bass");
  // The shown name is free, but the file still belongs to the renamed preset.
  EXPECT_EQ(w.newPreset(Level{2}, std::nullopt).name(), "New Preset (1)");
  // So does the file a new preset will write, before it exists.
  w.renamePreset(1, "Lead");
  EXPECT_EQ(w.newPreset(Level{3}, std::nullopt).name(), "New Preset (2)");
}

TEST_F(Wrapper, InsertsAtAPositionAndReportsRows) {
  put("a", 1), put("b", 2), put("c", 3);
  PresetsWrapper w(open());
  watch(w);
  const auto& model = *w.listModel();
  std::vector<std::string> was = rows(model);
  ASSERT_EQ(was.size(), 3u);
  w.newPreset(Level{9}, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"STRC"}));
  std::vector<std::string> now = rows(model);
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0], "New Preset");
  EXPECT_EQ(std::vector<std::string>(now.begin() + 1, now.end()), was);
  EXPECT_EQ(model.valueAt(0).as<KVLib::Ref<KVPlug::Preset>>(), w.preset(0));
  EXPECT_EQ(model.valueAt(1), KVUi::Value(w.preset(1)));
  EXPECT_NE(model.valueAt(1), KVUi::Value(w.preset(2)));
  EXPECT_EQ(KVUi::Value(KVLib::Ref<KVPlug::Preset>()).toString(), "<null>");
  EXPECT_TRUE(model.noneValue().empty());
  EXPECT_FALSE(model.isEditable(KVUi::NoRow));
  EXPECT_TRUE(model.isEditable(3));
  EXPECT_FALSE(model.isEditable(4));
  EXPECT_TRUE(files().size() == 3u);  // nothing written
}

TEST_F(Wrapper, RemovesRowsAndFiles) {
  put("a", 1), put("b", 2);
  PresetsWrapper w(open());
  watch(w);
  const std::size_t last = w.presets().size() - 1;
  const std::string gone = w.preset(last)->name();
  w.removePreset(last, Level{0});
  EXPECT_EQ(w.listModel()->size(), 1u);
  EXPECT_EQ(files().size(), 1u);
  EXPECT_NE(files()[0], gone + ".preset");
  // One never written.
  w.newPreset(Level{3}, std::nullopt);
  w.removePreset(1, std::nullopt);
  EXPECT_EQ(names(w.presets()).size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"STRC", "STRC", "STRC"}));
}

TEST_F(Wrapper, RenamesWithoutWritingUntilSaved) {
  put("a", 1);
  PresetsWrapper w(open());
  w.preset(0)->ensureLoaded();
  watch(w);
  w.renamePreset(0, "Lead");
  EXPECT_EQ(rows(*w.listModel()), (std::vector<std::string>{"Lead"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
  w.savePreset(Level{4}, 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"Lead.preset"}));
  EXPECT_EQ(levelIn("Lead.preset"), 4);
  EXPECT_FALSE(w.preset(0)->isModified());
  EXPECT_EQ(events, (std::vector<std::string>{"STRC", "STRC"}));

  // Through the list model: the generic set renames; row -1 only reports the text (the browser
  // makes a preset of it).
  events.clear();
  w.listModel()->setValue(KVUi::Value(std::string("Pad")), 0);
  w.listModel()->setValue(KVUi::Value(std::string("Other")), KVUi::NoRow);
  EXPECT_EQ(w.preset(0)->name(), "Pad");
  EXPECT_EQ(events, (std::vector<std::string>{"CHNG 0", "CHNG -1"}));
  EXPECT_EQ(names(w.presets()), (std::vector<std::string>{"Pad"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"Lead.preset"}));
}

TEST_F(Wrapper, BadPositionsThrowBeforeAnyChange) {
  put("a", 1);
  PresetsWrapper w(open());
  watch(w);
  const auto check = [&](const char* what, auto&& f) {
    try {
      f();
      ADD_FAILURE() << what;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid vector subscript") << what;
    }
  };
  check("preset", [&] { w.preset(1); });
  check("save", [&] { w.savePreset(Level{2}, 1); });
  check("remove", [&] { w.removePreset(1, std::nullopt); });
  check("rename", [&] { w.renamePreset(1, "x"); });
  check("new past the end", [&] { w.newPreset(Level{2}, 2); });
  check("row", [&] { w.listModel()->valueAt(1); });
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(names(w.presets()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.preset"}));
}

TEST_F(Wrapper, ModelOutlivingTheWrapperShowsNoRows) {
  put("a", 1);
  std::shared_ptr<KVUi::ListModel> model;
  {
    PresetsWrapper w(open());
    model = w.listModel();
    EXPECT_EQ(model->size(), 1u);
  }
  EXPECT_EQ(model->size(), 0u);
  EXPECT_THROW(model->valueAt(0), std::out_of_range);
}
