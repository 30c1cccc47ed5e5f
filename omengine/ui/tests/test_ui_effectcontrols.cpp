// The effect controls of every unit kind: which control each parameter gets, that each control
// edits its parameter, the delay's tempo-sync linking and the convolution reverb's file field.
#include <omengine/ui/effectcontrols.h>

#include <kvplug/uix/labeled.h>
#include <kvplug/uix/vparammodel.h>

#include "fonttest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include <kvui/components/layouts.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/textfield.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace OMEngine;
using namespace OMEngine::Ui;
using KVUi::Component;

namespace {

constexpr std::int32_t wetId = 0x57455400, dryId = 0x44525900;

// A head panel with one placeholder per mix id, and options that point at it. options refers to
// head and poll, so a fixture must outlive each panel built from it.
struct Fixture {
  Fixture() {
    head = KVLib::Ref<KVUi::Panel>(new KVUi::Panel());
    for (std::int32_t id : {wetId, dryId}) {
      auto placeholder = KVLib::Ref<Component>(new KVUi::Spacer(0));
      placeholder->setComponentId(id);
      head->add(std::move(placeholder));
    }
    options.head = head.get();
    options.pollSource = &poll;
    options.mix = {MixSlot{wetId, "small"}, MixSlot{dryId, "small"}};
  }

  // The grid constraints of the control with this id, or null if there is none or the panel has
  // another layout. panel must be a LayoutComponent, since the static_cast does not check it.
  const KVUi::GridBagContraints* cell(Component& panel, std::int32_t id) {
    Component* c = panel.findDescendant(id);
    auto* layout = dynamic_cast<KVUi::GridBagLayout2*>(static_cast<KVUi::LayoutComponent&>(panel).layout().get());
    return c && layout ? layout->constraintsOf(c) : nullptr;
  }

  KVPlug::BasicPollSource poll;
  KVLib::Ref<KVUi::Panel> head;
  fx_options options;
};

class EffectControls : public KVUiTest::FontTest, public Fixture {};

// One character per byte, the highest first. Control ids add the position to the lowest byte:
// where that is '0', adding 10 gives ':', so the delay's split switch reads "SW0:".
std::string fourCCText(std::int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((std::uint32_t(id) >> shift) & 0xFF);
  return s;
}

// Searches depth first, c itself included; null if there is no text field.
KVUi::TextField* textFieldIn(Component& c) {
  if (auto* t = dynamic_cast<KVUi::TextField*>(&c)) return t;
  for (const auto& k : c.children())
    if (auto* t = textFieldIn(*k)) return t;
  return nullptr;
}

} // namespace

