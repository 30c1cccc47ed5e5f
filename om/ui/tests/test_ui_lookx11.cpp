// The editor in its own look, opened in a window of a private X server and walked as a user sees
// it: a fresh instance, then one whose slot plays a program of two groups and three regions (sox
// tones through the SFZ import) with every program panel open; every tab of every tabbed pane of
// the Main, Settings and FX pages; the slot editor's dialogs. At each step the open editor,
// painted offscreen, must show no style id or class that no rule of its skin names, no button with
// neither image nor caption, no text cut without an ellipsis, no tooltip whose balloon holds less
// than its whole text and no pixel of the pure green the slot panel falls back to. The whole
// editor at scales 1 and 2, empty and with the program, matches its reviewed images
// (KVUI_WRITE_REFERENCES=1 writes tests/data/look/editor-*@1x.png, @2x instead).
#include <om/ui/root/ui.h>

#include <om/model/autocolours.h>
#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/plugin/ombrix.h>
#include <om/ui/commands/automap.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/picker.h>
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/reorder.h>
#include <om/ui/dialogs/splicemap.h>

#include <kvlib/res/resource.h>
#include <kvlib/version/fullversion.h>
#include <kvplug/core/registry.h>
#include <kvplug/uix/skinnedui.h>
#include <kvplug/uix/views/curvelabel.h>
#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/tooltips.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dialogframe.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/tabbedpane.h>

#include "controlx11.h"
#include "drawtest.h"
#include "fonttest.h"
#include "sheettest.h"
#include "testutil.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

// "type#id.class.class" of a component, for the findings.
std::string selector(const KVUi::Component& c) {
  std::string s = c.nameOf();
  if (const std::string& id = static_cast<const KVUi::StyleSelector&>(c).id(); !id.empty()) s += "#" + id;
  for (const std::string& k : c.classNames()) s += "." + k;
  return s;
}

// A painting written as a PNG, for a person to look at.
void writePicture(KVUi::Graphics& g, const std::string& file) {
  const auto px = g.pixels();
  cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(px.data), CAIRO_FORMAT_ARGB32,
                                                           px.width, px.height, px.stride);
  EXPECT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS) << file;
  cairo_surface_destroy(s);
}

std::string tooltipText(const KVUi::Component& c) {
  const auto* t = std::get_if<std::string>(&c.tooltipValue());
  return t ? *t : std::string();
}

// The ids and classes that the rules of a skin and of the skins it imports name, in any element
// of a selector of a rule that declares something.
struct RuleNames {
  std::set<std::string> ids, classes;

  void add(const KVUi::Skin::Context& context) {
    for (const KVUi::Skin::Rule& rule : context.rules) {
      if (rule.declarations.empty()) continue;
      for (const KVUi::Skin::Selector& selector : rule.selectors)
        for (const KVUi::Skin::Element& e : selector.elements) {
          if (e.id()) ids.insert(KVUi::StyleNames::text(KVUi::StyleNames::IdTable, e.id()));
          for (std::uint16_t c : KVUi::StyleSelector::classList(e.classes()))
            classes.insert(KVUi::StyleSelector::className(c));
        }
    }
    for (const auto& skin : context.imports) add(*skin->context());
  }
};

// Every text the paint draws into a box: one that needs more room than its box and was not cut
// with an ellipsis lost its end (a wrapped one its last lines).
struct CutTexts final : KVUi::Graphics::TextWatch {
  std::set<std::string> lost;
  void drawn(const std::string& text, const KVUi::Rect& box, KVUi::Size needed, Wrap wrap, bool cut) override {
    if (cut || text.empty() || box.width() <= 1 || box.height() <= 1) return;
    const bool overflows = wrap != OneLine ? needed.h > box.height() + 2 : needed.w > box.width() + 0.5;
    if (overflows)
      lost.insert("\"" + text + "\" needs " + std::to_string(int(needed.w)) + "x" + std::to_string(int(needed.h)) +
                  " in " + std::to_string(int(box.width())) + "x" + std::to_string(int(box.height())));
  }
};

