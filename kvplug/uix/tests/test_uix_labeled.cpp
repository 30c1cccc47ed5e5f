// Labelled text sliders and menus: when the caption gives way to the value and back; the
// beat-length menu's columns.
#include <kvplug/uix/enummenu.h>
#include <kvplug/uix/labeled.h>

#include "fonttest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVPlug;
using KVPlug::Uix::Labeled;

namespace {

class LabeledTest : public KVUiTest::FontTest {};

std::shared_ptr<KVUi::NumberModel> numberModel(std::int64_t& n) {
  return KVUi::make_number_model([&n] { return n; }, [&n](std::int64_t v) { n = v; }, 0, 100);
}

template <class L> void mouse(L& w, std::uint64_t tag) {
  KVUi::MouseEvent e;
  e.source = &w;
  e.tag = tag;
  w.processMouseEvent(e);
}

template <class L> void tick(L& w, int n) {
  for (int i = 0; i < n; ++i) w.idle();
}

// The run loop's ticks reach the widget only while it asks for them.
template <class L> void loopTicks(L& w, int n) {
  for (int i = 0; i < n; ++i)
    if (w.flags() & KVUi::Component::WantsIdle) w.idle();
}

} // namespace

// A gesture that begins pauses the countdown: the ticks stop and the value stays until the next
// exit or change starts a new one.
TEST_F(LabeledTest, GestureBeginPausesTheCountdown) {
  struct Step {
    const char* what;
    int ticks;
    bool showsValue;
    int countdown;
  };
  const std::vector<std::vector<Step>> scripts = {
      {{"change", 4, true, 6}, {"begin", 50, true, 6}, {"end", 50, true, 6}, {"change", 10, false, 0}},
      {{"enter", 0, true, 0}, {"exit", 3, true, 22}, {"begin", 40, true, 22}, {"enter", 0, true, 22}, {"end", 5, true, 22},
       {"exit", 25, false, 0}},
      // A change during the gesture starts the 10 ticks again.
      {{"begin", 0, true, 0}, {"change", 10, true, 0}},
  };
  for (std::size_t s = 0; s < scripts.size(); ++s) {
    std::int64_t n = 10;
    auto model = numberModel(n);
    auto w = KVLib::Ref<Labeled<KVUi::TextSlider>>(new Labeled<KVUi::TextSlider>("Vol", model, 5));
    for (const Step& st : scripts[s]) {
      const std::string what = st.what;
      if (what == "enter") mouse(*w, KVUi::MouseEvent::Entered);
      else if (what == "exit") mouse(*w, KVUi::MouseEvent::Exited);
      else if (what == "change") model->setNumber(model->number() + 1);
      else if (what == "begin") w->beginEdit();
      else if (what == "end") w->endEdit();
      loopTicks(*w, st.ticks);
      SCOPED_TRACE("script " + std::to_string(s) + " after " + what);
      EXPECT_EQ(w->showsValue(), st.showsValue);
      EXPECT_EQ(w->showValueTicks(), st.countdown);
    }
  }
}

TEST_F(LabeledTest, StripSlidersTakeTheDefaultFlags) {
  std::int64_t n = 1;
  auto w = KVLib::Ref<Labeled<KVUi::TextSlider>>(new Labeled<KVUi::TextSlider>("Poly", numberModel(n), 3));
  EXPECT_TRUE(w->hasStyleFlag(Labeled<KVUi::TextSlider>::defaultFlags));
}