// Every kind builds; each of its parameters gets the control its range asks for, and that
// control edits the parameter.
TEST_F(EffectControls, EveryKindBuildsAndEdits) {
  for (std::int32_t kind = 0; kind < KVPlug::FX::Unit::kindCount; ++kind) {
    SCOPED_TRACE(std::string(KVPlug::FX::Unit::kindName(kind)));
    // Gives each kind a new head. Declared before fx and panel, it is destroyed after them, as the
    // panel's models need its poll source.
    Fixture fresh;
    FXWrapper fx(kind);
    auto panel = make_effect_controls(fx, fresh.options);
    ASSERT_TRUE(panel);
    auto classes = panel->classNames();
    EXPECT_NE(std::find(classes.begin(), classes.end(), "fx-controls"), classes.end());
    for (std::int32_t id : {wetId, dryId}) {
      Component* mix = fresh.head->findDescendant(id);
      // A Dial under the mix id proves that the placeholder, a Spacer, was replaced.
      ASSERT_TRUE(dynamic_cast<KVUi::Dial*>(mix)) << fourCCText(id);
      EXPECT_EQ(mix->isEnabled(), kind != KVPlug::FX::Unit::emptyKind);
    }
    if (kind == KVPlug::FX::Unit::emptyKind) continue;
    // Positions 0 and 1 went into the head and are checked above.
    for (std::size_t i = 2; i < fx.paramCount(); ++i) {
      KVPlug::VParam& p = fx.param(i);
      SCOPED_TRACE(std::string(p.name()));
      const auto range = p.range();
      const std::int32_t pos = std::int32_t(i);
      // The delay's beat lengths get a beat menu whatever their range, so the range checks below
      // do not apply to them.
      if (kind == 7 && (i == 6 || i == 7)) {
        ASSERT_TRUE(dynamic_cast<KVUi::Menu*>(panel->findDescendant(menuId + pos)));
        continue;
      }
      // Relies on Continuous and Integer being the lowest range kinds, as build() does with its
      // limit of 2.
      if (range.kind <= KVPlug::Range::Integer) {
        auto* dial = dynamic_cast<KVUi::Dial*>(panel->findDescendant(dialId + pos));
        ASSERT_TRUE(dial);
        // The labelled form, because parameter() passes the name as caption to the slider.
        ASSERT_TRUE(dynamic_cast<KVPlug::Uix::Labeled<KVUi::TextSlider>*>(panel->findDescendant(sliderId + pos)));
        auto& m = *dial->model();
        // Picks an end of the range where the model is not, so that the set is a real change: at
        // 100 of 0..100 the target is 0, anywhere else it is 100.
        const std::int64_t target = m.number() == m.maximum() ? m.minimum() : m.maximum();
        m.setNumber(target);
        // Read back from the parameter and not from the model, to prove that the write went
        // through.
        EXPECT_EQ(KVPlug::Uix::toInt(p.get(), std::uint32_t(range.steps)), target);
      } else if (range.kind == KVPlug::Range::Boolean || range.steps == 2) {
        auto* button = dynamic_cast<KVUi::Button*>(panel->findDescendant(switchId + pos));
        ASSERT_TRUE(button);
        const KVPlug::Value before = p.get();
        // Starts from whatever state the unit has by default; a flip must change the parameter
        // either way.
        button->setSelected(!button->isSelected());
        EXPECT_NE(before, p.get());
      } else {
        auto* menu = dynamic_cast<KVUi::Menu*>(panel->findDescendant(menuId + pos));
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->items().size(), std::size_t(range.steps));
        menu->select(menu->items().back().get());
        // The captions came from a clone of the unit, so this also shows that the clone and the
        // live parameter name the value alike.
        EXPECT_EQ(p.toString(p.get()), menu->items().back()->caption());
      }
    }
  }
}

// Booleans first, then enumerations, then dial columns; switches stack three to a column.
TEST_F(EffectControls, SwitchesThenMenusThenDials) {
  FXWrapper fx(7);  // the delay: Split, Sync and the Mode menu share column 0
  auto panel = make_effect_controls(fx, options);
  struct Where {
    std::int32_t id;
    int x, y, h;
  };
  // Id, column, row and height. Menus 6 and 7 are expected in the cells of sliders 4 and 5, since
  // the linking shows only one of each pair at a time. Switch 10 stands above 2 because booleans
  // are sorted ahead of enumerations, even of those with two steps.
  for (Where w : {Where{switchId + 10, 0, 0, 1}, {switchId + 2, 0, 1, 1}, {menuId + 3, 0, 2, 1}, {dialId + 4, 1, 0, 2},
                  {sliderId + 4, 1, 2, 1}, {dialId + 5, 2, 0, 2}, {menuId + 6, 1, 2, 1}, {menuId + 7, 2, 2, 1}}) {
    auto* c = cell(*panel, w.id);
    ASSERT_TRUE(c) << fourCCText(w.id);
    EXPECT_EQ(c->gridx, w.x) << fourCCText(w.id);
    EXPECT_EQ(c->gridy, w.y) << fourCCText(w.id);
    EXPECT_EQ(c->gridheight, w.h) << fourCCText(w.id);
  }
  EXPECT_EQ(fourCCText(switchId + 10), "SW0:");
}