class LookX11 : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ::setenv("VST_TEST_HEADLESS", "1", 1); // no first-opening question
    server = new KVUiTest::XServer();
    why = server->start(1920, 1200);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    KVTest::TempDir::SetUp();
    // The file panel opens in the home folder and shows its path: one of the same name on every
    // machine, left empty.
    std::filesystem::create_directories(home);
    ::setenv("HOME", home, 1);
    server->setDpi(96);
    parent = server->hostWindow(1356, 1000);
  }
  void TearDown() override {
    if (root) root->window().close();
    if (plugin) plugin->close();
    root = nullptr;
    plugin = nullptr;
    if (server && server->host && parent) server->destroy(parent);
    KVUiTest::pumpFor(20);
  }

  // The module's own names and version, as a host's descriptor carries them.
  static const KVPlug::PluginInfo& info() {
    static const KVPlug::PluginInfo i = [] {
      KVPlug::PluginInfo p;
      p.kind = 1;
      p.description = &KVLib::moduleVersion();
      p.flags = KVPlug::PluginInfo::HasEditor;
      return p;
    }();
    return i;
  }

  // A fresh instance with its editor open in the host window.
  void openEditor() {
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, &info(), &makeUi);
    root = &dynamic_cast<OM::Ui::Ui&>(*plugin->editorUi());
    root->window().open(KVPlug::ParentWindow::x11(parent), false);
    KVUiTest::pumpFor(150);
    server->sync();
    frame = root->window().frame();
    ASSERT_NE(frame, nullptr);
    names = {};
    names.add(*frame->skin()->context());
  }

  // Three sine tones made by sox, mapped by an SFZ file in two groups, loaded through the import
  // into a new slot of the open editor.
  void loadProgram() {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::filesystem::path sounds = dir / "sounds";
    std::filesystem::create_directories(sounds);
    for (auto [name, hz] : {std::pair{"c3", "130.81"}, {"c4", "261.63"}, {"c5", "523.25"}})
      ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + (sounds / (std::string(name) + ".wav")).string() +
                             "' synth 0.5 sine " + hz + " vol 0.5")
                                .c_str()),
                0);
    std::ofstream(sounds / "tones.sfz") << "<group>\n"
                                           "<region> sample=c3.wav lokey=0 hikey=59 pitch_keycenter=48\n"
                                           "<region> sample=c4.wav lokey=60 hikey=71 pitch_keycenter=60\n"
                                           "<group>\n"
                                           "<region> sample=c5.wav lokey=72 hikey=127 pitch_keycenter=72\n";
    // A first automatic colour comes from a per-thread cursor, so it would depend on what the
    // process made before: brought round to the set's start, the groups and the slot take the
    // colours a fresh process gives them.
    const auto colours = OM::builtinColours();
    for (std::size_t i = 0; i < colours.size() && OM::automaticColour(std::nullopt, nullptr) != colours.back(); ++i) {
    }
    OM::Ui::Ui* r = root;
    OM::Ui::importFiles(*root, std::vector<std::string>{(sounds / "tones.sfz").string()}, OM::Loader::KindFilter{},
                        [r](OM::Bank& b) {
                          if (!b.programs.empty()) OM::Ui::newSlot(*r, b.programs.front());
                        });
    KVUiTest::pumpFor(200);
    ASSERT_EQ(root->activePerformance().slots.size(), 1u);
    ASSERT_EQ(root->activePerformance().slots[0]->program->groups.size(), 2u);
  }

  // Presses the fold buttons of the slot view's six program panels.
  void openProgramPanels() {
    for (const char* id : {"FB00", "FB01", "FB02", "FB03", "FB04", "FB05"})
      if (auto* b = dynamic_cast<KVUi::Button*>(frame->find(fourcc(id)))) b->setSelected(true);
    KVUiTest::pumpFor(150);
  }
  void showPage(int tabId, bool on = true) {
    auto* b = dynamic_cast<KVUi::Button*>(frame->find(tabId));
    ASSERT_NE(b, nullptr);
    b->setSelected(on);
    KVUiTest::pumpFor(100);
  }
  static KVUi::Component* withStyleId(KVUi::Component& c, const std::string& id) {
    if (static_cast<const KVUi::StyleSelector&>(c).id() == id) return &c;
    for (const auto& child : c.children())
      if (KVUi::Component* found = withStyleId(*child, id)) return found;
    return nullptr;
  }
  static int fourcc(const char* t) {
    return int((unsigned(t[0]) << 24) | (unsigned(t[1]) << 16) | (unsigned(t[2]) << 8) | unsigned(t[3]));
  }

  // The frame painted offscreen at the scale.
  static std::unique_ptr<KVUi::Graphics> paint(KVUi::Frame& f, int scale) {
    const KVUi::Rect b = f.bounds();
    auto g = std::make_unique<KVUi::Graphics>(KVUi::Size(b.width(), b.height()), 0, KVUi::Point(scale, scale));
    KVUi::Graphics::DrawScope d(*g);
    f.paintAll(*g);
    return g;
  }

  // What the look does wrong in the component tree painted now, each finding once, with where.
  void check(KVUi::Component& top, const std::string& where) {
    CutTexts texts;
    std::unique_ptr<KVUi::Graphics> g;
    {
      KVUi::Graphics::TextWatch* before = KVUi::Graphics::watchText(&texts);
      if (auto* f = dynamic_cast<KVUi::Frame*>(&top)) g = paint(*f, 1);
      KVUi::Graphics::watchText(before);
    }
    for (const std::string& t : texts.lost) note(where, "cut without an ellipsis: " + t);
    if (g) {
      const auto px = g->pixels();
      long green = 0;
      for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
          green += *reinterpret_cast<const std::uint32_t*>(px.data + y * px.stride + 4 * x) == 0xFF00FF00u;
      if (green) note(where, std::to_string(green) + " pixels of pure green");
    }
    walk(top, where);
  }
  void walk(KVUi::Component& c, const std::string& where) {
    if (!c.isVisible()) return;
    const std::string id = static_cast<const KVUi::StyleSelector&>(c).id();
    if (!id.empty() && !names.ids.count(id)) note(where, "no rule names the id of " + selector(c));
    for (const std::string& k : c.classNames())
      if (!names.classes.count(k)) note(where, "no rule names the class " + k + " of " + selector(c));
    if (auto* b = dynamic_cast<KVUi::Button*>(&c);
        b && b->bounds().width() > 0 && b->bounds().height() > 0 && !hasFace(*b))
      note(where, "a blank button " + selector(c) + " \"" + tooltipText(c) + "\"");
    if (const std::string tip = tooltipText(c); !tip.empty()) checkTooltip(tip, where);
    for (const auto& child : c.children()) walk(*child, where);
  }
  // An image or a caption: the label's text or icon, a content component's background, or the
  // curve a curve label draws.
  static bool hasFace(KVUi::Button& b) {
    KVUi::Component* content = b.content();
    if (auto* curve = dynamic_cast<KVPlug::Uix::ModCurveLabel*>(content);
        curve && curve->curve() && curve->curve()->size() > 0)
      return true;
    if (auto* l = dynamic_cast<KVUi::Label*>(content)) return l->icon() || !l->text().empty();
    return content && content->background();
  }
  // The balloon as the window paints it: its text drawn whole within its box, no wider than
  // the screen.
  void checkTooltip(const std::string& tip, const std::string& where) {
    if (!checkedTips.insert(tip).second) return;
    const KVUi::Tooltips::Layout l = KVUi::Tooltips::layout(tip, {}, 0, 500);
    KVUi::Graphics g(l.size, 0, KVUi::Point(1, 1));
    CutTexts texts;
    KVUi::Graphics::TextWatch* before = KVUi::Graphics::watchText(&texts);
    {
      KVUi::Graphics::DrawScope d(g);
      KVUi::Tooltips::paintBalloon(g, tip, {}, 0, 500);
    }
    KVUi::Graphics::watchText(before);
    for (const std::string& t : texts.lost) note(where, "a tooltip shows less than its text: " + t);
    if (l.size.w > frame->screenSize().w) note(where, "a tooltip wider than the screen: " + tip);
  }

  // The tabs of every tabbed pane below c, one after the other, checked at each; the panes inside
  // a tab's page too.
  void walkTabs(KVUi::Component& c, const std::string& where) {
    walkTabs(c, where, [this](const std::string& tab) { check(*frame, tab); });
  }
  void walkTabs(KVUi::Component& c, const std::string& where, const std::function<void(const std::string&)>& visit) {
    std::vector<KVUi::TabbedPane*> panes;
    collectPanes(c, panes);
    for (KVUi::TabbedPane* t : panes) {
      const std::uint64_t was = t->selectedIndex();
      for (std::uint64_t i = 0; i < t->tabCount(); ++i) {
        t->setSelectedIndex(i);
        KVUiTest::pumpFor(40);
        std::string tab = where + " / tab " + std::to_string(i);
        if (auto* label = dynamic_cast<KVUi::Label*>(t->tabButton(i)->content())) tab = where + " / " + label->text();
        visit(tab);
        walkTabs(*t->page(i), tab, visit);
      }
      t->setSelectedIndex(was);
    }
  }

  // Every shown component lies inside the one that holds it, but for a scrolled view inside its
  // view port and tabs in a scrolling tab row. Two pixels over the edge are a face laid over its
  // holder's frame (a spinner's arrows), not a control cut off.
  void cutOff(KVUi::Component& c, const std::string& where) {
    if (!c.isVisible()) return;
    // Laid out as it would be when scrolled into sight: a pane packs its children when painted.
    c.pack();
    const KVUi::Rect room(-2, -2, c.bounds().width() + 2, c.bounds().height() + 2);
    const std::vector<std::string> classes = c.classNames();
    const bool scrolls = dynamic_cast<KVUi::ScrollPane::Impl*>(&c) ||
                         std::find(classes.begin(), classes.end(), "ui-tabs-scroller") != classes.end();
    for (const auto& child : c.children()) {
      if (!child->isVisible()) continue;
      const KVUi::Rect b = child->bounds();
      if (b.width() <= 0 || b.height() <= 0) continue;
      if (!scrolls && (b.x1 < room.x1 - 0.5 || b.y1 < room.y1 - 0.5 || b.x2 > room.x2 + 0.5 || b.y2 > room.y2 + 0.5))
        note(where, selector(*child) + " " + text(b) + " is cut off by " + selector(c) + " " + text(c.bounds()));
      cutOff(*child, where);
    }
  }
  static std::string text(const KVUi::Rect& r) {
    std::ostringstream s;
    s << "(" << r.x1 << ", " << r.y1 << ")-(" << r.x2 << ", " << r.y2 << ")";
    return s.str();
  }
  // A scroll pane whose view is no wider than its view port.
  void wide(KVUi::ScrollPane& s, const std::string& what) {
    const double view = s.viewSize().w, port = s.viewportSize().w;
    if (view > port + 0.5)
      note(what, "scrolls sideways: its view is " + std::to_string(int(view)) + " wide in " + std::to_string(int(port)));
  }
  static void collectPanes(KVUi::Component& c, std::vector<KVUi::TabbedPane*>& out) {
    for (const auto& child : c.children()) {
      if (!child->isVisible()) continue;
      if (auto* t = dynamic_cast<KVUi::TabbedPane*>(child.get())) out.push_back(t);
      else collectPanes(*child, out);
    }
  }

  // Each finding once, with the first place it showed.
  void note(const std::string& where, const std::string& what) { findings.emplace(what, where); }
  std::string report() const {
    std::ostringstream s;
    for (const auto& [what, where] : findings) s << "\n  " << what << " (" << where << ")";
    return s.str();
  }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  static constexpr const char* home = "/tmp/ombrix-look-home";
  xcb_window_t parent = 0;
  KVLib::Ref<OM::Ombrix> plugin;
  OM::Ui::Ui* root = nullptr;
  KVUi::Frame* frame = nullptr;
  RuleNames names;
  std::map<std::string, std::string> findings;
  std::set<std::string> checkedTips;
};

