// Drops on the layouts: items collected from dropped waves, regions and files, and regions made
// from the laid-out items, playing what the bank holds after the drop.
#include "editortest.h"
#include "scripted.h"

#include <om/ui/transfer/dropimporter.h>
#include <om/ui/transfer/flavours.h>

#include <om/files/saver.h>
#include <om/model/bank.h>
#include <om/model/performance.h>

#include <kvplug/uix/flavours.h>
#include <kvui/transfer/transferable.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using OM::Ui::DropImporter;
using OM::Ui::LayoutItem;
using Urls = std::vector<KVLib::URL>;

class Drops : public EditorTest::ScriptedFixture<> {
protected:
  // The base SetUp runs first, since install() and editor() work on the fixture it prepares. P is
  // built before the bank because slot 0 names it.
  void SetUp() override {
    ScriptedFixture::SetUp();
    program("P");
    install(build.bank({{"Live", {{0, "P"}}}}));
    ModelTest::soxSine(path("one.wav"), 300);
    ModelTest::soxSine(path("two.wav"), 300);
    std::ofstream(path("notes.txt")) << "text";
    OM::Saver saver(editor().settings(), {});
    // This matrix is written to disk after the bank was installed and is not added to it, so a
    // test can drop it as a file that the bank does not hold yet. Alternative 4 of the saver's
    // item is the matrix.
    auto m = build.matrix({"N", 1, 1, {"kick"}});
    saver.save(OM::Saver::Item(std::in_place_index<4>, m.get()), KVLib::FS::Filename(path("N.ommatrix")));
  }
  KVLib::URL url(const std::string& name) { return KVLib::URL::fromPath(path(name)); }
  // The result keeps a bare pointer to t, so t must outlive it. Kind 0 serves as a drop in these
  // tests and kind 1 as a paste.
  KVUi::TransferSupport support(const KVUi::Transferable& t, int kind = 0) {
    KVUi::TransferSupport s;
    s.transferable = &t;
    s.kind = kind;
    return s;
  }
  // Gives the message of the exception that f throws, or an empty string when it throws none.
  // Anything not derived from std::exception passes through.
  static std::string what(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(Drops, FilesBecomeItemsAndThenRegionsOfTheBanksObjects) {
  // The text file yields no item, so item and list positions part here: four URLs give three
  // items, and N.ommatrix is item 1 but URL 2.
  KVUi::SimpleSelection<Urls> files(KVPlug::Uix::URLListFlavour::instance(),
                                    Urls{url("one.wav"), url("notes.txt"), url("N.ommatrix"), url("two.wav")});
  DropImporter importer(editor());
  const std::vector<LayoutItem> items = importer.collect(support(files), nullptr);
  ASSERT_EQ(items.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<KVLib::Ref<OM::Wave>>(items[0].source)) << "a sample file loads at once";
  EXPECT_EQ(std::get<KVLib::Ref<OM::Wave>>(items[0].source)->name(), "one");
  // Unlike a wave, a matrix file is kept as an index until regions are made, so makeRegions must
  // get the same file list that collect read.
  ASSERT_TRUE(std::holds_alternative<std::size_t>(items[1].source));
  EXPECT_EQ(std::get<std::size_t>(items[1].source), 2u) << "the matrix file's position in the list";
  EXPECT_EQ(items[1].bounds, DropImporter::defaultBounds);
  EXPECT_EQ(items[1].rootKey, 255);
  ASSERT_TRUE(std::holds_alternative<KVLib::Ref<OM::Wave>>(items[2].source));
  EXPECT_EQ(std::get<KVLib::Ref<OM::Wave>>(items[2].source)->name(), "two");
  EXPECT_EQ(importer.loaded().size(), 2u);

  // Counted after collect, so the growth by two below shows that the loaded waves enter the bank
  // in makeRegions and not before.
  const std::size_t waves = editor().bank().waves.size();
  const std::vector<KVLib::Ref<OM::Region>> regions = importer.makeRegions(support(files), items);
  ASSERT_EQ(regions.size(), 3u);
  const OM::Bank& bank = editor().bank();
  EXPECT_EQ(bank.waves.size(), waves + 2);
  EXPECT_EQ(regions[0]->wave(), std::get<KVLib::Ref<OM::Wave>>(items[0].source).get()) << "the collected wave, loaded once";
  for (const auto& r : regions) {
    // A mapping's source is a variant: index 0 holds a wave, index 1 a matrix. Looking its URL up
    // in the bank and comparing addresses proves that the region plays the bank's own object and
    // not a second copy.
    const OM::Mapping::Source& source = static_cast<const OM::Mapping&>(*r).source();
    if (source.index() == 1) {
      const OM::LoadResult found = bank.find(OM::Bank::Item::WaveMatrix, std::get<1>(source)->url());
      ASSERT_EQ(found.index(), 4u);
      EXPECT_EQ(std::get<4>(found).get(), std::get<1>(source).get());
    } else {
      const OM::LoadResult found = bank.find(OM::Bank::Item::Wave, std::get<0>(source)->url());
      ASSERT_EQ(found.index(), 5u);
      EXPECT_EQ(std::get<5>(found).get(), std::get<0>(source).get());
    }
  }
  EXPECT_EQ(static_cast<const OM::Mapping&>(*regions[1]).source().index(), 1u);
  EXPECT_EQ(regions[1]->bounds(), DropImporter::defaultBounds);

  // Without loading, what the bank lacks cannot be mapped.
  OM::Bank empty;
  // The overload that is given a bank loads nothing. The first item already holds its wave, yet
  // the call fails because that wave is not in this bank, and the message names its URL.
  EXPECT_EQ(what([&] { importer.makeRegions(support(files), empty, items); }), "Unmappable: " + url("one.wav").text());
  importer.clear();
  EXPECT_TRUE(importer.loaded().empty());
}

TEST_F(Drops, DroppedWavesAndRegions) {
  auto kick = editor().bank().waves.at(0);
  KVUi::SimpleSelection<std::vector<KVLib::Ref<OM::Wave>>> waves(OM::Ui::waveFlavour(), {kick});
  DropImporter importer(editor());
  auto items = importer.collect(support(waves), nullptr);
  ASSERT_EQ(items.size(), 1u);
  auto made = importer.makeRegions(support(waves), plugin->editedBank(), items);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->wave(), kick.get()) << "the dropped wave itself";

  // Regions take the laid-out bounds, their fades moved along; a paste keeps the region's own.
  OM::Region& source = *editor().bank().programs.at(0)->groups.at(0)->regions.at(0);  // keys 0-63
  // The fade edge lies 63 - 60 = 3 keys inside the region's high key. With the high key laid out
  // at 83 it has to land on 80.
  source.setFadeHighKey(60);
  KVUi::SimpleSelection<std::vector<KVLib::Ref<OM::Region>>> regions(OM::Ui::regionFlavour(),
                                                                      {KVLib::Ref<OM::Region>(&source)});
  items = importer.collect(support(regions), nullptr);
  ASSERT_EQ(items.size(), 1u);
  // A dropped region is referred to by its position in the dropped list, while its bounds are
  // copied into the item, where the layout may change them.
  EXPECT_EQ(std::get<std::size_t>(items[0].source), 0u);
  EXPECT_EQ(items[0].bounds->high.key, 63);
  items[0].bounds = Midi::Bounds{{10, 0}, {83, 127}};
  OM::Bank& bank = plugin->editedBank();
  made = importer.makeRegions(support(regions), bank, items);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].get(), &source);
  EXPECT_EQ(made[0]->bounds().low.key, 10);
  EXPECT_EQ(made[0]->bounds().high.key, 83);
  EXPECT_EQ(made[0]->fade().high.key, 80) << "three keys inside the high edge, as before";
  // The items still carry the changed bounds 10 to 83, so a high key of 63 can only come from the
  // source region.
  made = importer.makeRegions(support(regions, 1), bank, items);
  EXPECT_EQ(made[0]->bounds().high.key, 63) << "a paste keeps the bounds";

  // The dropped list has one region, so index 3 is out of range.
  items[0].source = std::size_t(3);
  EXPECT_THROW(importer.makeRegions(support(regions), bank, items), std::out_of_range);
  // A region drop expects an index in the item; a wave there is the wrong alternative of the
  // variant.
  items[0].source = kick;
  EXPECT_THROW(importer.makeRegions(support(regions), bank, items), std::bad_variant_access);
}

} // namespace
