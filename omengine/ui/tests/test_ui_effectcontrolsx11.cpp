// The convolution reverb's impulse field under Xvfb: a click runs the file dialog in the slot's
// folder, and the file chosen there goes to the slot; a cancelled dialog changes nothing.
#include <omengine/ui/effectcontrols.h>

#include <kvui/files/fileselector.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/textfield.h>

#include "controlx11.h"
#include "tempfolder.h"

#include <fstream>
#include <sys/stat.h>

using namespace OMEngine;
using KVUi::Component;

namespace {

// Depth first, every component of the subtree that is a T.
template <class T> void gather(Component& c, std::vector<T*>& out) {
  // The cast gives null for a component that is not a T, and c itself is tested before its
  // children. The result is therefore in tree order, which the tests rely on when they pick a
  // field by index.
  if (auto* t = dynamic_cast<T*>(&c)) out.push_back(t);
  for (const auto& k : c.children()) gather(*k, out);
}
// Gives an empty vector when no dialog is open. The pointers belong to the dialog's tree, so they
// are fetched again in each step and not kept past its closing.
template <class T> std::vector<T*> inDialog() {
  std::vector<T*> out;
  if (KVUi::Frame* f = KVUi::FileSelector::openDialog()) gather(*f, out);
  return out;
}

struct ImpulseField : KVUiTest::ControlWindow {
  // Clicks the field and runs the steps inside the dialog's modal loop.
  void clickWith(Component& field, std::vector<KVUiTest::Script::Step> steps) {
    // This step goes in front of the caller's own and has no action. It waits until the dialog is
    // open with a table and at least two text fields, so later steps may index them without
    // checking.
    steps.insert(steps.begin(), {[] {
                                   KVUi::Frame* f = KVUi::FileSelector::openDialog();
                                   return f && f->isOpen() && !inDialog<KVUi::Table>().empty() && inDialog<KVUi::TextField>().size() >= 2;
                                 },
                                 [] {}});
    // The script has to exist before the click, because processMouseEvent does not return until
    // the modal loop ends. The second callback is the way out for a stuck script: it closes the
    // dialog so the loop can finish.
    KVUiTest::Script s(std::move(steps), [] {
      if (KVUi::Frame* f = KVUi::FileSelector::openDialog()) f->close();
    });
    KVUi::MouseEvent click;
    click.source = &field;
    click.tag = KVUi::MouseEvent::Clicked;
    click.button = 1;
    field.processMouseEvent(click);
    EXPECT_FALSE(s.bailed());
  }
  void pressButton(const std::string& text) {
    for (auto* b : inDialog<KVUi::Button>())
      if (auto* l = dynamic_cast<KVUi::Label*>(b->content()); l && l->text() == text) {
        // Aims at the button's centre, first in its own coordinates and then on the screen: a
        // button 80 by 24 is hit at (40, 12). The return after the release matters, since the
        // click may close the dialog the remaining pointers belong to.
        moveToScreen(onScreen(*b, KVUi::Point(b->bounds().width() / 2, b->bounds().height() / 2)));
        press();
        release();
        return;
      }
    ADD_FAILURE() << "no button " << text;
  }
  static std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto tables = inDialog<KVUi::Table>();
    // The empty test comes first, so a dialog without a table yields no rows instead of reading
    // tables[0].
    for (std::uint64_t r = 0; !tables.empty() && r < tables[0]->model()->rows(); ++r)
      out.push_back(tables[0]->model()->value(0, std::int64_t(r)));
    return out;
  }
};

} // namespace

TEST_F(ImpulseField, ClickChoosesAFileInTheSlotsFolder) {
  KVTest::TempFolder folder("kv-impulse");
  ::mkdir((folder.string() + "/halls").c_str(), 0755);
  // An ofstream creates a file but not its folder, so halls has to be made before this loop.
  for (const char* f : {"halls/large.wav", "halls/small.wav"}) std::ofstream(folder.string() + "/" + f) << "x";
  FXWrapper fx(15);
  fx.unit()->setTextParam(0, folder.string() + "/halls/large.wav");
  std::vector<std::string> stored;
  int reported = 0;
  Ui::fx_options o;
  // Only records the path and leaves the unit alone.
  o.setFile = [&](KVPlug::FX::Unit&, std::size_t, const std::string& path) { stored.push_back(path); };
  o.reportError = [&] { ++reported; };
  auto panel = Ui::make_effect_controls(fx, o);
  std::vector<KVUi::TextField*> fields;
  gather(*panel, fields);
  ASSERT_EQ(fields.size(), 1u);

  std::vector<std::string> seen;
  // The rows are read before the name is typed, and Open is pressed in a step of its own.
  clickWith(*fields[0], {{[] { return true; }, [&] {
                            seen = rows();
                            inDialog<KVUi::TextField>()[1]->setText("small.wav");
                          }},
                         {[] { return true; }, [&] { pressButton("Open"); }}});
  EXPECT_EQ(seen, (std::vector<std::string>{"large.wav", "small.wav"})) << "the dialog opens in the slot's folder";
  // The bare name small.wav comes back joined to the dialog's folder.
  EXPECT_EQ(stored, std::vector<std::string>({folder.string() + "/halls/small.wav"}));

  // Cleared so that the check below speaks for the cancelled dialog alone, while reported covers
  // both clicks.
  stored.clear();
  clickWith(*fields[0], {{[] { return true; }, [&] { pressButton("Cancel"); }}});
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(reported, 0);
}
