// The preset bar and the search box in the built-in look, painted offscreen and compared with an
// image reviewed once: a bar whose selected row has unsaved changes (the "modified" look and its
// "*"), a bar in step with its preset, and an open search box holding a text.
// KVUI_WRITE_REFERENCES=1 writes the image (tests/data/presets@1x.png) instead of comparing.
#include <kvplug/uix/presetbrowser.h>
#include <kvplug/uix/searchfield.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "../../tests/presetfolder.h"
#include "fonttest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using KVTest::Level;

namespace {

constexpr double W = 320, H = 104;

class PresetSheet : public KVTest::PresetFolder {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    anchor = new KVUi::UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;
};

KVLib::Ref<KVPlug::Uix::PresetBrowser> bar(const std::shared_ptr<KVPlug::Uix::PresetsWrapper>& w, Level& settings) {
  return KVLib::makeRef<KVPlug::Uix::PresetBrowser>(
      w, [&settings] { return std::any(settings); }, [&settings](const Level& l) { settings = l; },
      [&settings]() -> const Level& { return settings; }, std::function<bool()>(), nullptr, 16);
}

} // namespace

TEST_F(PresetSheet, MatchesTheReviewedImage) {
  put("Warm Pad", 1);
  auto wrapper = std::make_shared<KVPlug::Uix::PresetsWrapper>(open());
  Level changed{0}, same{0};
  auto modified = bar(wrapper, changed);
  auto clean = bar(wrapper, same);
  auto search = KVPlug::Uix::SearchField::create({}, {}, {});

  auto root = KVLib::makeRef<KVUi::Component>();
  root->setBounds({0, 0, W, H});
  KVUi::Component* parts[] = {root->add(KVLib::Ref<KVUi::Component>(modified)), root->add(KVLib::Ref<KVUi::Component>(clean)),
                              root->add(KVLib::Ref<KVUi::Component>(search))};
  KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setRootFrame(KVUiTest::fakeFrame());
  // Both select the preset; one then moves its settings away from it.
  modified->selection().select(0, KVUi::ListSelectionModel::Replace);
  clean->selection().select(0, KVUi::ListSelectionModel::Replace);
  changed = Level{5};
  search->button().setSelected(true);
  search->textField().model()->setValue(KVUi::Value(std::string("kick")));
  for (int i = 0; i < 3; ++i) {
    parts[i]->setBounds(KVUi::Rect(8, 8 + 32 * i, W - 8, 32 + 32 * i));
    parts[i]->pack();
  }
  KVUi::Graphics g(W, H, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope d(g);
    g.clear(KVUi::Color(240, 240, 240, 255));
    for (auto& c : root->children()) KVUi::Component::paintChild(g, c.get());
  }
  root->setRootFrame(nullptr);
  KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/presets@1x.png");
}
