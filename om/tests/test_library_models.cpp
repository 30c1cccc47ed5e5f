// The library tab's tables: paging (with the reads counted), sorting, text search and the row
// operations, over a library of a thousand samples.
#include <om/library/library.h>

#include "library/libraryimpl.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using OM::Library;
using KVUi::RowSorter;

// Row ids follow the order of insertion: s0000 is id 1 and s0999 is id 1000, then come a%b, a_b
// and axb as 1001 to 1003. The tests rely on this offset of one between number and id.
class LibraryModels : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    lib = std::make_unique<Library>(KVLib::FS::Filename(dir.string()));
    auto& db = lib->impl()->database();
    // One transaction around all the inserts spares a commit for each of the thousand rows.
    db.exec("BEGIN");
    // The first container of a new library gets row id 1, which the statement below writes as a
    // fixed PARENT.
    db.exec("INSERT INTO CONTAINERS(URL, FILE) VALUES('file:///lib/', '/lib')");
    OM::Library::Statement s(db.getHandle(), "INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES(?, ?, 1)");
    for (int i = 0; i < 1000; ++i) {
      char name[16];
      // Four digits with leading zeros make the order of the texts the same as the order of the
      // numbers.
      std::snprintf(name, sizeof name, "s%04d", i);
      OM::Library::Statement::Scope scope(s);
      s.bind(std::string("file:///lib/") + name + ".wav", std::string(name)).exec();
    }
    // Two names contain a LIKE wildcard, and axb is what a_b would match if its underscore were
    // taken as one.
    for (const char* n : {"a%b", "a_b", "axb"}) {
      OM::Library::Statement::Scope scope(s);
      s.bind(std::string("file:///lib/x") + KVLib::URL::escape(n), std::string(n)).exec();
    }
    db.exec("COMMIT");
    lib->impl()->operationsOf("SAMPLES").tagCategories({1, 2}, {"BASS"}, {}, false);
  }
  std::unique_ptr<Library> lib;
};

TEST_F(LibraryModels, PagesAreReadOnlyWhenARowLiesOutsideThem) {
  auto [model, sorter, ops] = lib->sampleModel();
  EXPECT_EQ(model->rowCount(), 1003);
  EXPECT_EQ(model->rowCount(), 1003);
  // The number of rows is read once and kept, so two calls cost one read. Passing true also starts
  // the tally again, which is why the next check expects 1 and not 2.
  EXPECT_EQ(OM::libraryModelReads(*model, true), 1);
  EXPECT_EQ(model->value(0, 250), "s0250");
  EXPECT_EQ(model->value(1, 300), "/lib");
  // Still within the page fetched for row 250. Row 350 is the first one outside it and costs the
  // second read.
  EXPECT_EQ(model->value(0, 349), "s0349");
  EXPECT_EQ(OM::libraryModelReads(*model, false), 1);
  EXPECT_EQ(model->value(0, 350), "s0350");
  EXPECT_EQ(OM::libraryModelReads(*model, false), 2);
  EXPECT_EQ(model->value(2, 0), "BASS");
  EXPECT_THROW(model->value(3, 0), std::out_of_range);
  // Rows run from 0 to 1002, so 1003 is just past the end; columns run from 0 to 2.
  EXPECT_THROW(model->value(0, 1003), std::out_of_range);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->columnName(1), "Parent");
  EXPECT_FALSE(model->isEditable(0, 0));
}

TEST_F(LibraryModels, SearchTakesItsTextLiterally) {
  auto [model, sorter, ops] = lib->sampleModel();
  int changes = 0;
  KVLib::NotificationBinder::Handle h = model->structureChanged().bind([&](int a, int b) {
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    ++changes;
  });
  // "s09" matches s0900 to s0999, a hundred rows. "BASS" matches by category, not by name, and
  // each wildcard finds only the one name that contains it. The empty text lifts the filter.
  const struct {
    const char* text;
    std::int64_t rows;
  } cases[] = {{"s09", 100}, {"BASS", 2}, {"%", 1}, {"_", 1}, {"a_b", 1}, {"'; DROP TABLE SAMPLES; --", 0}, {"", 1003}};
  for (const auto& c : cases) {
    ops->setSearchText(c.text);
    EXPECT_EQ(model->rowCount(), c.rows) << c.text;
  }
  // Each of the seven texts differs from the one before it, and the first from the initial empty
  // one, so each call reports one change.
  EXPECT_EQ(changes, 7);
  ops->setSearchText("");
  EXPECT_EQ(changes, 7);  // the same text again changes nothing
  ops->setSearchText("nothing like it");
  EXPECT_EQ(model->rowCount(), 0);
  // Row id 5 exists but is filtered out, and -1 says that it has no position.
  EXPECT_EQ(ops->positionOf(5), -1);
  ops->setSearchText("s099");
  EXPECT_EQ(ops->idAt(3), 994);  // s0993 is row id 994
  EXPECT_EQ(ops->positionOf(994), 3);
}