// Sync on shows the beat menus instead of the time sliders; Split off disables the right side.
TEST_F(EffectControls, DelaySyncLinking) {
  FXWrapper fx(7);
  // Set before the build, so the first row checks the state that delayLinked() applies by itself,
  // before a switch is touched.
  fx.param(std::size_t(2)).set(std::int32_t(0));
  fx.param(std::size_t(10)).set(std::int32_t(1));
  auto panel = make_effect_controls(fx, options);
  auto* sync = dynamic_cast<KVUi::Button*>(panel->findDescendant(switchId + 2));
  auto* split = dynamic_cast<KVUi::Button*>(panel->findDescendant(switchId + 10));
  ASSERT_TRUE(sync && split);
  // V stands for visible and E for enabled, so "V-" is a control that is shown but disabled.
  auto state = [&](std::int32_t id) {
    Component* c = panel->findDescendant(id);
    return std::string(c->isVisible() ? "V" : "-") + (c->isEnabled() ? "E" : "-");
  };
  struct Row {
    bool sync, split;
    const char *sliderL, *sliderR, *dialL, *dialR, *beatL, *beatR;
  };
  // Each row differs from the one before in a single switch, so each change has to reach the
  // controls through its own listener. In the third row, sync on and split off, the left beat menu
  // is live, the right one is visible but disabled, and both sliders are hidden.
  for (Row r : {Row{false, true, "VE", "VE", "VE", "VE", "--", "--"}, Row{true, true, "--", "--", "V-", "V-", "VE", "VE"},
                Row{true, false, "--", "--", "V-", "V-", "VE", "V-"}, Row{false, false, "VE", "V-", "VE", "V-", "--", "--"}}) {
    // A switch already in the wanted state is left alone; the first row thus sets nothing.
    if (sync->isSelected() != r.sync) sync->setSelected(r.sync);
    if (split->isSelected() != r.split) split->setSelected(r.split);
    SCOPED_TRACE(std::string("sync ") + (r.sync ? "on" : "off") + ", split " + (r.split ? "on" : "off"));
    EXPECT_EQ(state(sliderId + 4), r.sliderL);
    EXPECT_EQ(state(sliderId + 5), r.sliderR);
    EXPECT_EQ(state(dialId + 4), r.dialL);
    EXPECT_EQ(state(dialId + 5), r.dialR);
    EXPECT_EQ(state(menuId + 6), r.beatL);
    EXPECT_EQ(state(menuId + 7), r.beatR);
  }
}

TEST_F(EffectControls, MenusLeaveTheValueAndKindsOutsideFail) {
  // All kinds build into the same head: each build finds the dials of the last one by their ids
  // and replaces them.
  for (std::int32_t kind = 0; kind < 23; ++kind) {
    FXWrapper fx(kind);
    std::vector<std::string> before;
    // Recorded as text before the build. Filling a menu steps through all values, and none of that
    // may show in the live unit.
    for (std::size_t i = 0; i < fx.paramCount(); ++i) before.push_back(fx.param(i).toString(fx.param(i).get()));
    auto panel = make_effect_controls(fx, options);
    for (std::size_t i = 0; i < fx.paramCount(); ++i) EXPECT_EQ(fx.param(i).toString(fx.param(i).get()), before[i]) << kind;
  }
  std::int64_t n = 0;
  auto model = KVUi::make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, 0, 1);
  // options has no makeControl callback, so the unlisted kind 5 reaches the default case of the
  // switch and throws.
  EXPECT_THROW(make_control(options, 5, model, "", 5, 0), std::runtime_error);
}

