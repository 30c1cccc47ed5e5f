// The background loader: one load per call on a worker, delivered to every listener on the
// editor's thread with its location; nothing for an unknown kind or a failed load; nothing taken
// from or added to the plug-in's bank.
#include "editortest.h"

#include <om/ui/core/backgroundloader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::BackgroundLoader;

namespace {

// Each test writes small files, passes their locations to the editor's background loader and
// counts what its listeners receive. process() only starts a load; results arrive while
// drainTasks() runs, so nothing is checked for delivery before that call. A listener stays
// registered as long as its handle is held.
class Loads : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  BackgroundLoader& loader() { return editor().backgroundLoader(); }
  KVLib::URL wav(const std::string& name) {
    ModelTest::soxSine(path(name), 200);
    return KVLib::URL::fromPath(path(name));
  }
};

TEST_F(Loads, EachCallDeliversItsOwnResultToEveryListener) {
  const KVLib::URL a = wav("a.wav"), b = wav("b.wav");
  const std::size_t waves = plugin->bank().waves.size();
  std::vector<std::string> first, second;
  // Registered with the kind Program but sent waves, this listener must still receive both.
  auto h1 = loader().addListener(
      [&](const OM::LoadResult& r, const KVLib::URL& u) {
        ASSERT_TRUE(std::holds_alternative<KVLib::Ref<OM::Wave>>(r)) << "a wave";
        EXPECT_EQ(std::get<KVLib::Ref<OM::Wave>>(r)->url(), u);
        first.push_back(u.text());
      },
      {OM::Bank::Item::Program});
  auto h2 = loader().addListener([&](const OM::LoadResult&, const KVLib::URL& u) { second.push_back(u.text()); });
  loader().process(a);
  loader().process(b);
  drainTasks();
  // Two loads may finish in either order, so the lists are sorted before they are compared.
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  const std::vector<std::string> both{a.text(), b.text()};
  EXPECT_EQ(first, both) << "the recorded kinds filter nothing";
  EXPECT_EQ(second, both);
  EXPECT_EQ(plugin->bank().waves.size(), waves) << "the plug-in's bank is not touched";
}

TEST_F(Loads, UnknownKindsAndFailedLoadsDeliverNothing) {
  writeFile("notes.txt", "hello");
  // The length is given because the text holds zero bytes and would otherwise end at the first. It
  // is a bare header with no sound data.
  writeFile("broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  int delivered = 0;
  auto h = loader().addListener([&](const OM::LoadResult&, const KVLib::URL&) { ++delivered; });
  loader().process(KVLib::URL::fromPath(path("notes.txt")));
  // Checked before draining: an unknown kind is turned away in the call itself, while the two
  // files below fail only during loading.
  EXPECT_TRUE(editor().asyncTasks().empty()) << "no task for a kind nobody loads";
  loader().process(KVLib::URL::fromPath(path("broken.wav")));
  loader().process(KVLib::URL::fromPath(path("missing.wav")));
  drainTasks();
  EXPECT_EQ(delivered, 0);
}

TEST_F(Loads, AListenerThatLeavesDuringADeliveryIsNotCalledAgain) {
  const KVLib::URL a = wav("a.wav"), b = wav("b.wav");
  int leaver = 0, stayer = 0;
  // Declared before it is assigned so that the callback can capture it and drop its own
  // registration.
  KVLib::NotificationBinder::Handle h1;
  h1 = loader().addListener([&](const OM::LoadResult&, const KVLib::URL&) {
    ++leaver;
    h1.reset();
  });
  auto h2 = loader().addListener([&](const OM::LoadResult&, const KVLib::URL&) { ++stayer; });
  loader().process(a);
  loader().process(b);
  drainTasks();
  // The first delivery reaches both listeners, the second only the one that stayed.
  EXPECT_EQ(leaver, 1);
  EXPECT_EQ(stayer, 2);
}

} // namespace