TEST_F(LibraryModels, SortingByKeysMostRecentFirst) {
  auto [model, sorter, ops] = lib->sampleModel();
  std::vector<std::pair<std::uint64_t, std::int64_t>> seen;  // event, converted row
  KVLib::NotificationBinder::Handle h = sorter->events().bind([&](std::uint64_t e) {
    // The sorter is asked while the event is being delivered, the only time it converts: at the
    // beginning from an old row to its id, at the end from that id to its new row.
    seen.emplace_back(e, e == RowSorter::sortBegin ? sorter->viewToModel(0) : sorter->modelToView(1));
  });
  sorter->setSortOrder(0, RowSorter::descending);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(RowSorter::sortBegin, std::int64_t(1)));  // row 0 was id 1
  // In descending order s0999 takes row 0 and s0000, which is id 1, takes row 999; axb, a_b and
  // a%b fill rows 1000 to 1002.
  EXPECT_EQ(seen[1], std::make_pair(RowSorter::sortEnd, std::int64_t(999)));  // id 1 now before the a... names
  EXPECT_EQ(model->value(0, 0), "s0999");
  EXPECT_EQ(sorter->viewToModel(5), 5);  // no change in progress: unchanged
  // The newest key becomes the primary one and the earlier sort by name decides among equals, so
  // the two BASS rows lead with s0001 before s0000.
  sorter->setSortOrder(2, RowSorter::descending);
  sorter->setSortOrder(2, RowSorter::descending);  // the same order: no events
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(sorter->primarySortColumn(), 2);
  EXPECT_EQ(model->value(0, 0), "s0001");  // BASS first, then by name descending
  EXPECT_EQ(model->value(0, 1), "s0000");
  EXPECT_EQ(model->value(0, 2), "s0999");
  // Dropping the primary key brings the name column back to first place with the direction it had
  // before.
  sorter->setSortOrder(2, RowSorter::unsorted);
  EXPECT_EQ(sorter->primarySortColumn(), 0);
  EXPECT_EQ(sorter->sortOrder(0), RowSorter::descending);
  EXPECT_THROW(sorter->sortOrder(3), std::out_of_range);
}

// Rows of equal names: what a page shows at a position is what the operations act on.
TEST_F(LibraryModels, PositionsAgreeAmongEqualNames) {
  auto& db = lib->impl()->database();
  db.exec("BEGIN");
  OM::Library::Statement c(db.getHandle(), "INSERT INTO CONTAINERS(URL, FILE) VALUES(?, ?)");
  OM::Library::Statement s(db.getHandle(), "INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES(?, 'same', ?)");
  // All 300 samples share one name, and only their containers tell them apart. Sorting by name
  // leaves their order open unless the page query and the position lookup settle ties in the same
  // way.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    {
      OM::Library::Statement::Scope scope(c);
      c.bind("file:///c" + n + "/", "/c" + n).exec();
    }
    OM::Library::Statement::Scope scope(s);
    // The last row id is still that of the container just inserted, because the arguments are
    // evaluated before this statement runs.
    s.bind("file:///c" + n + "/same.wav", std::int64_t(db.getLastInsertRowid())).exec();
  }
  db.exec("COMMIT");
  auto [model, sorter, ops] = lib->sampleModel();
  ops->setSearchText("same");
  for (int order : {RowSorter::unsorted, RowSorter::ascending, RowSorter::descending}) {
    sorter->setSortOrder(0, order);
    for (std::int64_t p : {0, 99, 100, 150, 299}) {
      // The Parent column shows the container's path, for example /c17, from which the sample's
      // whole URL can be built and compared with what the operations return.
      const std::string shown = model->value(1, p);
      EXPECT_EQ(ops->urls({std::uint64_t(p)}).at(0).text(), "file://" + shown + "/same.wav") << order << " @" << p;
      EXPECT_EQ(ops->positionOf(ops->idAt(p)), p);
    }
  }
}

TEST_F(LibraryModels, RowOperations) {
  auto [model, sorter, ops] = lib->sampleModel();
  int changes = 0;
  KVLib::NotificationBinder::Handle h = model->structureChanged().bind([&](int, int) { ++changes; });
  EXPECT_EQ(ops->kinds({0, 1}), (std::vector<int>{4, 4}));
  // The cast turns -1 into the largest 64-bit value, which is no row position and is refused.
  EXPECT_THROW(ops->kinds({std::uint64_t(-1)}), std::invalid_argument);
  EXPECT_EQ(ops->categories({0, 1}), std::vector<std::string>{"BASS"});
  EXPECT_EQ(ops->urls({2}).at(0).text(), "file:///lib/s0002.wav");
  ops->tagCategories({2, 3, 5}, {"PAD"}, {}, false);
  EXPECT_EQ(model->value(2, 5), "PAD");
  // The numbers are positions in the table, not row ids: s0000, s0001 and s0007 go.
  ops->remove({0, 1, 7});
  EXPECT_GE(changes, 2);
  EXPECT_EQ(model->rowCount(), 1000);
  EXPECT_EQ(model->value(0, 0), "s0002");
  // After the removal s0002 to s0006 fill rows 0 to 4, and as s0007 is gone row 5 shows s0008.
  EXPECT_EQ(model->value(0, 5), "s0008");
}

TEST_F(LibraryModels, Categories) {
  auto [model, sorter, search] = lib->categoryModel();
  EXPECT_EQ(model->columnName(1), "Parent Categories");
  search->setSearchText("GUITAR");
  ASSERT_GE(model->rowCount(), 2);
  std::string parents;
  // The search also returns rows that merely mention GUITAR, so the row with exactly this name has
  // to be picked out.
  for (std::int64_t r = 0; r < model->rowCount(); ++r)
    if (model->value(0, r) == "GUITAR") parents = model->value(1, r);
  // The order in which the parents are joined is not fixed, so both are accepted.
  EXPECT_TRUE(parents == "PLUCKED,STRING" || parents == "STRING,PLUCKED") << parents;
}

} // namespace