// The convolution reverb's impulse: a read-only field of the file name; dropped files go to the
// slot (the first of several), filtered by the options' types.
TEST_F(EffectControls, ConvolutionFileDrop) {
  FXWrapper fx(15);
  std::vector<std::string> stored;
  // Only records the path, so the unit's own text stays as it was and the files need not exist.
  options.setFile = [&](KVPlug::FX::Unit&, std::size_t slot, const std::string& path) {
    EXPECT_EQ(slot, 0u);
    stored.push_back(path);
  };
  const KVUi::FileTypes wav{"Wave", {"wav"}};
  // The group refers to wav, and the panel's handler keeps a pointer to the group, so both are
  // declared before the panel.
  KVUi::FilterGroup types("Audio", {std::cref(wav)});
  options.fileTypes = &types;
  auto panel = make_effect_controls(fx, options);
  KVUi::TextField* field = textFieldIn(*panel);
  ASSERT_TRUE(field);
  // The field's model refuses writes; the name changes only when the slot does.
  EXPECT_THROW(field->model()->setValue(KVUi::Value(std::string("x.wav"))), std::runtime_error);
  KVUi::TransferHandler* handler = field->transferHandler();
  ASSERT_TRUE(handler);
  struct Drop {
    std::vector<std::string> paths;
    KVUi::Transfer can;
  };
  // The second drop passes because b.WAV matches wav regardless of case, and the import then hands
  // on the first path, a.txt. The third has no match and is refused.
  for (Drop d : {Drop{{"/tmp/a.wav", "/tmp/b.wav"}, KVUi::Transfer::Copy}, Drop{{"/tmp/a.txt", "/tmp/b.WAV"}, KVUi::Transfer::Copy},
                 Drop{{"/tmp/a.txt"}, KVUi::Transfer::None}}) {
    // The paths travel in the file flavour, so the drop also covers the conversion to URLs in
    // offeredURLs() and back to a path in the slot.
    KVUi::SimpleSelection<std::vector<std::string>> files(KVUi::PlatformTransferable::FileFlavour::instance(), d.paths);
    KVUi::TransferSupport s;
    s.component = field;
    s.transferable = &files;
    EXPECT_EQ(handler->canImport(s), d.can) << d.paths[0];
    if (d.can == KVUi::Transfer::None) continue;
    stored.clear();
    handler->import(s);
    EXPECT_EQ(stored, std::vector<std::string>({d.paths[0]}));
  }
  KVUi::TransferSupport none;
  EXPECT_EQ(handler->canImport(none), KVUi::Transfer::None) << "no component";

  // Without a filter every drop that carries files is taken.
  {
    // fileTypes stays null here, which accepts any non-empty list, even a .txt file.
    Fixture open;
    std::vector<std::string> got;
    open.options.setFile = [&](KVPlug::FX::Unit&, std::size_t, const std::string& path) { got.push_back(path); };
    FXWrapper other(15);
    auto p = make_effect_controls(other, open.options);
    KVUi::TextField* f = textFieldIn(*p);
    ASSERT_TRUE(f);
    KVUi::SimpleSelection<std::vector<std::string>> files(KVUi::PlatformTransferable::FileFlavour::instance(),
                                                          std::vector<std::string>{"/tmp/x.txt"});
    KVUi::TextSelection text("no files");
    KVUi::TransferSupport s;
    s.component = f;
    s.transferable = &files;
    EXPECT_EQ(f->transferHandler()->canImport(s), KVUi::Transfer::Copy);
    f->transferHandler()->import(s);
    EXPECT_EQ(got, std::vector<std::string>({"/tmp/x.txt"}));
    // Plain text offers neither a URL list nor files, so the list of URLs is empty and the drop is
    // refused.
    s.transferable = &text;
    EXPECT_EQ(f->transferHandler()->canImport(s), KVUi::Transfer::None);
  }

  // Written straight to the unit, as a change made elsewhere would be; after one poll the field
  // shows the name without its folder.
  fx.unit()->setTextParam(0, "/some/folder/impulse.wav");
  poll.poll();
  EXPECT_EQ(field->model()->value().toString(), "impulse.wav");
}

// Two units in the built-in look against images reviewed once (KVUI_WRITE_REFERENCES=1 writes
// them): the delay with sync off, and the convolution reverb with its impulse field.
TEST_F(EffectControls, MatchesTheReviewedSheets) {
  struct Sheet {
    std::int32_t kind;
    const char* file;
  };
  for (Sheet s : {Sheet{7, "delay@1x.png"}, Sheet{15, "convolution@1x.png"}}) {
    Fixture fresh;
    FXWrapper fx(s.kind);
    if (s.kind == 15) fx.unit()->setTextParam(0, "/samples/halls/Large Hall.wav");
    auto panel = make_effect_controls(fx, fresh.options);
    auto root = KVLib::makeRef<Component>();
    // A second reference to the same head, which the fixture holds as well.
    root->add(KVLib::Ref<Component>(fresh.head.get()));
    root->add(KVLib::Ref<Component>(panel.get()));
    // The skin goes on before measuring, since its styles help to decide the minimal sizes.
    KVUi::LookAndFeel::skin()->apply(*root, nullptr, true);
    root->setRootFrame(KVUiTest::fakeFrame());
    const KVUi::Size head = fresh.head->minimalSize(), size = panel->minimalSize();
    // The head lies above the panel: widths of 100.2 and 180.5 give 181, heights of 20 and 90.3
    // give 111. Rounded up, because the image has whole pixels and nothing may be cut off.
    const double w = std::ceil(std::max(head.w, size.w)), h = std::ceil(head.h + size.h);
    root->setBounds({0, 0, w, h});
    fresh.head->setBounds({0, 0, w, head.h});
    fresh.head->pack();
    panel->setBounds({0, head.h, w, h});
    panel->pack();
    KVUi::Graphics g(int(w), int(h), 0, KVUi::Point(1, 1));
    {
      // The scope ends before the comparison, so the drawing is finished when the pixels are read.
      KVUi::Graphics::DrawScope d(g);
      g.clear(KVUi::Color(240, 240, 240, 255));
      for (auto& c : root->children()) Component::paintChild(g, c.get());
    }
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/" + s.file, s.file);
    // Detaches the frame before root and its children are released at the end of the round.
    root->setRootFrame(nullptr);
  }
}