// One script of events per row, with what shows after it.
TEST_F(LabeledTest, CaptionAndValueInTurn) {
  struct Step {
    const char* what;
    int ticks;
    bool showsValue;
  };
  const std::vector<std::vector<Step>> scripts = {
      {{"enter", 0, true}, {"exit", 24, true}, {"", 1, false}},
      // Re-entering before the 25 ticks are over keeps the value without a gap.
      {{"enter", 0, true}, {"exit", 20, true}, {"enter", 0, true}, {"", 30, true}, {"exit", 25, false}},
      // A change made elsewhere shows the value for 10 ticks.
      {{"change", 9, true}, {"", 1, false}},
      {{"", 0, false}},
  };
  for (std::size_t s = 0; s < scripts.size(); ++s) {
    std::int64_t n = 10;
    auto model = numberModel(n);
    auto w = KVLib::Ref<Labeled<KVUi::TextSlider>>(new Labeled<KVUi::TextSlider>("Cutoff", model, 5, 0));
    for (const Step& st : scripts[s]) {
      std::string what = st.what;
      if (what == "enter") mouse(*w, KVUi::MouseEvent::Entered);
      else if (what == "exit") mouse(*w, KVUi::MouseEvent::Exited);
      else if (what == "change") model->setNumber(model->number() + 1);
      tick(*w, st.ticks);
      EXPECT_EQ(w->showsValue(), st.showsValue) << "script " << s << " after " << (what.empty() ? "waiting" : what);
    }
  }
}

TEST_F(LabeledTest, MinimalSizeFitsTheCaption) {
  std::int64_t n = 1;
  // Without a width in characters the caption is measured by its own text.
  auto w = KVLib::Ref<Labeled<KVUi::TextSlider>>(new Labeled<KVUi::TextSlider>("A rather long caption", numberModel(n), 0, 0));
  auto plain = KVLib::Ref<KVUi::TextSlider>(new KVUi::TextSlider(numberModel(n), 0, {}));
  KVUi::Size caption = w->captionAttributes().measure("A rather long caption", 0, 0);
  EXPECT_GE(w->minimalSize().w, caption.w);
  EXPECT_GT(w->minimalSize().w, plain->minimalSize().w);
}

// The menu's face is blank unless hovered (or in a gesture); the event tag is the label's own.
TEST_F(LabeledTest, MenuFaceFollowsHover) {
  std::int64_t n = 1;
  auto model = numberModel(n);
  auto m = KVLib::Ref<Labeled<KVUi::Menu>>(new Labeled<KVUi::Menu>("Mode", model, 5, 0x400));
  m->add(KVUi::Menu::Item(KVUi::Value(std::int64_t(0))));
  m->add(KVUi::Menu::Item(KVUi::Value(std::int64_t(1))));
  auto* face = dynamic_cast<KVUi::Label*>(m->label());
  ASSERT_NE(face, nullptr);
  auto show = [&] {
    KVUi::LabelValueEvent e;
    e.source = m.get();
    e.tag = KVUi::Tags::labelValue;
    KVUi::Value v(std::string("Fast"));
    e.value = &v;
    m->notify(e);
    return face->text();
  };
  EXPECT_EQ(show(), "");
  mouse(*m, KVUi::MouseEvent::Entered);
  EXPECT_EQ(show(), "Fast");
  mouse(*m, KVUi::MouseEvent::Exited);
  EXPECT_EQ(show(), "");
}

TEST_F(LabeledTest, BeatLengthMenuHasThreeColumnsEachHeadedByNone) {
  KVLib::Ref<Uix::BeatLengthMenu> m(new Uix::BeatLengthMenu(nullptr, 5, 0x400));
  const auto& items = m->items();
  ASSERT_EQ(items.size(), 48u);
  EXPECT_EQ(m->columnLength(), 16u);
  const std::vector<std::vector<std::string>> columns = {
      {"--", "1/128T", "1/64T", "1/32T"}, {"--", "1/128", "1/64", "1/32"}, {"--", "1/128.", "1/64.", "1/32."}};
  const std::vector<std::string> last = {"16/1T", "16/1", "16/1."};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t r = 0; r < columns[c].size(); ++r) EXPECT_EQ(items[c * 16 + r]->caption(), columns[c][r]) << c << "," << r;
    EXPECT_EQ(items[c * 16 + 15]->caption(), last[c]);
  }
  int none = 0;
  for (const auto& it : items) none += it->caption() == "--";
  EXPECT_EQ(none, 3);
  EXPECT_EQ(items[1]->id, 44);  // "1/128T"
  EXPECT_TRUE(items[1]->value == KVUi::Value(BeatTraits::Length(44)));
  EXPECT_FALSE(items[1]->value == KVUi::Value(BeatTraits::Length(43)));
}
