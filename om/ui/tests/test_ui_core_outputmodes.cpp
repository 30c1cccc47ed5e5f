// The outputs page without its window, over the product's buses (the first four stereo only,
// the others mono or stereo) and a fake host arrangement that takes, refuses or throws.
#include <om/ui/core/outputmodes.h>

#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include "editortest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace EditorTest;
using KVPlug::BusMode;
using OM::Ui::OutputModes;

// Runs the page against the plug-in's real buses while the host's answer is scripted, so that the
// stored setting, the question to the host and the result of a click can be checked apart.
class OutputModesTest : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  // A reference into the live settings: writing through it changes them at once but tells nobody,
  // so notifyChanged() has to follow where the page should notice.
  std::vector<std::uint8_t>& stored() { return editor().settings().outputs; }
  // What the fake host was asked, as "bus mode".
  std::vector<std::string> asked;
  // The question is recorded before the answer is given, so a refusal or an exception still leaves
  // its entry in asked.
  OutputModes::Arrange fake(char answer) {
    return [this, answer](KVPlug::AudioPlugin::Bus& bus, BusMode mode) {
      asked.push_back(bus.name + " " + std::to_string(int(mode)));
      if (answer == 'x') throw std::runtime_error("host failed");
      return answer == 't';
    };
  }
};

TEST_F(OutputModesTest, OneRowPerOutputAndOnlySwitchableOnesCycle) {
  OutputModes page(editor(), fake('t'));
  const auto buses = plugin->buses(KVPlug::AudioPlugin::Output);
  ASSERT_EQ(page.rows().size(), buses.size());
  for (std::size_t i = 0; i < buses.size(); ++i) {
    EXPECT_EQ(page.rows()[i].name, "Out " + std::to_string(i + 1));
    EXPECT_EQ(page.rows()[i].switchable, i >= 4) << i;
  }
  EXPECT_FALSE(page.click(0));
  EXPECT_TRUE(asked.empty()) << "a stereo-only output has no click";
  EXPECT_EQ(page.rows()[0].current->value().toString(), "Stereo");
  // The value model must refuse as well as the click, or a stereo-only bus could be switched past
  // the page.
  EXPECT_THROW(page.rows()[0].current->setNumber(0), std::runtime_error);
  EXPECT_EQ(buses[0].mode, BusMode::Stereo);
}

TEST_F(OutputModesTest, AClickStoresTheNextLayoutBeforeTheHostIsAsked) {
  struct Case {
    const char* what;
    std::uint8_t before;
    char host;  // 't' takes it, 'f' refuses, 'x' throws
    std::uint8_t after;
    bool repaint;
  };
  // Index 5 is "Out 6", which can be mono (1) or stereo (2). A click moves 2 to 1 and 1 to 2, and
  // the unsupported 6 falls to 1. A repaint is due only when the host takes the layout.
  const std::vector<Case> cases = {
      {"stereo to mono, taken", 2, 't', 1, true},
      {"mono to stereo, taken", 1, 't', 2, true},
      {"refused: the settings keep it", 2, 'f', 1, false},
      {"thrown: the settings keep it", 1, 'x', 2, false},
      {"a stored layout not supported: the first one", 6, 't', 1, true},
  };
  for (const Case& c : cases) {
    asked.clear();
    OutputModes page(editor(), fake(c.host));
    stored()[5] = c.before;
    editor().notifyChanged();
    int changes = 0;
    // Added after the starting value has been announced, so the count covers the click alone.
    auto h = page.rows()[5].stored->addChangeListener([&](const KVUi::ValueModelEvent&) { ++changes; });
    if (c.host == 'x') EXPECT_THROW(page.click(5), std::runtime_error) << c.what;
    else EXPECT_EQ(page.click(5), c.repaint) << c.what;
    EXPECT_EQ(stored()[5], c.after) << c.what;
    EXPECT_EQ(changes, 1) << c.what;
    EXPECT_EQ(asked, std::vector<std::string>{"Out 6 " + std::to_string(c.after)}) << c.what;
  }
}

TEST_F(OutputModesTest, TheStoredLayoutFollowsARebuiltListAndTheRealBusSwitches) {
  OutputModes page(editor());
  // Leaves two entries, both stereo. Reading the row at index 6 must then grow the list to seven
  // entries, with the new one reading as stereo.
  stored().assign(2, 2);  // a reload with fewer outputs
  EXPECT_EQ(page.rows()[6].stored->value().toString(), "Stereo");
  EXPECT_EQ(stored().size(), 7u);
  page.rows()[6].stored->setValue(KVUi::Value(std::string("Mono")));
  EXPECT_EQ(stored()[6], 1);
  page.click(6);  // the plug-in's own arrangement
  EXPECT_EQ(stored()[6], 2);
}

} // namespace