TEST_F(LookX11, EveryPageTabAndDialogIsStyledCaptionedAndShowsItsWholeText) {
  openEditor();
  // The window is named after the product, as hosts that show its title show it.
  {
    const KVLib::FullVersion* v = plugin->info ? plugin->info->description : nullptr;
    const std::string product = v && !v->productName.empty() ? v->productName : KVLib::moduleVersion().productName;
    ASSERT_FALSE(product.empty());
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(server->host,
                               xcb_get_property(server->host, 0, xcb_window_t(frame->nativeHandle()), XCB_ATOM_WM_NAME,
                                                XCB_ATOM_STRING, 0, 256),
                               nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(
        std::string(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(xcb_get_property_value_length(r))),
        product);
    std::free(r);
    // The head row's figures: the descriptor's version, and the load and the voice count with
    // their captions.
    auto label = [&](const char* id) {
      auto* l = dynamic_cast<KVUi::Label*>(withStyleId(*frame, id));
      return l ? l->text() : std::string("(no label ") + id + ")";
    };
    EXPECT_FALSE(label("version-label").empty());
    EXPECT_EQ(label("cpu-label"), "CPU");
    EXPECT_EQ(label("voice-label"), "V");
  }
  check(*frame, "fresh");
  loadProgram();
  openProgramPanels();
  check(*frame, "Main");
  walkTabs(*frame, "Main");
  showPage(OM::Ui::setupTabId);
  check(*frame, "Settings");
  walkTabs(*frame, "Settings");
  showPage(OM::Ui::mainTabId);
  showPage(OM::Ui::effectsTabId);
  check(*frame, "FX");

  // The dialogs, built as the editor builds them and checked in place of a user's answer.
  OM::Ui::SlotEditor* slot = sharedState(*root).slotEditor();
  ASSERT_NE(slot, nullptr);
  int dialogs = 0;
  const OM::Ui::DialogStandIn before =
      OM::Ui::setDialogStandIn([&](KVUi::DialogFrame& dialog, const std::string& title) {
        ++dialogs;
        dialog.reapplySkin(&dialog, nullptr, true);
        const KVUi::Size s = dialog.minimalSize();
        dialog.setBounds({0, 0, s.w, s.h});
        dialog.pack();
        check(dialog, "dialog \"" + title + "\"");
        return false;
      });
  (void)OM::Ui::PitchShiftDialog::ask(*slot, 0);
  (void)OM::Ui::runReorderDialog(*slot, {});
  (void)OM::Ui::SpliceMapDialog::ask(*root, OM::SpliceMapOptions{});
  {
    std::vector<std::string> chosen{"Drums"}, all{"Drums", "Keys", "Pads"};
    (void)OM::Ui::runPickerDialog(frame, "Tag/Untag items", chosen, all, nullptr);
  }
  {
    OM::AutoMapperOptions options;
    const std::vector<KVLib::Ref<OM::Region>> regions = slot->program().groups[0]->regions;
    (void)OM::Ui::runAutoMapper(*root, regions, options);
  }
  OM::Ui::setDialogStandIn(before);
  EXPECT_GE(dialogs, 5);
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:" << report();
}

// A skin of the user's own imports the product's look by its resource name and changes what it
// wants: its rule wins, the product's rules still style the rest.
TEST_F(LookX11, AUserSkinImportsTheProductsLookAndOverridesIt) {
  const std::filesystem::path skin = dir / "mine.skin";
  std::ofstream(skin) << "@import \"#DEFAULT.SKIN\";\n#slots { background: rgb(10, 20, 30); }\n";
  openEditor();
  root->window().setSkinName(skin.string());
  root->window().reloadSkin(true);
  KVUiTest::pumpFor(100);
  ASSERT_EQ(root->window().skinName(), skin.string()) << "the skin loaded";
  KVUi::Component* slots = frame->find(OM::Ui::slotsId);
  ASSERT_NE(slots, nullptr);
  const auto g = paint(*frame, 1);
  const KVUi::Rect b = slots->rectToRoot(slots->visibleRect());
  const KVUiTest::Px mid = KVUiTest::pixel(*g, int(b.x1 + b.width() / 2), int(b.y1 + b.height() / 2));
  EXPECT_EQ(mid.r, 10);
  EXPECT_EQ(mid.g, 20);
  EXPECT_EQ(mid.b, 30);
  KVUi::Component* head = frame->find(OM::Ui::headId);
  ASSERT_NE(head, nullptr);
  bool iconed = false;
  std::vector<KVUi::Component*> stack{head};
  while (!stack.empty()) {
    KVUi::Component* c = stack.back();
    stack.pop_back();
    if (auto* button = dynamic_cast<KVUi::Button*>(c);
        button && static_cast<const KVUi::StyleSelector&>(*button).id() == "kill-all")
      iconed = hasFace(*button);
    for (const auto& child : c->children()) stack.push_back(child.get());
  }
  EXPECT_TRUE(iconed) << "the panic button keeps the product's icon";
}

// The whole editor as it opens, empty and with the program, at both scales.
TEST_F(LookX11, TheWholeEditorMatchesTheReviewedImages) {
  openEditor();
  for (bool program : {false, true}) {
    if (program) {
      loadProgram();
      openProgramPanels();
    }
    for (int scale : {1, 2}) {
      // The skin reads its images and sizes at the scale it paints at.
      frame->skin()->setScale(KVUi::Point(scale, scale));
      frame->reapplySkin(frame, nullptr, true);
      KVUiTest::pumpFor(60);
      const auto g = paint(*frame, scale);
      const std::string name =
          std::string(program ? "editor-program" : "editor-empty") + "@" + std::to_string(scale) + "x.png";
      KVUiTest::expectMatchesReview(*g, std::string(KV_TEST_DATA_DIR) + "/look/" + name, name + ": ");
    }
    frame->skin()->setScale(KVUi::Point(1, 1));
    frame->reapplySkin(frame, nullptr, true);
  }
}

// The editor's questions and messages show the picture of their kind beside the text (a question
// the shield), whole at the dialog's corner over its face, not a disc of the kind's colour. Each
// dialog is written as look-dialog-<kind>.png in the build folder.
TEST_F(LookX11, TheEditorsDialogsShowThePictureOfTheirKind) {
  using OM::Ui::WindowServices;
  openEditor();
  struct Case {
    WindowServices::Icon icon;
    const char* name;
  } cases[] = {{WindowServices::Icon::shield, "shield"},
               {WindowServices::Icon::information, "information"},
               {WindowServices::Icon::warning, "warning"},
               {WindowServices::Icon::error, "error"}};
  constexpr int margin = 12, side = 32; // where the dialog puts its icon, at scale 1
  constexpr int face = 250;             // the dialog's face
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowServices::Question q;
    q.title = "Check for updates automatically";
    q.text = "Would you like to automatically check for updates to the plugin?";
    q.icon = c.icon;
    q.yesNo = true;
    std::vector<std::uint32_t> shot;
    int width = 0, height = 0;
    // The dialog once it has the focus and shows its face; then Return answers it.
    const auto painted = [&] {
      if (!KVUi::MessageLoop::current()) return false;
      server->sync();
      xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(server->host, xcb_get_input_focus(server->host), nullptr);
      const xcb_window_t w = f ? f->focus : xcb_window_t(XCB_WINDOW_NONE);
      std::free(f);
      if (w == XCB_WINDOW_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == server->screen->root || !server->viewable(w) ||
          w == xcb_window_t(frame->nativeHandle()))
        return false;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(server->host, xcb_get_geometry(server->host, w), nullptr);
      if (!g) return false;
      width = g->width, height = g->height;
      std::free(g);
      shot = server->image(w, width, height);
      return !shot.empty() && shot[std::size_t(width) * 2 + 2] == 0xfafafau;
    };
    KVUiTest::Script script({{painted,
                              [] {
                                const std::uint8_t code = KVUiTest::keycodeFor(*server, "Return");
                                server->key(code, true);
                                server->key(code, false);
                              }}},
                            [] {
                              if (KVUi::MessageLoop* l = KVUi::MessageLoop::current()) l->exit(KVUi::MessageLoop::cancel);
                            });
    const WindowServices::Answer a = sharedState(*root).windowServices().ask(q);
    ASSERT_FALSE(script.bailed()) << "the dialog never showed";
    EXPECT_EQ(a.button, WindowServices::Answer::yes);
    ASSERT_GE(width, margin + side);
    ASSERT_GE(height, margin + side);
    {
      std::vector<std::uint32_t> argb(shot.size());
      for (std::size_t i = 0; i < shot.size(); ++i) argb[i] = shot[i] | 0xff000000u;
      cairo_surface_t* out = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()),
                                                                 CAIRO_FORMAT_ARGB32, width, height, 4 * width);
      const std::string file = std::string(KV_TEST_BINARY_DIR) + "/look-dialog-" + c.name + ".png";
      EXPECT_EQ(cairo_surface_write_to_png(out, file.c_str()), CAIRO_STATUS_SUCCESS) << file;
      cairo_surface_destroy(out);
    }
    const KVUi::Bitmap picture(KVLib::ResourceID(std::string("icons/dialog/") + c.name + ".png"), 1);
    const KVUi::Bitmap::Image want = picture.toHBITMAP(KVUi::Point(1, 1));
    ASSERT_EQ(want.width, side);
    ASSERT_EQ(want.height, side);
    int worst = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const std::uint32_t p = want.pixels[std::size_t(y * side + x)];
        const std::uint32_t seen = shot[std::size_t((margin + y) * width + margin + x)];
        const int alpha = int(p >> 24);
        colours.insert(seen);
        for (int shift : {16, 8, 0}) {
          const int expected = int((p >> shift) & 0xff) + (face * (255 - alpha) + 127) / 255;
          worst = std::max(worst, std::abs(expected - int((seen >> shift) & 0xff)));
        }
      }
    EXPECT_LE(worst, 2) << "the icon's square differs from its picture";
    EXPECT_GT(colours.size(), 20u) << "a shape with a mark, not a plain disc";
  }
}

