// The built-in look and feel: its skin text, variables and the code-drawn backgrounds and icons.
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/font.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/style.h>

#include "graphics/axisline.h"
#include "graphics/boxcache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

namespace KVUi {

// ---- The skin ----

LookAndFeel::~LookAndFeel() = default;

// With drawing resources present, the skin is built on first use and kept in the current look and
// feel, so later calls return the same one.
KVLib::Ref<Skin> LookAndFeel::skin() {
  if (D2DSupport::current()) {
    LookAndFeel* look = D2DSupport::lookAndFeel();
    if (!look->m_skin) look->m_skin = KVLib::Ref<Skin>(new Impl());
    return look->m_skin;
  }
  // No drawing resources: parsing needs none, so one skin serves the process.
  static const KVLib::Ref<Skin> detached(new Impl());
  return detached;
}

void LookAndFeel::apply(Component& root, Component* start, bool force) { skin()->apply(root, start, force); }

namespace {

// "%f" writes six decimals, so 8 enters the skin text as "8.000000".
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// Scales the alpha already there and truncates: 255 with 0.36 becomes 91. The factor has to stay
// within 0 to 1 for the result to fit a byte.
Color withAlpha(Color c, float factor) {
  c.a = std::uint8_t(float(c.a) * factor);
  return c;
}

// Keeps the lightness and drops the saturation, which leaves a grey as light as the colour.
Color desaturated(const Color& c) {
  Hsl h(c);
  h.saturation = 0;
  return h.toColor();
}

} // namespace

// The values are pieces of skin text that substitute() pastes in unchanged, so each must read
// properly where its name stands in a rule. The list is built once, on the first call.
const std::vector<std::pair<std::string, std::string>>& LookAndFeel::defaultVariables() {
  static const std::vector<std::pair<std::string, std::string>> vars = [] {
    const Color listActive = withAlpha(Color(178, 224, 249), 0.6f);
    const Color listOver = withAlpha(Color(178, 224, 249), 0.36f);
    std::vector<std::pair<std::string, std::string>> v = {
        {"#frame_background", Color(240, 240, 240).toString()},
        {"#frame_line_color", Color(100, 140, 175, 93).toString()},
        {"#disabled_overlay", Color(160, 160, 160, 63).toString()},
        {"#scrollbar_color", Color(194, 195, 201).toString()},
        {"#scrollbar_active_color", desaturated(Color(60, 127, 177)).toString()},
        {"#scrollbar_line_attributes", "solid " + number(8) + "px"},
        {"#scrollbar_inset", number(3) + "/" + number(3)},
        {"#scroller_spacing", number(3)},
        {"#scroller_background", Color(240, 240, 240).toString()},
        {"#tab_color", "rgb(220, 220, 220)"},
        {"#tab_over_color", "rgb(230, 230, 230)"},
        {"#tab_active_color", Color(240, 240, 240).toString()},
        {"#tabbed_pane_color", Color(194, 195, 201).toString()},
        {"#text_select_color", withAlpha(Color(178, 224, 249), 0.36f).toString()},
        {"#list_line_attributes", Color(227, 237, 246).toString() + " 1px solid"},
        {"#list_background_active", listActive.toString()},
        {"#list_background_over", listOver.toString()},
        {"#fader_frame", Color(60, 127, 177).toString() + " 1px solid"},
        {"#fader_background", Color(194, 195, 201).toString() + " outline 10/10"},
        {"#fader_handle_frame", Color(61, 123, 173).toString() + "1px solid"},
        {"#fader_handle_background", Color(240, 240, 240).toString() + " 8/8 outline"},
        {"#fader_handle_background_active", Color(228, 244, 252).toString() + " outline"},
        {"#list_background_active", listActive.toString()},
        {"#list_background_over", listOver.toString()},
        {"#table_header_background", Color(240, 240, 240).toString()},
        {"#file_icon_size", number(16) + "/" + number(16)},
    };
    return v;
  }();
  return vars;
}

// Replaces names in one pass, looking first in the items' variables, then in the defaults.
// Inserted values are not scanned again, so a variable can't refer to another. Unknown names such
// as #button_background stay as they are; the constructor of Impl defines backgrounds under them.
std::string LookAndFeel::substitute(std::string_view text, const Items& items) {
  // The whitespace in front is required, which leaves selectors such as button#ui-debugger-find
  // alone; a name at the very start of the text isn't matched either. A name runs up to a
  // semicolon or whitespace, and as the match leaves that character, two names with one space
  // between them are both found.
  static const std::regex token("\\s(#[^;\\s]+)", std::regex::ECMAScript);
  std::unordered_map<std::string, std::string> defaults;
  for (const auto& [k, v] : defaultVariables()) defaults.emplace(k, v);   // the first of a name wins
  std::string out;
  auto last = text.begin();
  using It = std::regex_iterator<std::string_view::const_iterator>;
  for (It it(text.begin(), text.end(), token), end; it != end; ++it) {
    const auto& m = (*it)[1];
    // Only the captured name is replaced; the whitespace matched before it is copied with the text
    // in between.
    out.append(last, m.first);
    const std::string name(m.first, m.second);
    if (auto v = items.variables.find(name); v != items.variables.end()) out += v->second;
    else if (auto d = defaults.find(name); d != defaults.end()) out += d->second;
    else out += name;
    last = m.second;
  }
  out.append(last, text.end());
  return out;
}

// The view refers to a string literal and so stays valid for the whole process. The text is a
// template: it has to go through substitute() before it is parsed.
std::string_view LookAndFeel::builtinText() noexcept {
  static constexpr std::string_view text = R"skin(// The look every window gets when no skin applies, and the base of the product's skins.
* {
  font: normal 11 black;
  // background: none;
}
frame { background: #frame_background; }
frame .focus { frame: 1; }
frame .focus:active { frame: #frame_line_color; }
frame .disabled { background: #disabled_overlay; }
pane { position: 4 4/4 center middle; }
button { background: #button_background; }
button<label { position: center middle 3/4; }
checkbox icon { background: #checkbox_background; }
.ui-radiobutton { background: #radiobutton_background; }
scrollpane { background: #frame_background; }
scrollbar {
  frame: #scrollbar_color #scrollbar_line_attributes;
  position: #scrollbar_inset #scroller_spacing;
  background: #scroller_background;
}
scrollbar:over { frame: #scrollbar_active_color; }
.ui-scroller-button { background: #scroller_button; }
.ui-scroller-area { position: 0/0 #scroller_spacing center middle; background: none; }
.ui-scroller-area label { position: 2/0 center top; font: normal 9; }
.ui-menu<.ui-label { background: none; frame: 0px; }
tabbedpane { position: 0/0 1; background: #tabbed_pane_color; }
tabbedpane<.ui-tab { background: #tab_color; }
tabbedpane<.ui-tab:over { background: #tab_over_color; }
tabbedpane<.ui-tab:active { background: #tab_active_color; }
tabbedpane .ui-tabs-header<.ui-tab-button, tabbedpane .ui-tabs-header, viewport { background: none; }
tabbedpane .ui-tabs-header<.ui-tab-button { position: 2/0 center middle; }
tabbedpane .ui-tabs-header:horizontal { position: 0/1/2/1 1 left bottom; }
tabbedpane .ui-tabs-header:vertical { position: 1/0/1/2 1 right top; }
tabbedpane .ui-tabs-scroller { position: 0/1 1; }
.ui-editor, .ui-text-field { background: #text_background; }
.ui-textview, text, dropdown, menu, .ui-progressbar { frame: black 1; }
.ui-progressbar .bar { background: none 8/32; }
.ui-progressbar .bar:active { background: rgb(177,197,255); }
.ui-textview:active { frame: #text_select_color; }
.ui-textview<.ui-label, .ui-text-field<.ui-label {
  font: inherit;
  background: none;
  frame: none;
  // position: inherit;
}
/* .ui-textview, .ui-text-field { position: left 6/4; } */
dropdown<.ui-button<.ui-label, spinner<.ui-button<.ui-label { position: 3/0; }
dropdown<frame { position: 1/1; background: white outline; frame: .5 black; }
dropdown .ui-editor, dropdown .ui-viewport { background: none; }
// icon,
dropdown scrollpane { background: none; }
spinner { position: 0/0 0; }
.button-up icon { background: #up_icon; }
.button-down icon, dropdown<button icon { background: #down_icon; }
.button-left icon { background: #left_icon; }
.button-right icon { background: #right_icon; }
list, table { position: left 3/4; }
.ui-list-widget { frame: #list_line_attributes; }
.ui-list-widget .selected { background: rgb(187, 187, 187); }
.ui-list-widget .selected:active { background: #list_background_active; }
.ui-list-widget .selected:over { background: #list_background_over; }
.ui-list-widget .drop { background: none outline; frame: dashed 2px grey; }
.ui-table-header { background: #table_header_background; position: center; }
.ui-table-header .cell { background: #table_header_cell_background; }
.ui-table-header .sort { background: #table_sort_background; }
.ui-tree .expander { background: #tree_expander; }
.ui-titlepane .frame { background: none outline; frame: 1px black; }
.ui-menu-popup { background: #menu_background; position: 2/2 2; }
.ui-menu-popup .ui-separator { background: transparent outline 1/1; frame: .5px dashed black; }
.ui-menu-popup .ui-item { background: none; position: 2/1 2; }
.ui-menu-popup .ui-item:over, .ui-menu-popup .ui-item:active { background: rgb(177,197,255) outline; frame: black 1px; }
.ui-menu-popup .ui-expand { background: #right_icon; }
.ui-menu-popup .ui-item .ui-label { background: none; }
.ui-menu-popup .ui-item.ui-disabled,
// .ui-menu-popup .ui-disabled:over, .ui-menu-popup .ui-disabled:active,
.ui-menu-popup .ui-item.ui-disabled .ui-label {
  font: italic darkgrey;
  background: none;
  frame: 0px none;
}
.ui-menu-popup .ui-checked { background: #checked_background; }
.ui-menu-popup .ui-unchecked { background: transparent 12/12; }
.ui-dialog .ui-alert icon { background: #alert_icon; }
.ui-dialog .ui-ask icon { background: #ask_icon; }
.ui-dialog .ui-warn icon { background: #warn_icon; }
.ui-dialog .ui-error icon { background: #error_icon; }
.ui-dialog { position: 4/4 3; }
button#ui-debugger-find<label<icon { background: #tilted_arrow_icon; }
button#ui-debugger-show<label<icon { background: #grid_icon; }
dial { background: #dial_background; }
dial.small { background: #dial_background_small; }
fader { position: 2/2; background: #fader_background; frame: #fader_frame; }
fader .ui-fader-handle { background: #fader_handle_background; frame: #fader_handle_frame; }
fader .ui-fader-handle:active, fader .ui-fader-handle:over { background: #fader_handle_background_active; }
vumeter { background: outline; frame: #fader_handle_frame; }
vumeter .meter {
  background: linear-gradient(top, bottom, firebrick, darkkhaki 10%, darkgreen 50%, seagreen)
    8/0
  ;
}
vumeter .meter::active { background: linear-gradient(top, bottom, red, yellow 10%, lime 50%, limegreen); }
progress .bar {
  background: seagreen 12/0;

}
progress .bar::active { background: limegreen 12/0; }
moviebitmap { background: #index-placeholder; }
.ui-picklist<.ui-pane { position: 6/12 24; }
.ui-file icon { background: #file #file_icon_size; }
.ui-file.folder icon { background: #folder #file_icon_size; }
.ui-file-browser .folder { background: #folder #file_icon_size; }
.ui-file-browser .file { background: #file #file_icon_size; }
.ui-file-browser button#back icon { background: #back_icon; }
.ui-file-browser button#forward icon { background: #forward_icon; }
.ui-file-browser button#up icon { background: #parent_icon; }
.ui-file-browser button#reload icon { background: #reload_icon; }
.ui-file-browser button#favourite icon { background: #favourite_icon; }
.ui-file-browser button#play icon { background: #play_icon; }
.ui-file-browser button#auto icon { background: #autoplay_icon; }
.ui-file-browser button#preview icon { background: #preview_icon; }
)skin";
  return text;
}

// Makes new objects on each call, so every Impl has its own set. The names must match those left
// in the skin text after substitution.
std::vector<std::pair<std::string, KVLib::Ref<Background>>> LookAndFeel::Impl::builtinBackgrounds() {
  using Ref = KVLib::Ref<Background>;
  const Pen black2(SolidColor::black(), LineStyle(), 2);
  // Only the normal fill differs from the colours the constructor sets; over and active look as on
  // any other button.
  ButtonBackGround* header = new ButtonBackGround(Color(240, 240, 240));
  return {
      {"#button_background", Ref(new ButtonBackGround())},
      {"#menu_background", Ref(ButtonBackGround::menu())},
      {"#popup_background", Ref(new PopupBackground())},
      {"#scroller_button", Ref(new ScrollerButton({{0, Color(194, 195, 201)}, {1, Color(118, 118, 118)}, {2, Color(60, 127, 177)}}))},
      {"#text_background", Ref(new TextEditBackgroundBrush(true, false))},
      {"#list_background_active", Ref(new TextEditBackgroundBrush(true, false))},
      {"#viewport_background", Ref(new TextEditBackgroundBrush(false, false))},
      {"#table_header_cell_background", Ref(header)},
      {"#table_sort_background", Ref(new TableSortBrush(Pen(SolidColor::gray(), LineStyle(), 2)))},
      {"#tree_expander", Ref(new TreeExpander(black2))},
      {"#dial_background", Ref(new DialBackground(32))},
      {"#dial_background_small", Ref(new DialBackground(24))},
      {"#checkbox_background", Ref(new CheckboxBackground(black2))},
      {"#checked_background", Ref(new CheckedBackground(black2))},
      {"#radiobutton_background",
       Ref(new RadiobuttonBackground({{0, Pen(SolidColor::black(), LineStyle(), 0.5)},
                                      {2, Pen(KVLib::Ref<Brush>(new SolidColor(Color(178, 224, 249))), LineStyle(), 1)}}))},
      {"#up_icon", Ref(new ArrowIcon(Color(0, 0, 0), ArrowIcon::Up, Size(6, 2), Size(1, 0)))},
      {"#down_icon", Ref(new ArrowIcon(Color(0, 0, 0), ArrowIcon::Down, Size(6, 2), Size(1, 0)))},
      {"#left_icon", Ref(new ArrowIcon(Color(0, 0, 0), ArrowIcon::Left, Size(2, 6), Size(3, 0)))},
      {"#right_icon", Ref(new ArrowIcon(Color(0, 0, 0), ArrowIcon::Right, Size(2, 6), Size(3, 0)))},
      {"#index-placeholder", Ref(new IndexedPlaceHolder())},
      {"#tilted_arrow_icon", Ref(new TiltedArrowIcon(Color(0, 0, 0)))},
      {"#grid_icon", Ref(new GridIcon(black2))},
      {"#alert_icon", Ref(new AlertIcon(AlertIcon::Alert))},
      {"#ask_icon", Ref(new AlertIcon(AlertIcon::Ask))},
      {"#warn_icon", Ref(new AlertIcon(AlertIcon::Warn))},
      {"#error_icon", Ref(new AlertIcon(AlertIcon::Error))},
      {"#file", Ref(new FileIcon())},
      {"#folder", Ref(new FolderIcon())},
      {"#back_icon", Ref(new ToolIcon(ToolIcon::Back))},
      {"#forward_icon", Ref(new ToolIcon(ToolIcon::Forward))},
      {"#parent_icon", Ref(new ToolIcon(ToolIcon::Parent))},
      {"#reload_icon", Ref(new ToolIcon(ToolIcon::Reload))},
      {"#favourite_icon", Ref(new ToolIcon(ToolIcon::Favourite))},
      {"#play_icon", Ref(new ToolIcon(ToolIcon::Play))},
      {"#autoplay_icon", Ref(new ToolIcon(ToolIcon::AutoPlay))},
      {"#preview_icon", Ref(new ToolIcon(ToolIcon::Preview))},
  };
}

// Backgrounds are defined before the text is parsed, because the rules refer to them by name. The
// built-in ones come first, then those of the items. The extra text follows the built-in text in
// the same source and gets the same substitution, with this object's variables ahead of the
// defaults.
LookAndFeel::Impl::Impl() : Skin(std::string("builtin.skin")) {
  for (auto& [name, b] : builtinBackgrounds()) defineBackground(name, std::move(b));
  for (const auto& [name, b] : Items::backgrounds) defineBackground(name, b);
  std::string source = substitute(builtinText(), *this);
  source += substitute(extraText, *this);
  parse(std::string_view(source), false);
}

LookAndFeel::Impl::~Impl() = default;

// ---- Backgrounds ----

namespace {

// Shrinks by the given amounts on each side. Nothing stops the edges from crossing when the
// rectangle is narrower than twice the inset.
Rect inset(const Rect& r, double dx, double dy) { return Rect(r.x1 + dx, r.y1 + dy, r.x2 - dx, r.y2 - dy); }
Rect inset(const Rect& r, double d) { return inset(r, d, d); }
// The given size is kept even when it exceeds the rectangle, so the result can stick out on both
// sides.
Rect centred(const Rect& r, double w, double h) {
  const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  return Rect(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
}
// Leaves the stroke colour changed and uses the line width and style already set. The general
// drawLines() runs only when fillAxisLines() declines the line.
void line(Graphics& g, Point a, Point b, const Color& c) {
  g.setStrokeColor(c);
  const Point pts[2] = {a, b};
  if (!fillAxisLines(g, pts, 1)) g.drawLines(pts, 1);
}

// A new object of the pen's class when the style's frame attributes give another pen.
template <typename Make>
KVLib::Ref<Background> restyledPen(const Style& style, const Pen& own, Make&& make) {
  // An empty result means that the style leaves the pen as it is, so no new object is needed.
  // Otherwise make() builds one around the new pen.
  Pen p = Pen::defaultPen();
  style.applyPen(p, own);
  if (p == own) return {};
  return KVLib::Ref<Background>(make(std::move(p)));
}

} // namespace

// Subclasses pass themselves to BoxCache::paint(), so pictures kept for this object have to go
// before another object can take its address.
LookAndFeel::Impl::BuiltInBackground::~BuiltInBackground() { BoxCache::forget(this); }

// The order normal, over, active is the index that lookFor() uses.
LookAndFeel::Impl::ButtonBackGround::ButtonBackGround(Color fill)
    : m_looks{{fill, Color(173, 173, 173), 1, {}},
              {Color(229, 241, 251), Color(0, 120, 215), 1, {}},
              {Color(204, 228, 247), Color(0, 84, 153), 1, {}}} {}

LookAndFeel::Impl::ButtonBackGround* LookAndFeel::Impl::ButtonBackGround::menu() {
  // With a single look, lookFor() clamps every frame and state to it, so a menu doesn't react to
  // the pointer.
  return new ButtonBackGround(std::vector<Look>{{Color(225, 225, 225), Color(173, 173, 173), 1, {}}});
}

// Any frame above 0 shows the active look whatever the state. Indexes are clamped, so state 5 with
// three looks gives the last one. The list must not be empty, or size() - 1 would wrap round.
const LookAndFeel::Impl::Look& LookAndFeel::Impl::ButtonBackGround::lookFor(std::uint32_t frame,
                                                                            std::uint8_t state) const noexcept {
  const std::size_t last = m_looks.size() - 1;
  if (frame > 0) return m_looks[std::min<std::size_t>(2, last)];
  return m_looks[std::min<std::size_t>(state, last)];
}

void LookAndFeel::Impl::ButtonBackGround::paintRect(Graphics& g, const Rect& r, std::uint32_t frame,
                                                    std::uint8_t state) const {
  const Look& look = lookFor(frame, state);
  // Frame and state go along because the look depends on both. The lambda has to draw on p, which
  // it is handed, and not on g.
  BoxCache::paint(g, *this, r, frame, state, [&](Graphics& p) {
    p.setLineStyle(look.style);
    p.setLineWidth(look.width);
    p.setStrokeColor(look.frame);
    p.setFillColor(look.fill);
    // A stroke lies half on each side of its path. Moving in by 0.5 keeps a 1-wide frame inside:
    // for a box from 0 to 80 the path runs from 0.5 to 79.5 and the stroke covers 0 to 80.
    p.paintRect(inset(r, 0.5), Graphics::FillAndStroke);
  });
}

// Runs from a lighter to a darker shade of the colour, clamped at both ends: lightness 0.9 gives
// 1.0 and 0.7. The dark shade also loses two fifths of its saturation.
KVLib::Ref<Brush> LookAndFeel::Impl::DialBackground::dialGradient(const Color& c) {
  Hsl light(c), dark(c);
  light.lightness = std::clamp(light.lightness + 0.2, 0.0, 1.0);
  dark.lightness = std::clamp(dark.lightness - 0.2, 0.0, 1.0);
  dark.saturation = std::clamp(dark.saturation * 0.6, 0.0, 1.0);
  return KVLib::Ref<Brush>(new LinearGradient(Point(0.5, 0), Point(0.5, 1), -20,
                                              {{0.2, light.toColor()}, {0.8, dark.toColor()}}));
}

// Brushes 0 to 2 are the faces for the three states, 3 is a white highlight fading to transparent,
// and 4 and 5 are the fill and rim of the inner cap. paintRect() relies on these positions.
LookAndFeel::Impl::DialBackground::DialBackground(double diameter) : m_diameter(diameter) {
  for (int i = 0; i < 3; ++i) m_brushes[i] = dialGradient(m_looks[std::size_t(i)].fill);
  m_brushes[3] = KVLib::Ref<Brush>(new RadialGradient(RadialGradient::CircleShape, 0, -2,
                                                      {{0.2, Color(255, 255, 255, 204)}, {0.8, Color(255, 255, 255, 0)}}));
  m_brushes[4] = dialGradient(Color(201, 224, 247));
  m_brushes[5] = dialGradient(desaturated(Color(60, 127, 177)));
}

// Paints in layers: the face, then the highlight, frame and mark, which turn with the value, and
// last the inner cap, which doesn't turn.
void LookAndFeel::Impl::DialBackground::paintRect(Graphics& g, const Rect& rect, std::uint32_t frame,
                                                  std::uint8_t state) const {
  const std::size_t s = std::min<std::size_t>(state, 2);
  const Rect r = inset(rect, 1);
  g.setOpacity(1);
  g.setFill(m_brushes[s]);
  g.paintEllipse(r, Graphics::Fill);
  const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2, h = r.y2 - r.y1;
  {
    // The frame counts as degrees: 0 turns the mark by -135, 135 leaves it at the top and 270
    // turns it by 135. The scope ends before the cap is drawn, so the cap's gradient keeps its
    // direction.
    Graphics::TransformScope turn(g, Matrix::rotation(double(frame) - 135, cx, cy));
    g.setFill(m_brushes[3]);
    g.setStrokeColor(m_looks[s].frame);
    g.setLineWidth(m_looks[s].width);
    g.setLineStyle(LineStyle());
    g.paintEllipse(r, Graphics::FillAndStroke);
    g.setLineWidth(2);
    // The mark starts at the rim and is h / 6 long, and the cap is inset by the same amount, so
    // the two meet. For a 32-unit box h is 30, the mark 5 long and the cap 20 across. Its colour
    // is the normal frame's in every state.
    line(g, Point(cx, r.y1), Point(cx, r.y1 + h / 6), m_looks[0].frame);
  }
  const double e = h / 6;
  g.setFill(m_brushes[4]);
  g.setLineWidth(1);
  g.setStroke(m_brushes[5]);
  g.paintEllipse(inset(r, e), Graphics::FillAndStroke);
}

// A null fill draws the outline alone and leaves what lies beneath visible. The four edge lines
// must come last, since each has its own colour and would otherwise be covered by the outline.
void LookAndFeel::Impl::TextEditBackgroundBrush::paintBox(Graphics& g, const Rect& r, const Color* fill) const {
  g.setStrokeColor(Color(227, 237, 246));
  g.setLineStyle(LineStyle());
  g.setLineWidth(1);
  if (fill) {
    g.setFillColor(*fill);
    g.paintRect(r, Graphics::FillAndStroke);
  } else {
    g.paintRect(r, Graphics::Stroke);
  }
  const Rect q = inset(r, 0.5);
  line(g, Point(q.x1, q.y1), Point(q.x2, q.y1), Color(61, 123, 173));
  line(g, Point(q.x1, q.y1), Point(q.x1, q.y2), Color(181, 207, 231));
  line(g, Point(q.x2, q.y1), Point(q.x2, q.y2), Color(164, 201, 227));
  line(g, Point(q.x1, q.y2), Point(q.x2, q.y2), Color(183, 217, 237));
}

void LookAndFeel::Impl::TextEditBackgroundBrush::paintRect(Graphics& g, const Rect& r, std::uint32_t frame,
                                                           std::uint8_t state) const {
  Color fill(255, 255, 255);
  // Applies only to state-dependent boxes: 1 takes the over colour and any other nonzero state the
  // active one.
  if (m_stateDependent && state != 0) fill = state == 1 ? m_over : m_active;
  // The frame index changes nothing here: every frame shares one picture.
  (void)frame;
  // A box that ignores the state passes 0 as well, so all its states share one picture instead of
  // caching equal ones.
  BoxCache::paint(g, *this, r, 0, m_stateDependent ? state : 0,
                  [&](Graphics& p) { paintBox(p, r, m_filled ? &fill : nullptr); });
}

void LookAndFeel::Impl::CheckedBackground::tick(Graphics& g, const Rect& r, const Pen& pen) {
  g.setPen(pen);
  const Rect q = inset(r, 2);
  const Point mid((q.x1 + q.x2) / 2, q.y2);
  // drawLines() takes pairs of points, so the corner appears twice. In a box from 0 to 12 the tick
  // runs (2, 6), (6, 10), (10, 2).
  const Point pts[4] = {Point(q.x1, (q.y1 + q.y2) / 2), mid, mid, Point(q.x2, q.y1)};
  g.drawLines(pts, 2);
}

void LookAndFeel::Impl::CheckboxBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t frame,
                                                      std::uint8_t state) const {
  const Color fill = state == 1 ? m_over : Color(255, 255, 255);
  // Any nonzero frame means ticked, and so does the active state. The cache gets 1 or 0 rather
  // than the frame, so frames 1 and 5 share a picture.
  const bool ticked = frame != 0 || state == 2;
  BoxCache::paint(g, *this, r, ticked ? 1 : 0, state, [&](Graphics& p) {
    paintBox(p, r, &fill);
    if (ticked) CheckedBackground::tick(p, r, m_pen);
  });
}

KVLib::Ref<Background> LookAndFeel::Impl::CheckboxBackground::restyle(const Style& style) const {
  return restyledPen(style, m_pen, [](Pen p) { return new CheckboxBackground(std::move(p)); });
}

void LookAndFeel::Impl::CheckedBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const {
  tick(g, r, m_pen);
}

KVLib::Ref<Background> LookAndFeel::Impl::CheckedBackground::restyle(const Style& style) const {
  return restyledPen(style, m_pen, [](Pen p) { return new CheckedBackground(std::move(p)); });
}

void LookAndFeel::Impl::RadiobuttonBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t frame,
                                                         std::uint8_t state) const {
  g.setFillColor(Color(255, 255, 255));
  const Pen* pen = nullptr;
  // The state's own pen comes first, otherwise the first one present going down from 2 to 0. The
  // built-in button has pens for 0 and 2 only, so over is drawn with pen 2.
  if (state <= 2 && m_pens.contains(PsuedoClass(state))) pen = &m_pens.at(PsuedoClass(state));
  else
    for (int s = 2; s >= 0 && !pen; --s)
      if (m_pens.contains(PsuedoClass(s))) pen = &m_pens.at(PsuedoClass(s));
  if (pen) g.setPen(*pen);
  g.paintEllipse(r, Graphics::FillAndStroke);
  if (frame != 0 || state == 2) {
    // The dot uses the normal pen's brush in every state. This lookup throws when there is no pen
    // for state 0, so the map has to contain one.
    g.setFill(m_pens.at(PsuedoClass(0)).brush);
    g.paintEllipse(inset(r, 3), Graphics::Fill);
  }
}

void LookAndFeel::Impl::PopupBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const {
  g.setFillColor(Color(240, 240, 240));
  g.setStrokeColor(Color(227, 237, 246));
  g.setLineStyle(LineStyle());
  g.setLineWidth(1);
  g.paintRect(r, Graphics::FillAndStroke);
  // The edge lines stop 1 unit short of the corners, which keep the lighter outline colour and so
  // look slightly rounded.
  line(g, Point(r.x1 + 1, r.y1), Point(r.x2 - 1, r.y1), Color(183, 217, 237));
  line(g, Point(r.x1, r.y1 + 1), Point(r.x1, r.y2 - 1), Color(181, 207, 231));
  line(g, Point(r.x2, r.y1 + 1), Point(r.x2, r.y2 - 1), Color(181, 207, 231));
  line(g, Point(r.x1 + 1, r.y2), Point(r.x2 - 1, r.y2), Color(61, 123, 173));
}

void LookAndFeel::Impl::TableSortBrush::paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t) const {
  // Frame 0 is an unsorted column and draws nothing.
  if (frame == 0) return;
  const double d = (r.y2 - r.y1) / 6;
  const Rect q = inset(r, d);
  g.setPen(m_pen);
  const double b = d / 2;
  // Frame 1 points down, any other points up, each as a shaft with half an arrowhead. In a box
  // from 0 to 12, d is 2 and b is 1, so frame 1 runs (2, 2), (2, 10), (3, 9).
  if (frame == 1) {
    const Point pts[3] = {Point(q.x1, q.y1), Point(q.x1, q.y2), Point(q.x1 + b, q.y2 - b)};
    g.paintPolyline(pts, 3, Graphics::Stroke);
  } else {
    const Point pts[3] = {Point(q.x1, q.y2), Point(q.x1, q.y1), Point(q.x1 + b, q.y1 + b)};
    g.paintPolyline(pts, 3, Graphics::Stroke);
  }
}

KVLib::Ref<Background> LookAndFeel::Impl::TableSortBrush::restyle(const Style& style) const {
  return restyledPen(style, m_pen, [](Pen p) { return new TableSortBrush(std::move(p)); });
}

void LookAndFeel::Impl::ScrollerButton::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const {
  KVUi::Path p;
  // A triangle with the left edge as its base and the tip halfway down the right edge.
  p.moveTo(Point(r.x1, r.y1)).lineTo(Point(r.x1, r.y2)).lineTo(Point(r.x2, (r.y1 + r.y2) / 2)).closeFigure();
  g.paintPath(p, Graphics::Fill);
}

// Each state's fallback is its own colour, then the normal one, then white; the style may replace
// it.
KVLib::Ref<Background> LookAndFeel::Impl::ScrollerButton::restyle(const Style& style) const {
  StateValues<Color> read;
  for (int s = 0; s <= 2; ++s) {
    const auto key = PsuedoClass(s);
    const Color def = m_colors.contains(key) ? m_colors.at(key)
                      : m_colors.contains(PsuedoClass(0)) ? m_colors.at(PsuedoClass(0)) : Color(255, 255, 255);
    Color c = def;
    style.color(c, def, std::uint16_t(s));
    read[key] = c;
  }
  // A state missing from the current map counts as a difference, so the replacement always holds
  // all three colours. An empty result means nothing changed.
  bool same = true;
  for (int s = 0; s <= 2; ++s) {
    const auto key = PsuedoClass(s);
    if (!m_colors.contains(key) || m_colors.at(key) != read.at(key)) same = false;
  }
  if (same) return {};
  return KVLib::Ref<Background>(new ScrollerButton(std::move(read)));
}

void LookAndFeel::Impl::IndexedPlaceHolder::paintRect(Graphics& g, const Rect& r, std::uint32_t frame,
                                                      std::uint8_t state) const {
  Font* font = Font::stock(0);
  g.setFont(font);
  g.setTextColor(Color(0, 0, 0));
  const std::string text = std::to_string(frame);
  // Measured with the font set on g just above; the text box gets 2 units to spare on each side.
  const Size s = font->measure(text);
  g.drawText(text, centred(r, s.w + 4, s.h + 4), 1, 1);
  if (state != 0) {
    g.setStrokeColor(Color(127, 127, 127));
    g.setLineWidth(1);
    g.setLineStyle(LineStyle());
    g.paintRect(inset(r, 2), Graphics::Stroke);
  }
}

// ---- Icons ----

LookAndFeel::Impl::ArrowIcon::ArrowIcon(const Color& color, int direction, Size arrow, Size margin)
    : m_direction(direction), m_arrow(arrow), m_margin(margin),
      m_pen(KVLib::Ref<Brush>(new SolidColor(color)), LineStyle(), 1) {}

// The arrow keeps its own size and is only centred in the rectangle. The middle point is the tip:
// a 6 by 2 down arrow in a box from 0 to 16 runs (5, 7), (8, 9), (11, 7). A direction that matches
// no case draws nothing.
void LookAndFeel::Impl::ArrowIcon::paintRect(Graphics& g, const Rect& rect, std::uint32_t, std::uint8_t) const {
  g.setPen(m_pen);
  const Rect r = centred(rect, m_arrow.w, m_arrow.h);
  const double mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
  Point pts[3];
  switch (m_direction & (Left | Right | Up | Down)) {
  case Left: pts[0] = {r.x2, r.y1}, pts[1] = {r.x1, my}, pts[2] = {r.x2, r.y2}; break;
  case Right: pts[0] = {r.x1, r.y1}, pts[1] = {r.x2, my}, pts[2] = {r.x1, r.y2}; break;
  case Up: pts[0] = {r.x1, r.y2}, pts[1] = {mx, r.y1}, pts[2] = {r.x2, r.y2}; break;
  case Down: pts[0] = {r.x1, r.y1}, pts[1] = {mx, r.y2}, pts[2] = {r.x2, r.y1}; break;
  default: return;
  }
  g.paintPolyline(pts, 3, Graphics::Stroke);
}

KVLib::Ref<Background> LookAndFeel::Impl::ArrowIcon::restyle(const Style& style) const {
  // Copies from this object so that direction and sizes are kept and only the pen differs.
  return restyledPen(style, m_pen, [this](Pen p) { return new ArrowIcon(*this, std::move(p)); });
}

void LookAndFeel::Impl::TreeExpander::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t state) const {
  g.setPen(m_pen);
  const Rect q = inset(r, 2);
  const double cx = (q.x1 + q.x2) / 2, cy = (q.y1 + q.y2) / 2, e = (q.x2 - q.x1) / 4;
  // Active points down, any other state points right. In a box from 0 to 12, e is 2: the first
  // runs (2, 4), (6, 8), (10, 4), the second (4, 2), (8, 6), (4, 10). The corner is repeated
  // because the points are taken in pairs.
  if (state == 2) {
    const Point pts[4] = {{q.x1, cy - e}, {cx, cy + e}, {cx, cy + e}, {q.x2, cy - e}};
    g.drawLines(pts, 2);
  } else {
    const Point pts[4] = {{cx - e, q.y1}, {cx + e, cy}, {cx + e, cy}, {cx - e, q.y2}};
    g.drawLines(pts, 2);
  }
}

KVLib::Ref<Background> LookAndFeel::Impl::TreeExpander::restyle(const Style& style) const {
  return restyledPen(style, m_pen, [](Pen p) { return new TreeExpander(std::move(p)); });
}

void LookAndFeel::Impl::GridIcon::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const {
  g.setPen(m_pen);
  const Rect q = inset(r, 2);
  // The spacing comes from the width and serves both directions. In a square from 0 to 12 the
  // lines lie at 4 and 8; in a taller box the horizontal ones stay that far from the top and
  // bottom.
  const double e = (q.x2 - q.x1) / 4;
  const Point pts[8] = {{q.x1 + e, q.y1}, {q.x1 + e, q.y2}, {q.x2 - e, q.y1}, {q.x2 - e, q.y2},
                        {q.x1, q.y1 + e}, {q.x2, q.y1 + e}, {q.x1, q.y2 - e}, {q.x2, q.y2 - e}};
  g.drawLines(pts, 4);
}

void LookAndFeel::Impl::TiltedArrowIcon::paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const {
  g.setFillColor(m_color);
  const Rect q = inset(r, 2);
  const double cy = (q.y1 + q.y2) / 2, k = (q.x2 - q.x1) / 4;
  // Two of the four points coincide, so the shape is a triangle. Its tip lies a quarter of the
  // width above the middle, which gives the tilt: (2, 2), (10, 4), (2, 10) in a box from 0 to 12.
  const Point pts[4] = {{q.x1, q.y1}, {q.x2, cy - k}, {q.x2, cy - k}, {q.x1, q.y2}};
  g.paintPolyline(pts, 4, Graphics::Fill);
}

void LookAndFeel::Impl::AlertIcon::paintRect(Graphics& g, const Rect& rect, std::uint32_t, std::uint8_t) const {
  const Rect r(0, 0, 32, 32);
  if (m_kind < Ask || m_kind > Error) return;
  // The outline is built on the first paint and reused. That works because it is in local
  // coordinates, from 0 to 32, and the translation below moves it to the place of each paint. The
  // rectangle's size plays no part.
  if (m_outline.isEmpty()) {
    if (m_kind == Ask || m_kind == Alert) m_outline.ellipse(r);
    else if (m_kind == Warn) m_outline.roundedRect(r, Size(8, 8));
    else m_outline.moveTo(Point(r.x1 + (r.x2 - r.x1), r.y1)).lineTo(Point(r.x2, r.y2)).lineTo(Point(r.x1, r.y2)).closeFigure();
  }
  Graphics::TransformScope origin(g, Matrix::translation(rect.x1, rect.y1));
  // The outline touches the edges of the 32-unit box, so the clip trims the outer half of its
  // stroke there.
  Graphics::ClipScope clip(g, r);
  // The two scopes don't cover the line width, so it is saved here and put back by hand at the
  // end.
  const double width = g.lineWidth();
  g.setLineWidth(1);
  if (m_kind == Ask || m_kind == Alert) {
    g.setFillColor(Color(255, 255, 255));
    g.paintPath(m_outline, Graphics::Stroke);
  } else {
    g.setFillColor(m_kind == Warn ? Color(255, 255, 0) : Color(255, 0, 0));
    g.paintPath(m_outline, Graphics::Fill);
  }
  g.setFont(Font::stock(1));
  g.drawText(m_kind == Ask ? "?" : "!", r, 1, 1);
  g.setLineWidth(width);
}

// A fixed 8 by 12 sheet, centred; the rectangle gives only its position, so a smaller one is
// overdrawn.
void LookAndFeel::Impl::FileIcon::paintRect(Graphics& g, const Rect& rect, std::uint32_t, std::uint8_t) const {
  const Rect r = centred(rect, 8, 12);
  g.setStrokeColor(Color(0, 0, 0));
  g.setLineStyle(LineStyle());
  g.setLineWidth(0.5);
  g.setFillColor(Color(255, 255, 255));
  g.paintRect(r, Graphics::FillAndStroke);
}

void LookAndFeel::Impl::FolderIcon::paintRect(Graphics& g, const Rect& rect, std::uint32_t, std::uint8_t) const {
  // Wider than high, the reverse of the file icon, so the two differ in shape as well as in
  // colour.
  const Rect r = centred(rect, 12, 8);
  g.setStrokeColor(Color(0, 0, 0));
  g.setLineStyle(LineStyle());
  g.setLineWidth(0.5);
  g.setFillColor(Color(255, 255, 0));
  g.paintRoundedRect(r, Point(3, 3), Graphics::FillAndStroke);
}

void LookAndFeel::Impl::ToolIcon::paintRect(Graphics& g, const Rect& rect, std::uint32_t, std::uint8_t) const {
  // Drawn on a 16 x 16 grid centred in the given rectangle.
  const Rect box = centred(rect, 16, 16);
  // After this, the coordinates below count from 0 to 16. The drawing is moved but not scaled, so
  // a rectangle smaller than that is overdrawn.
  Graphics::TransformScope origin(g, Matrix::translation(box.x1, box.y1));
  const Color ink(0, 0, 0);
  g.setLineStyle(LineStyle());
  g.setLineWidth(1.5);
  g.setStrokeColor(ink);
  g.setFillColor(ink);
  auto triangle = [&g](Point a, Point b, Point c) {
    const Point pts[3] = {a, b, c};
    g.paintPolyline(pts, 3, Graphics::Fill);
  };
  // Points are taken two at a time as the ends of separate lines; an odd point at the end would be
  // dropped.
  auto lines = [&g](std::initializer_list<Point> pairs) { g.drawLines(pairs.begin(), pairs.size() / 2); };
  switch (m_kind) {
  // The first point of the triangle is the arrow's tip, and the shaft begins at the middle of its
  // base, at x = 9.
  case Back:
    triangle({3, 8}, {9, 3}, {9, 13});
    lines({{9, 8}, {13, 8}});
    break;
  case Forward:
    triangle({13, 8}, {7, 3}, {7, 13});
    lines({{3, 8}, {7, 8}});
    break;
  case Parent:
    triangle({8, 3}, {3, 9}, {13, 9});
    lines({{8, 9}, {8, 13}});
    break;
  case Reload: {
    KVUi::Path arc;
    // An open part of a circle of radius 5 round (8, 8); the triangle at the upper right serves as
    // its arrowhead.
    arc.arc(Rect(3, 3, 13, 13), 20, 300, true);
    g.paintPath(arc, Graphics::Stroke);
    triangle({13, 2}, {13, 7.5}, {8.5, 5});
    break;
  }
  case Favourite: {
    KVUi::Path star;
    for (int i = 0; i < 10; ++i) {
      // Ten corners 36 degrees apart, starting straight up and alternating between radius 6.5 and
      // 2.8: i = 0 gives (8, 2), i = 1 about (9.65, 6.23). The centre is at 8.5 because a
      // five-pointed star reaches less far down than up.
      const double a = (-90.0 + 36.0 * i) * 3.14159265358979323846 / 180.0, radius = i % 2 ? 2.8 : 6.5;
      const Point p(8 + radius * std::cos(a), 8.5 + radius * std::sin(a));
      if (i == 0) star.moveTo(p);
      else star.lineTo(p);
    }
    star.closeFigure();
    g.setLineWidth(1);
    g.paintPath(star, Graphics::Stroke);
    break;
  }
  case Play: triangle({4, 3}, {13, 8}, {4, 13}); break;
  // Two equal triangles side by side; the second has its base at x = 8, where the tip of the first
  // ends.
  case AutoPlay:
    triangle({2, 4}, {8, 8}, {2, 12});
    triangle({8, 4}, {14, 8}, {8, 12});
    break;
  case Preview: {
    // A speaker.
    const Point body[6] = {{2, 6}, {5, 6}, {9, 3}, {9, 13}, {5, 10}, {2, 10}};
    g.paintPolyline(body, 6, Graphics::Fill);
    KVUi::Path wave;
    // The arc's box is centred on (10.5, 8), level with the speaker, whose wide end is at x = 9.
    wave.arc(Rect(7, 4, 14, 12), -50, 50, true);
    g.setLineWidth(1);
    g.paintPath(wave, Graphics::Stroke);
    break;
  }
  }
}

} // namespace KVUi
