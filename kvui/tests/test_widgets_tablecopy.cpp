// Copy-out of table cells: the texts built from a selection, and under a private Xvfb what xclip
// reads back after Control+C, the HTML parsed by lxml as an independent witness.
#include <kvui/loop/runloop.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/table.h>

#include "fonttest.h"
#include "platform/xcb/clipboard.h"
#include "transfer/clipboard_platform.h"
#include "xclipboard.h"
#include "xserver.h"

#include <any>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KVUi;
using namespace KVUiTest;

namespace {

const auto& Text = PlatformTransferable::TextFlavour::instance();
const auto& Html = PlatformTransferable::HTMLFlavour::instance();

// The column names are fixed at three, so callers pass rows of three strings. Nothing here checks
// the length of a row.
KVLib::Ref<Table> make(const std::vector<std::vector<std::string>>& cells) {
  std::vector<Value> names;
  for (const char* n : {"A", "B", "C"}) names.push_back(Value(std::string(n)));
  std::vector<std::vector<Value>> rows;
  for (auto& r : cells) {
    std::vector<Value> row;
    for (auto& c : r) row.push_back(Value(c));
    rows.push_back(std::move(row));
  }
  auto t = KVLib::makeRef<Table>(std::move(names), std::move(rows), 0);
  t->setRowHeight(10);
  t->setBounds({0, 0, 90, 100});
  return t;
}

// The cast throws std::bad_any_cast if the data holds anything but a std::string, so a payload of
// another type fails the test.
std::string text(const Transferable& t, const DataFlavour& f) { return std::any_cast<std::string>(t.data(f)); }

struct TableCopy : FontTest {};

// The last row holds the hard cases: characters that HTML must escape, and a tab and a newline
// inside cells, which are also the separators of the plain text.
const std::vector<std::vector<std::string>> cells = {
    {"a0", "b0", "c0"}, {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"<&\">", "tab\there", "line\nbreak"}};

// Rows 0 and 2 are selected, yet the text spans rows 0 to 2: the unselected row between keeps its
// line with empty cells, two tabs for three columns. The last row gets no newline after it.
TEST_F(TableCopy, RowsModeWithAGap) {
  auto t = make(cells);
  t->columnSelectionAllowed = false;
  t->columnSelection()->select(1, ListSelectionModel::Replace);  // ignored in rows mode
  t->selectionModel()->select(0, ListSelectionModel::Replace);
  t->selectionModel()->select(2, ListSelectionModel::Add);
  auto s = t->createTransferable();
  ASSERT_TRUE(s);
  EXPECT_EQ(text(*s, Text), "a0\tb0\tc0\n\t\t\na2\tb2\tc2");
  EXPECT_EQ(text(*s, Html),
            "<html>\n<body>\n<table>\n<tr>\n<td>a0</td><td>b0</td><td>c0</td></tr>\n"
            "<tr>\n<td></td><td></td><td></td></tr>\n<tr>\n<td>a2</td><td>b2</td><td>c2</td></tr>\n"
            "</table>\n</body>\n</html>");
}

// One table goes through all the stages, so each stage starts with the selection, mode and sorter
// the one before left behind.
TEST_F(TableCopy, EscapingCellsModeSortingAndNothingSelected) {
  auto t = make(cells);
  t->columnSelectionAllowed = false;
  t->selectionModel()->select(3, ListSelectionModel::Replace);
  auto s = t->createTransferable();
  EXPECT_EQ(text(*s, Text), "<&\">\ttab\there\tline\nbreak");  // plain text unchanged
  EXPECT_NE(text(*s, Html).find("<td>&lt;&amp;&quot;&gt;</td><td>tab\there</td>"), std::string::npos);

  // Cells mode: only where selected rows meet selected columns.
  t->columnSelectionAllowed = true;
  t->selectionModel()->select(1, ListSelectionModel::Replace);
  t->columnSelection()->select(0, ListSelectionModel::Replace);
  // Column 1 lies between the selected columns 0 and 2 and comes out empty, hence two tabs in a
  // row. Only row 1 is selected, so there is no newline.
  t->columnSelection()->select(2, ListSelectionModel::Add);
  EXPECT_EQ(text(*t->createTransferable(), Text), "a1\t\tc1");

  // Sorted: view order, model values.
  t->columnSelectionAllowed = false;
  auto sorter = std::make_shared<DefaultRowSorter>(t->model());
  t->sorter(sorter);
  sorter->setSortOrder(0, 2);  // descending: a2, a1, a0, "<&\">"
  t->selectionModel()->select(0, ListSelectionModel::Replace);
  // The selection counts rows as shown: 0 and 1 are a2 and a1 here. Taken as model rows they would
  // give a0 and a1.
  t->selectionModel()->select(1, ListSelectionModel::Extend);
  EXPECT_EQ(text(*t->createTransferable(), Text), "a2\tb2\tc2\na1\tb1\tc1");

  t->selectionModel()->clear();
  EXPECT_FALSE(t->createTransferable());
  EXPECT_FALSE(t->copyToClipboard());
}

// A program whose output is read while our loop serves the clipboard.
std::string run(std::vector<std::string> argv) {
  int o[2];
  if (::pipe(o) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(o[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(o[0]);
    // execvp needs an array of pointers that ends with a null. The pointers lead into argv, which
    // stays alive until the new program replaces the child.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(o[1]);
  ::fcntl(o[0], F_SETFL, O_NONBLOCK);
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reading, checking for the child's exit and pumping take turns. A blocking read could hang:
  // xclip waits for this process to hand over the clipboard, and that happens in the pump.
  for (;;) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(o[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    int status = 0;
    // The child may write between the last read and its exit, so the pipe is drained once more or
    // the tail would be lost.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      while ((n = ::read(o[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
      break;
    }
    // Past the deadline the child is ended and reaped, and whatever was read so far is returned.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    RunLoop::instance().pump(5);
  }
  ::close(o[0]);
  return out;
}

class TableCopyX11 : public FontTest {
protected:
  // The server is started once for the suite. A non-empty reason in why makes SetUp skip each
  // test.
  static void SetUpTestSuite() {
    FontTest::SetUpTestSuite();
    why = startClipboardServer(server);
  }
  static void TearDownTestSuite() {
    stopClipboardServer(server);
    FontTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << why;
    if (::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    if (::system("/usr/bin/python3 -c 'import lxml' 2>/dev/null") != 0) GTEST_SKIP() << "python3-lxml is not installed";
  }
  static inline XServerCore* server = nullptr;
  static inline std::string why;
};

TEST_F(TableCopyX11, ControlCReachesOtherPrograms) {
  auto t = make(cells);
  t->columnSelectionAllowed = false;
  t->selectionModel()->select(1, ListSelectionModel::Replace);
  t->selectionModel()->select(3, ListSelectionModel::Add);
  KeyEvent e;
  e.source = t.get();
  e.tag = KeyEvent::Down;
  e.key.character = 'C';
  e.key.modifiers = ButtonState::Control;
  Component::dispatchShortcut(t.get(), e);
  EXPECT_TRUE(e.handled);
  EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}),
            "a1\tb1\tc1\n\t\t\n<&\">\ttab\there\tline\nbreak");
  const std::string html = run({"xclip", "-selection", "clipboard", "-o", "-t", "text/html"});
  const std::string file = std::string(KV_TEST_BINARY_DIR) + "/tablecopy.html";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(file) << html;
  // lxml's reading of it: one line per row, cells joined by "|".
  const std::string cells = run({"/usr/bin/python3", "-c",
                                 "import sys, lxml.html\n"
                                 "d = lxml.html.parse(sys.argv[1]).getroot()\n"
                                 "for tr in d.iter('tr'):\n"
                                 "  print('|'.join(td.text or '' for td in tr.iter('td')))\n",
                                 file});
  std::remove(file.c_str());
  // Here cells is the local string, which hides the table of the same name. An empty cell has no
  // text in lxml and prints as nothing, so the unselected row 2 reads as "||", and print ends each
  // row with a newline.
  EXPECT_EQ(cells, "a1|b1|c1\n||\n<&\">|tab\there|line\nbreak\n");
}

} // namespace