// The editor at its least size, where a host that shrinks its window leaves it: it fits a 1280 x
// 800 screen, on every page no control is cut off by the panel that holds it (only scrolled
// views may reach past their view ports), and neither the slot panel nor the sound page of a
// slot scrolls sideways. Each page is written as a picture to look at
// (look-least-<page>.png in the build folder).
TEST_F(LookX11, AtItsLeastSizeTheEditorFitsA1280By800ScreenAndCutsNothing) {
  openEditor();
  loadProgram();
  openProgramPanels();
  int w = 400, h = 300;
  (void)root->window().checkSizeConstraint(w, h);
  EXPECT_LE(w, 1280) << "the least width";
  EXPECT_LE(h, 800) << "the least height";
  ASSERT_TRUE(root->window().onSize(w, h));
  KVUiTest::pumpFor(100);
  ASSERT_EQ(frame->bounds().width(), w);
  for (auto [tab, page] : {std::pair{OM::Ui::mainTabId, "main"}, {OM::Ui::setupTabId, "settings"},
                           {OM::Ui::effectsTabId, "fx"}}) {
    SCOPED_TRACE(page);
    showPage(tab);
    // Every program panel is open on the main page; the tabs of every tabbed pane are visited.
    cutOff(*frame, page);
    walkTabs(*frame, page, [&](const std::string& where) { cutOff(*frame, where); });
    if (tab == OM::Ui::mainTabId) {
      auto* slots = dynamic_cast<KVUi::ScrollPane*>(frame->find(OM::Ui::slotsId));
      ASSERT_NE(slots, nullptr);
      wide(*slots, "the slot panel");
      KVUi::Component* sounds = frame->find(fourcc("SOED"));
      ASSERT_NE(sounds, nullptr);
      ASSERT_TRUE(sounds->isVisible());
      int pages = 0;
      for (const auto& child : sounds->children())
        if (auto* s = dynamic_cast<KVUi::ScrollPane*>(child.get()); s && s->isVisible()) {
          wide(*s, "the sound page");
          ++pages;
        }
      EXPECT_EQ(pages, 1) << "the sound shown";
      sounds->scrollIntoView();
      KVUiTest::pumpFor(100);
      const auto g = paint(*frame, 1);
      writePicture(*g, std::string(KV_TEST_BINARY_DIR) + "/look-least-sound.png");
    }
    const auto g = paint(*frame, 1);
    const std::string shot = std::string(KV_TEST_BINARY_DIR) + "/look-least-" + page + ".png";
    writePicture(*g, shot);
    if (tab == OM::Ui::effectsTabId) showPage(tab, false);
  }
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:" << report();
}

} // namespace
