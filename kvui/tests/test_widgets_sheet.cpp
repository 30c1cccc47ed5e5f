// A sheet of widgets painted offscreen at scales 1 and 2 and compared with images reviewed once:
// button states, disabled greying, a decorator, icons, a selection and a caret, an open menu with
// a submenu, check marks, icons and a column break. KVUI_WRITE_REFERENCES=1 writes the images
// (tests/data/widgets/sheet@<scale>x.png) instead of comparing.
#include <kvui/components/decorator.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>
#include <kvui/widgets/textview.h>

#include "fonttest.h"
#include "widgettest.h"
#include "sheettest.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Filled per state (grey, pale blue, blue); frame 1 adds a white dot.
struct StateBox : Background {
  // The natural size is zero unless given. Only the "Side" button below passes one, 20 x 20; the
  // other buttons share a box with no size of its own.
  explicit StateBox(Size natural = {}) : natural(natural) {}
  Size size() const override { return natural; }
  Size natural;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override {
    static const Color colors[] = {Color(200, 200, 200, 255), Color(170, 200, 240, 255), Color(60, 110, 200, 255)};
    // Only the two low bits of the state choose the colour, and 3 is lowered to 2, so the index
    // stays inside the table of three. States 2 and 3 both come out blue.
    g.setFillColor(colors[std::min<int>(state & 3, 2)]);
    g.paintRoundedRect(r, Point(4, 4), Graphics::Fill);
    if (value == 1) {
      g.setFillColor(Color(255, 255, 255, 255));
      // The dot is 6 units across, starts 4 units from the left edge and is centred vertically. In
      // a button 24 high it covers 9 to 15 units below the top.
      g.paintEllipse(Rect(r.x1 + 4, r.y1 + (r.height() - 6) / 2, r.x1 + 10, r.y1 + (r.height() + 6) / 2), Graphics::Fill);
    }
  }
  std::string describe() const override { return "state box"; }
  std::uint32_t frameCount() const override { return 2; }
  std::uint8_t stretch() const override { return 3; }
  // paintRect picks its colour from the state itself, so the box answers true for every state.
  bool handlesState(std::uint8_t) const override { return true; }
};

// An icon of three frames: red, green, blue squares.
struct Swatch : Background {
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t) const override {
    static const Color colors[] = {Color(220, 40, 40, 255), Color(40, 180, 60, 255), Color(40, 60, 220, 255)};
    // Values above 2 stay on the last colour instead of reading past the table.
    g.setFillColor(colors[std::min<std::uint32_t>(value, 2)]);
    g.paintRect(r, Graphics::Fill);
  }
  std::string describe() const override { return "swatch"; }
  Size size() const override { return {12, 12}; }
  std::uint32_t frameCount() const override { return 3; }
  std::uint8_t stretch() const override { return 0; }
};

// An outline drawn after the component.
struct Outline : Decorator {
  void paintAfter(Component& c, Graphics& g) override {
    g.setStrokeColor(Color(230, 120, 0, 255));
    g.setLineWidth(1);
    const Rect& b = c.bounds();
    // A stroke is centred on its path, so moving each edge in by half a unit keeps the 1-unit line
    // wholly inside the bounds: at the left it covers b.x1 to b.x1 + 1.
    g.paintRect(Rect(b.x1 + 0.5, b.y1 + 0.5, b.x2 - 0.5, b.y2 - 0.5), Graphics::Stroke);
  }
};

struct Hover : Button {
  using Button::Button;
  // No pointer hovers over an offscreen sheet, so the state is raised to at least 1, the pale blue
  // of StateBox. A higher state from Button passes unchanged.
  std::uint8_t paintState() override { return std::max<std::uint8_t>(Button::paintState(), 1); }
};

constexpr double W = 360, H = 250;

// Builds a component tree and paints its children, then paints the two menus straight onto the
// same surface. Everything is made afresh on each call, so the two scales share no widget state.
void paintSheet(Graphics& g) {
  auto box = KVLib::makeRef<StateBox>();
  auto root = KVLib::makeRef<Component>();
  root->setBounds({0, 0, W, H});
  // The reference is moved into root, so bounds are set through the raw pointer that add()
  // returns. That pointer is borrowed: root keeps the component until paintSheet ends.
  auto place = [&](KVLib::Ref<Component> c, Rect r) {
    Component* raw = root->add(std::move(c));
    raw->setBounds(r);
    return raw;
  };
  auto button = [&](const char* text, std::uint32_t flags, Rect r, bool hover = false) {
    // Both branches of the conditional must have one type, hence the explicit Ref<Button> around
    // the Hover.
    KVLib::Ref<Button> b = hover ? KVLib::Ref<Button>(KVLib::makeRef<Hover>(text, 0, flags)) : KVLib::makeRef<Button>(text, 0, flags);
    b->setBackground(box);
    // The cast is unchecked and relies on a button made from text holding a Label as its content.
    auto* l = static_cast<Label*>(b->content());
    l->attributes().halign = 1;
    l->attributes().valign = 1;
    l->setText(text);  // laid out again with the alignment
    return static_cast<Button*>(place(std::move(b), r));
  };
  button("Normal", 0, {8, 8, 88, 32});
  button("Hover", 0, {96, 8, 176, 32}, true);
  Button* pressed = button("Pressed", 0, {184, 8, 264, 32});
  // The model is armed and pressed directly, so the pressed look needs no mouse event and lasts
  // until the sheet is painted.
  pressed->model()->setArmed(true);
  pressed->model()->pressed(true);
  button("Toggled", StyleFlags::Toggle, {272, 8, 352, 32})->setSelected(true);
  Button* disabled = button("Disabled", StyleFlags::Toggle, {8, 40, 88, 64});
  disabled->setSelected(true);
  disabled->setEnabled(false);  // greyed: the blue of the selection turns grey
  Button* side = button("Side", StyleFlags::IconLeft, {96, 40, 176, 64});
  // This replaces the shared box for this button alone; the natural size gives the IconLeft style
  // something with an extent to place beside the text.
  side->setBackground(KVLib::makeRef<StateBox>(Size(20, 20)));
  side->decorator(KVLib::makeRef<Outline>());

  // The range 0 to 2 matches the three frames of Swatch. At value 1 its paintRect picks the green
  // square.
  auto numbers = numberModel(0, 2, 1);
  auto label = KVLib::makeRef<Label>(numbers, KVLib::Ref<Background>(KVLib::makeRef<Swatch>()), 0, 0);
  label->setText("Icon frame 1", false);
  label->attributes().valign = 1;
  place(label, {184, 40, 352, 64});

  auto view = KVLib::makeRef<TextView>("Selected text\nand a caret", 0);
  auto* v = static_cast<TextView*>(place(view, {8, 72, 176, 112}));
  v->setBackground(KVLib::makeRef<SolidColor>(Color(255, 255, 255, 255)));
  // Called by hand, since no window hands out the focus here.
  v->focusGained();
  // Offsets 0 to 8 cover the word "Selected" and leave " text" unselected.
  v->setSelection(0, 8);
  auto edit = KVLib::makeRef<TextView>("Caret here", 0);
  auto* e = static_cast<TextView*>(place(edit, {184, 72, 352, 96}));
  e->setBackground(KVLib::makeRef<SolidColor>(Color(255, 255, 255, 255)));
  e->focusGained();
  // Offset 5 lies between "Caret" and the blank after it.
  e->moveCaret(TextView::AbsoluteLeading, 5, false, true);

  root->setRootFrame(fakeFrame());
  Graphics::DrawScope d(g);
  g.clear(Color(240, 240, 240, 255));
  // The children are painted one by one and root itself is not; the grey behind them comes from
  // clear().
  for (auto& c : root->children()) Component::paintChild(g, c.get());

  // An open menu and its submenu.
  Graphics pixels(12, 12, 0, g.scale());
  {
    Graphics::DrawScope p(pixels);
    pixels.clear(Color(200, 120, 20, 255));
  }
  PopupMenu menu;
  // Returns the entry stored in the menu, so the flags set by the callers land there and not on a
  // temporary copy.
  auto entry = [](PopupMenu& m, const char* caption) -> PopupMenu::Entry& {
    PopupMenu::Entry en;
    en.caption = caption;
    m.entries.push_back(std::move(en));
    return m.entries.back();
  };
  entry(menu, "Open");
  entry(menu, "Checked").checked = true;
  entry(menu, "Grey").grayed = true;
  entry(menu, "").separator = true;
  auto& sub = entry(menu, "More");
  sub.submenu = std::make_unique<PopupMenu>();
  entry(*sub.submenu, "Inner");
  entry(*sub.submenu, "Picked").checked = true;
  auto& withIcon = entry(menu, "With icon");
  withIcon.icon = pixels.toBitmap();
  withIcon.columnBreak = true;
  entry(menu, "Last");
  MenuView main(menu), inner(*sub.submenu);
  {
    Graphics::TransformScope at(g, Matrix::translation(8, 120));
    // Index 4 is "More", with the separator counted as entry 3. An entry inserted before it shifts
    // this number and the one given to entryRect below.
    main.paint(g, 4);
  }
  {
    const Rect opener = main.entryRect(4);
    // entryRect is relative to the main menu, so its offset of (8, 120) is added again. An opener
    // ending at x = 100 with its top at 50 would put the submenu at (108, 170).
    Graphics::TransformScope at(g, Matrix::translation(8 + opener.x2, 120 + opener.y1));
    inner.paint(g, 1);
  }
  // The frame was only lent for painting and is taken back before root goes away.
  root->setRootFrame(nullptr);
}

std::string reference(int scale) {
  return std::string(KV_TEST_DATA_DIR) + "/widgets/sheet@" + std::to_string(scale) + "x.png";
}

using WidgetSheet = FontTest;

TEST_F(WidgetSheet, MatchesTheReviewedImages) {
  for (int scale : {1, 2}) {
    Graphics g(W, H, 0, Point(scale, scale));
    paintSheet(g);
    // The prefix tells in a failure message which of the two scales differed.
    KVUiTest::expectMatchesReview(g, reference(scale), "scale " + std::to_string(scale) + ": ");
  }
}

} // namespace
