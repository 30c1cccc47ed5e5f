// Fonts and text drawing on the pinned test fonts: matching, metrics against fonttools, measuring
// against pango itself, the width cache, resource fonts, and drawn text against PangoCairo.
#include <kvui/graphics/background.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/error.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>

#include <kvlib/io/bytestream.h>

#include "drawtest.h"
#include "fonttest.h"
#include "layouttest.h"
#include "platform/cairo/font_impl.h"
#include "platform/cairo/graphics_impl.h"
#include "widgettest.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

using namespace KVUi;
using KVLib::Ref;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

std::string python(const std::string& script) {
  // The script goes through a file, so it may hold quotes of both kinds without escaping. The
  // process id in the name keeps test processes running side by side from overwriting each other's
  // script.
  std::string path = std::string(KV_TEST_BINARY_DIR) + "/text_probe_" + std::to_string(getpid()) + ".py";
  // The temporary stream closes at the end of this statement, which puts the whole script on disk
  // before Python opens it.
  std::ofstream(path) << script;
  FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  std::remove(path.c_str());
  return out;
}

// Returns the raw bytes, or an empty string when the file cannot be opened; the tests that use it
// assert on that before going on.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Fonts : public KVUiTest::FontTest {};

TEST_F(Fonts, AliasesAndMatching) {
  for (const char* alias : {"normal", "NORMAL", "System", "symbol"})
    EXPECT_EQ(Font(alias, 12).face(), "DejaVu Sans") << alias;
  // face() gives the family's own spelling, not the one asked for.
  EXPECT_EQ(Font("dejavu sans", 12).face(), "DejaVu Sans");
  EXPECT_EQ(Font::systemFont()->face(), "DejaVu Sans");
  EXPECT_EQ(Font::systemFont()->size(), 12);
  EXPECT_EQ(Font::defaultFont()->size(), 10);
  // These are pointers: asking twice for a stock font must give the same object, not an equal one.
  // Index 8 is already out of range.
  EXPECT_EQ(Font::stock(0), Font::stock(0));
  EXPECT_THROW(Font::stock(8), std::out_of_range);
  // A face outside the pinned collection must fail by name. Falling back to another font, as pango
  // would do by itself, would hide the mistake and change the measured sizes.
  for (const char* missing : {"Nonexistent", "DejaVu Serif"}) {
    try {
      Font f(missing, 12);
      ADD_FAILURE() << missing;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Font '") + missing + "'does not exist in collection");
    }
  }
  Ref<Font> bold = Font::systemFont()->derive(20, Font::Bold);
  EXPECT_EQ(bold->face(), "DejaVu Sans");
  EXPECT_EQ(bold->size(), 20);
}

TEST_F(Fonts, AxisValuesReplaceTheClassicWeights) {
  Font plain("normal", 12, Font::Bold);
  // Bold alone asks for weight 600, not pango's own bold of 700, and leaves the variations unset.
  EXPECT_EQ(pango_font_description_get_weight(plain.impl().desc), 600);
  EXPECT_EQ(pango_font_description_get_variations(plain.impl().desc), nullptr);
  // An axis tag is its four letters packed into one number, the first letter in the highest byte.
  std::uint32_t wdth = std::uint32_t('w') << 24 | std::uint32_t('d') << 16 | std::uint32_t('t') << 8 | 'h';
  // Once the caller gives an axis value, the style flags are written as axes too, after the
  // caller's own: Thin as wght=100, Bold as wght=700, Italic as ital=1. variations() still counts
  // just the one value passed in.
  Font axes("normal", 12, Font::Bold | Font::Thin | Font::Italic, {{wdth, 80}});
  EXPECT_STREQ(pango_font_description_get_variations(axes.impl().desc), "wdth=80,wght=100,wght=700,ital=1");
  EXPECT_EQ(axes.variations().size(), 1u);
  EXPECT_GT(axes.measure("axes").w, 0); // a font without those axes ignores them
}

TEST_F(Fonts, TextAttributes) {
  TextAttributes plain;
  EXPECT_EQ(plain.font.get(), Font::systemFont());
  EXPECT_EQ(plain.brush->color(), Color(0, 0, 0));
  EXPECT_EQ(plain.insets, Size(3, 3));
  EXPECT_EQ(plain.flags, 0);
  // stock() hands out a plain pointer, so it is wrapped in a Ref before the attributes take it.
  TextAttributes own(Ref<Font>(Font::stock(1)), SolidColor::red(), Size(1, 2));
  EXPECT_EQ(own.font->size(), 18);
  EXPECT_EQ(own.insets, Size(1, 2));
}

TEST_F(Fonts, Descriptions) {
  EXPECT_EQ(Font("normal", 12).description(), "DejaVu Sans 12");
  EXPECT_EQ(Font("normal", 10.5, 0x3FE).description(),
            "DejaVu Sans 10.5 bold italic underline strikethrough small-caps all-caps no-caps");
}

TEST_F(Fonts, MetricsFromTheFontTables) {
  // The expected numbers come straight from the font file, in font units. If its OS/2 table has no
  // cap height, the script takes the top of the letter H in its place.
  std::istringstream in(python("from fontTools.ttLib import TTFont\n"
                               "f = TTFont('" +
                               kDejaVu +
                               "DejaVuSans.ttf')\n"
                               "print(f['head'].unitsPerEm, f['OS/2'].usWinAscent, f['OS/2'].usWinDescent,"
                               " f['hhea'].lineGap, getattr(f['OS/2'], 'sCapHeight', f['glyf']['H'].yMax))\n"));
  double upem, ascent, descent, gap, cap;
  ASSERT_TRUE(in >> upem >> ascent >> descent >> gap >> cap) << "python3-fonttools missing";
  Font f("normal", 20);
  // Turns font units into units at size 20: with 2048 units per em, for example, 1024 units make
  // 10. The Windows ascent and descent are the ones compared, and line height is their sum plus
  // the line gap.
  double s = 20 / upem;
  EXPECT_NEAR(f.ascent(), ascent * s, 1e-9);
  EXPECT_NEAR(f.descent(), descent * s, 1e-9);
  EXPECT_NEAR(f.lineGap(), gap * s, 1e-9);
  EXPECT_NEAR(f.lineHeight(), (ascent + descent + gap) * s, 1e-9);
  // This font has no cap height in its OS/2 table: harfbuzz estimates it from the glyphs.
  EXPECT_NEAR(f.capHeight(), cap * s, 0.05);
}

TEST_F(Fonts, MeasuringAgreesWithPango) {
  // The script repeats the setup a measure depends on: metrics hinting off, slight outline hinting
  // and unrounded glyph positions. The size is set as absolute, since a size in points would be
  // scaled by the resolution. Index 1 of the extents is the logical rectangle, which counts
  // spacing as well as ink.
  std::istringstream in(python(
      "import cairo, gi\n"
      "gi.require_version('Pango', '1.0'); gi.require_version('PangoCairo', '1.0')\n"
      "from gi.repository import Pango, PangoCairo\n"
      "fm = PangoCairo.FontMap.new()\n"
      "ctx = fm.create_context()\n"
      "o = cairo.FontOptions(); o.set_hint_metrics(cairo.HINT_METRICS_OFF); o.set_hint_style(cairo.HINT_STYLE_SLIGHT)\n"
      "PangoCairo.context_set_font_options(ctx, o); ctx.set_round_glyph_positions(False)\n"
      "for text, size in (('Hello world', 12), ('Sampler 2.0', 17.5)):\n"
      "  l = Pango.Layout.new(ctx); d = Pango.FontDescription.from_string('DejaVu Sans')\n"
      "  d.set_absolute_size(size * Pango.SCALE); l.set_font_description(d); l.set_text(text, -1)\n"
      "  r = l.get_extents()[1]; print(r.width / Pango.SCALE, r.height / Pango.SCALE)\n"));
  double w1, h1, w2, h2;
  ASSERT_TRUE(in >> w1 >> h1 >> w2 >> h2) << "PangoCairo bindings missing";
  Size a = Font("normal", 12).measure("Hello world"), b = Font("normal", 17.5).measure("Sampler 2.0");
  EXPECT_NEAR(a.w, w1, 0.01);
  EXPECT_NEAR(a.h, h1, 0.01);
  EXPECT_NEAR(b.w, w2, 0.01);
  EXPECT_NEAR(b.h, h2, 0.01);
  // Plausible on its own too: about half an em per letter, one line high.
  EXPECT_GT(a.w, 11 * 12 * 0.4);
  // 11 characters at size 12 would be 132 wide at a full em each, so the accepted range is 52.8 to
  // 105.6. This catches an error shared by both sides of the comparison above.
  EXPECT_LT(a.w, 11 * 12 * 0.8);
}

TEST_F(Fonts, MeasuringEdgeCases) {
  Font f("normal", 12);
  // Trailing spaces count towards the width, so text placed after a measured piece keeps its gap.
  EXPECT_GT(f.measure("abc ").w, f.measure("abc").w);
  // No characters still take up one line: the width is 0, the height that of a normal line.
  EXPECT_EQ(f.sizeOfChars(0).w, 0);
  EXPECT_EQ(f.sizeOfChars(0).h, f.measure("A").h);
  EXPECT_EQ(f.widthOfChars(0), 0);
  EXPECT_EQ(f.textWidth(""), 0);
  EXPECT_EQ(f.widthOfChars(3), f.measure("AAA").w);
  Font caps("normal", 12, Font::AllCaps);
  EXPECT_EQ(caps.measure("abc").w, f.measure("ABC").w);
  EXPECT_GT(f.measure("a\nb").h, 1.5 * f.measure("a").h); // lines break at line ends only
}

TEST_F(Fonts, WidthCacheScopes) {
  // Two fonts alike in face, size and flags but separate objects, to show below that the cache
  // tells them apart.
  Font f("normal", 12), twin("normal", 12);
  // Creating a cache makes it the active one, and destroying it hands that place back to the one
  // around it. A lookup searches outwards through the open scopes, while a new measure is stored
  // in the innermost.
  auto outer = Font::WidthCache::create();
  f.measure("outer text");
  EXPECT_EQ(outer->entries(), 1u);
  {
    auto inner = Font::WidthCache::create();
    EXPECT_EQ(Font::WidthCache::active(), inner.get());
    f.measure("outer text"); // found outside, not stored again
    EXPECT_EQ(inner->entries(), 0u);
    f.measure("inner text");
    twin.measure("inner text"); // the cache is keyed by font identity
    EXPECT_EQ(inner->entries(), 2u);
  }
  EXPECT_EQ(Font::WidthCache::active(), outer.get());
  f.measure("inner text");
  EXPECT_EQ(outer->entries(), 2u); // forgotten with the inner scope, measured again
  Size cached = f.measure("outer text");
  // With the last scope gone no cache is active. Measuring must still work and give the very size
  // that the cache returned.
  outer.reset();
  EXPECT_EQ(Font::WidthCache::active(), nullptr);
  EXPECT_EQ(f.measure("outer text"), cached);
}

// Measuring goes through the layouts the font keeps for drawing: whatever was drawn before, a
// measure is the logical size of a fresh unwrapped layout, and measuring again lays nothing out.
TEST_F(Fonts, MeasuresFromKeptLayoutsAreThoseOfFreshOnes) {
  // The rows cover what could make a kept layout differ from a new one: line ends, empty text,
  // trailing spaces, flags that change letters or add lines, and letters of more than one byte.
  const struct {
    std::uint32_t flags;
    const char* text;
  } cases[] = {{0, "Hello world"},
               {0, "wrap me around please"},
               {0, "a\nb"},
               {0, ""},
               {0, "trailing  "},
               {Font::AllCaps, "abc"},
               {Font::SmallCaps, "Sampler"},
               {Font::Underline, "Decor"},
               {0, "\xc3\xa9t\xc3\xa9"}};
  Graphics g(160, 60, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  for (const auto& c : cases) {
    Ref<Font> f(new Font("normal", 12, c.flags));
    // layout() is given text whose case is already changed, as measure() does that step itself.
    // The caller owns the returned layout, hence the unref once its extents are read.
    PangoLayout* l = f->impl().layout(transformText(std::string(c.text), c.flags), c.flags);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    g_object_unref(l);
    // Pango counts in whole steps of 1 / PANGO_SCALE. Both sides divide the same integers, so
    // exact equality can be asked for.
    const Size want{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    EXPECT_EQ(f->measure(c.text), want) << c.text << " before drawing";
    // Layouts of other widths, wraps and alignments kept beside the measured one.
    g.setFont(f.get());
    for (int align : {0, 1, 2, 3}) g.drawText(c.text, {0, 0, 160, 60}, 2, align, 1);
    g.drawText(c.text, {0, 0, 30, 60}, 1, 0, 0);
    g.drawText(c.text, {0, 0, 30, 60}, 1, 1, 0);
    // Counted after the draws. If the next measure had to lay the text out again, the new layout
    // would join the kept ones and the count would rise.
    const std::size_t kept = f->impl().layouts.size();
    EXPECT_EQ(f->measure(c.text), want) << c.text << " after drawing";
    EXPECT_EQ(f->impl().layouts.size(), kept) << c.text;
  }
}

TEST_F(Fonts, ResourceFontsResolveOnlyFromTheirBytes) {
  // The serif face is not in the pinned collection, so its name alone finds nothing. The font made
  // from the file's bytes below therefore cannot have come from a lookup by name.
  EXPECT_THROW(Font("DejaVu Serif", 12), std::invalid_argument);
  std::string bytes = fileBytes(kDejaVu + "DejaVuSerif.ttf");
  ASSERT_FALSE(bytes.empty());
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  Font serif(in, 14);
  EXPECT_EQ(serif.face(), "DejaVu Serif");
  EXPECT_GT(serif.measure("Serif").w, 0);
  // The name could be right while the glyphs came from the default face; a different width for the
  // same word and size rules that out.
  EXPECT_NE(serif.measure("Serif").w, Font("normal", 14).measure("Serif").w);

  // No data, data of another kind, and a font cut off after its 12-byte header, before the list of
  // tables it announces.
  const std::string damaged[] = {"", "not a font at all", bytes.substr(0, 12)};
  for (const std::string& d : damaged) {
    KVLib::IO::ByteInStream s(d.data(), std::int64_t(d.size()));
    const ResourceFontContext::Collection* c = nullptr;
    // Failure is a non-zero result here, and the output pointer stays null. The Font constructor
    // reports the same failure as a graphics_error.
    EXPECT_NE(D2DSupport::resourceFonts()->CreateFontCollection(s, c), 0);
    EXPECT_EQ(c, nullptr);
    // A second stream over the same bytes, since the first has been handed to a reader and may no
    // longer stand at its start.
    KVLib::IO::ByteInStream again(d.data(), std::int64_t(d.size()));
    EXPECT_THROW(Font(again, 12), graphics_error);
  }
}

TEST(TextCase, Transform) {
  struct Case {
    std::uint32_t flags;
    const char* in;
    const char* out;
  };
  // AllCaps and NoCaps change the letters only when they stand alone; joined with another of the
  // case flags, the text stays as it was. SmallCaps by itself changes nothing in the text either.
  const Case cases[] = {{Font::AllCaps, "abc", "ABC"},
                        {Font::NoCaps, "AbC", "abc"},
                        {Font::AllCaps | Font::SmallCaps, "abc", "abc"},
                        {Font::AllCaps | Font::NoCaps, "abc", "abc"},
                        {Font::SmallCaps, "abc", "abc"},
                        {0, "aBc", "aBc"},
                        {Font::AllCaps, "\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9"}}; // the "C" locale knows ASCII only
  for (const Case& c : cases) EXPECT_EQ(transformText(std::string(c.in), c.flags), c.out) << c.in;
}

class Text : public KVUiTest::FontTest {};

TEST_F(Text, NothingWithoutTextOrFont) {
  Graphics g(20, 20, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  g.setTextColor(Color(0, 0, 0));
  g.drawText("", {0, 0, 20, 20}, 1, 1);
  g.setFont(nullptr);
  g.drawText("x", {0, 0, 20, 20}, 1, 1);
  auto px = g.pixels();
  // Compares whole rows with their padding, so a stray write beside the visible pixels shows up
  // too.
  for (int i = 0; i < px.height * px.stride; ++i) ASSERT_EQ(px.data[i], 0);
}

TEST_F(Text, AliasedTextHasOnlyWholePixels) {
  // Draws one word in the given mode and counts the pixels partly and fully covered.
  auto grey = [](int mode) {
    Graphics g(60, 20, 0, Point(1, 1));
    Graphics::DrawScope draw(g);
    g.setAntialias(mode);
    g.setTextColor(Color(0, 0, 0));
    g.drawText("Aliased", {0, 0, 60, 20}, 0, 0);
    int partial = 0, solid = 0;
    auto px = g.pixels();
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x) {
        int a = KVUiTest::pixel(g, x, y).a;
        partial += a > 0 && a < 255;
        solid += a == 255;
      }
    return std::make_pair(partial, solid);
  };
  auto [smoothPartial, smoothSolid] = grey(1);
  auto [aliasedPartial, aliasedSolid] = grey(0);
  // The smooth run is the control: it shows that the count does find partial pixels, so the zero
  // for aliased text means something. The solid count below shows that the aliased word was drawn
  // at all.
  EXPECT_GT(smoothPartial, 20);
  EXPECT_EQ(aliasedPartial, 0);
  EXPECT_GT(aliasedSolid, 20);
  (void)smoothSolid;
}

// What a watch hears of a draw: the one text drawn into a box.
struct OneDraw final : Graphics::TextWatch {
  // Stays 0 if nothing is reported, so a test can tell a real report from the default values
  // below.
  int draws = 0;
  Size needed;
  Wrap wrap = OneLine;
  bool cut = false;
  void drawn(const std::string&, const Rect&, Size n, Wrap w, bool c) override {
    ++draws;
    needed = n, wrap = w, cut = c;
  }
};

// Wrapped at words a line never splits a word that fits one, as character wrapping would; a word
// wider than the line breaks where it must. Cut with an ellipsis, one line ends inside its box.
TEST_F(Text, WordsWrapWholeAndTextTooWideEndsInAnEllipsis) {
  Ref<Font> f(new Font("normal", 12));
  // The height of one line, the unit by which the heights below are turned into line counts.
  const double line = f->measure("A").h;
  struct Case {
    const char* text;
    const char* fits; // the line's width: this text's, and one unit
    int lines;        // 0: more than one
  } cases[] = {
      {"the", "the", 1},
      {"Would you like to check", "Would you", 3},
      {"a b c", "a", 3},
      {"unbreakable", "unb", 0},
  };
  for (const Case& c : cases) {
    // One unit more than the text needs, so that rounding cannot push the last word that should
    // fit onto the next line. "Would you like to check" then breaks into "Would you", "like to"
    // and "check".
    const double w = f->textWidth(c.fits) + 1;
    const long lines = std::lround(f->measureWrapped(c.text, w).h / line);
    if (c.lines) EXPECT_EQ(lines, c.lines) << c.text;
    else EXPECT_GT(lines, 1) << c.text;
    // Drawn with wrap 3, as measured.
    Graphics g(200, 200, 0, Point(1, 1));
    Graphics::DrawScope draw(g);
    g.setFont(f.get());
    OneDraw heard;
    // Returns the watch that was set before. It is put back right after the draw, ahead of the
    // assertion that may leave the test, because the new watch is a local that dies with this
    // round of the loop.
    Graphics::TextWatch* before = Graphics::watchText(&heard);
    g.drawText(c.text, {0, 0, w, 200}, 3, 0, 0);
    Graphics::watchText(before);
    ASSERT_EQ(heard.draws, 1) << c.text;
    EXPECT_EQ(heard.wrap, Graphics::TextWatch::AtWords);
    EXPECT_EQ(std::lround(heard.needed.h / line), lines) << c.text;
  }
  EXPECT_EQ(f->measureWrapped("", 10).h, f->lineHeight());

  // "Normal" in the room of "Norm" has to be cut, while in its own width plus one it must stay
  // whole, so an ellipsis that comes too early is caught as well.
  struct Cut {
    double width;
    bool cut;
  } cuts[] = {{f->textWidth("Norm") + 1, true}, {f->textWidth("Normal") + 1, false}};
  for (const Cut& c : cuts) {
    Graphics g(100, 20, 0, Point(1, 1));
    Graphics::DrawScope draw(g);
    g.setFont(f.get());
    g.setTextColor(Color(0, 0, 0));
    OneDraw heard;
    Graphics::TextWatch* before = Graphics::watchText(&heard);
    g.drawText("Normal", {0, 0, c.width, 20}, Graphics::Ellipsis, 0, 0);
    Graphics::watchText(before);
    EXPECT_EQ(heard.cut, c.cut) << c.width;
    EXPECT_LE(heard.needed.w, c.width) << "the cut line fits its box";
    EXPECT_EQ(heard.wrap, Graphics::TextWatch::OneLine);
    // Nothing lands past the box.
    for (int y = 0; y < 20; ++y)
      for (int x = int(std::ceil(c.width)) + 1; x < 100; ++x) ASSERT_EQ(KVUiTest::pixel(g, x, y).a, 0) << x << "," << y;
  }
}

TEST_F(Text, AlignmentStaysOnTheFont) {
  Graphics g(60, 20, 0, Point(1, 1));
  Ref<Font> f(new Font("normal", 12));
  g.setFont(f.get());
  // Drawing writes the two alignments into the font, where they stay until the next draw with that
  // font, even through another Graphics.
  g.drawText("x", {0, 0, 60, 20}, 1, 2);
  EXPECT_EQ(f->impl().textAlignment, 1);
  EXPECT_EQ(f->impl().paragraphAlignment, 2);
  g.drawText("x", {0, 0, 60, 20}, 7, 9); // unknown values: left and top
  EXPECT_EQ(f->impl().textAlignment, 0);
  EXPECT_EQ(f->impl().paragraphAlignment, 0);
}

// A font keeps the layouts it drew; one kept for another width, wrap or alignment must never
// stand in for the asked one, and a kept one draws exactly as a new one.
TEST_F(Text, KeptLayoutsDrawAsNewOnes) {
  // wrap 1 breaks anywhere, 2 never; 0 takes the font's mode, here words (word) or none.
  const struct {
    const char* text;
    Rect r;
    int wrap, h, v;
    bool word;
  } cases[] = {
      {"wrap me around please", {0, 0, 150, 50}, 1, 0, 0, false},
      {"wrap me around please", {0, 0, 40, 50}, 1, 0, 0, false},
      {"wrap me around please", {0, 0, 40, 50}, 0, 0, 0, true},
      {"wrap me around please", {0, 0, 40, 50}, 2, 0, 0, false},
      {"wrap me around please", {0, 0, 40, 50}, 0, 0, 0, false},
      {"wrap me around please", {0, 0, 60, 50}, 1, 1, 1, false},
      {"wrap me around please", {0, 0, 60, 50}, 1, 2, 2, false},
      {"wrap me around please", {0, 0, 60, 50}, 1, 3, 0, false},
      {"wrap me around please", {0, 0, 60, 50}, 0, 2, 0, true},
      {"wrap me around please", {0, 0, 150, 50}, 2, 2, 1, false},
      {"wrap me around please", {7, 3, 157, 53}, 2, 2, 1, false},
      {"wrap me", {0, 0, 150, 50}, 2, 1, 1, false},
  };
  // Graphics lives on the heap so that the scope, which ends after the pointer is moved out, still
  // refers to a living object.
  auto draw = [](Font* f, const auto& c, double scale) {
    auto g = std::make_unique<Graphics>(160, 60, 0, Point(scale, scale));
    Graphics::DrawScope scope(*g);
    g->setFont(f);
    g->setTextColor(Color(0, 0, 0));
    // In the font's own setting 0 wraps at words and 2 not at all. It must be set before the draw,
    // as a case with wrap 0 reads it then.
    f->impl().wordWrapping = c.word ? 0 : 2;
    g->drawText(c.text, c.r, c.wrap, c.h, c.v);
    return g;
  };
  auto same = [](Graphics& a, Graphics& b) {
    auto pa = a.pixels(), pb = b.pixels();
    const int bytes = pa.height * pa.stride;
    // Two blank bitmaps would be equal as well, so at least one byte has to be non-zero before a
    // match counts.
    const bool inked = bytes > 0 && std::any_of(pa.data, pa.data + bytes, [](unsigned char v) { return v != 0; });
    return inked && pa.height == pb.height && pa.stride == pb.stride && std::equal(pa.data, pa.data + bytes, pb.data);
  };
  for (double scale : {1.0, 2.0}) {
    Ref<Font> warm(new Font("normal", 12));
    // Fills the font with the layouts of all cases at the other scale, 3 - 1 = 2 and 3 - 2 = 1.
    // Each comparison below then meets kept layouts made for other boxes and another scale, while
    // its counterpart starts from a font that has drawn nothing.
    for (const auto& c : cases) draw(warm.get(), c, 3 - scale);
    for (const auto& c : cases) {
      Ref<Font> fresh(new Font("normal", 12));
      auto want = draw(fresh.get(), c, scale);
      auto got = draw(warm.get(), c, scale);
      EXPECT_TRUE(same(*got, *want)) << c.text << " in " << c.r.width() << " wrap " << c.wrap << " align " << c.h
                                     << " at scale " << scale;
    }
  }
}

// Runs are drawn with cairo straight from their glyphs; the pixels must be pango's own for the
// same run at the same point: kerning, combining marks, a glyph no font has (pango's box), a run
// longer than the glyph buffer on the stack, at fractional points and three scales.
TEST_F(Text, RunsDrawAsPangoDrawsThem) {
  std::string longText;
  for (int i = 0; i < 15; ++i) longText += "Volume ";
  const char* texts[] = {"AVAWAY To", "q\xCC\x81x\xCC\xA3\xCC\x81 \xE1\xBB\x87\xCC\x83", "x\xEE\x80\x80y", "-12.5 dB",
                         longText.c_str()};
  Ref<Font> fonts[] = {Ref<Font>(new Font("normal", 12)), Ref<Font>(new Font("normal", 9, Font::Bold))};
  int compared = 0;
  for (const Ref<Font>& f : fonts)
    for (const char* text : texts)
      for (double scale : {1.0, 1.5, 2.0})
        for (Point at : {Point(2, 14), Point(2.3, 14.5), Point(3.71, 13.25)}) {
          Graphics ours(700, 24, 0, Point(scale, scale)), theirs(700, 24, 0, Point(scale, scale));
          // Both bitmaps draw the runs of this one layout, so a difference can come only from how
          // the glyphs are painted.
          PangoLayout* layout = f->impl().layout(text, 0);
          for (Graphics* g : {&ours, &theirs}) {
            Graphics::DrawScope scope(*g);
            Graphics::Impl& d = g->impl();
            cairo_set_source_rgba(d.cr, 0.1, 0.2, 0.6, 0.9);
            PangoLayoutIter* it = pango_layout_get_iter(layout);
            do {
              PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
              // Pango gives a null run at the end of a line. In a do-while loop, continue goes on
              // to the condition, so the iterator still advances.
              if (!run) continue;
              PangoRectangle ext;
              pango_layout_iter_get_run_extents(it, nullptr, &ext);
              // Run extents are in pango units from the layout's left edge; they are scaled and
              // added to the start point so that later runs land behind earlier ones.
              const double x = at.x + double(ext.x) / PANGO_SCALE;
              if (g == &ours) {
                showGlyphs(d, run->item->analysis.font, run->glyphs, x, at.y);
              } else {
                cairo_move_to(d.cr, x, at.y);
                pango_cairo_show_glyph_string(d.cr, run->item->analysis.font, run->glyphs);
              }
            } while (pango_layout_iter_next_run(it));
            pango_layout_iter_free(it);
          }
          g_object_unref(layout);
          ++compared;
          EXPECT_FALSE(KVUiTest::inkBox(theirs).isEmpty()) << text;
          EXPECT_TRUE(KVUiTest::samePixels(ours, theirs))
              << text << " at " << at.x << ", " << at.y << " scale " << scale;
        }
  // Two fonts, five texts, three scales and three points: 90 comparisons, so a loop that ran short
  // would be noticed.
  EXPECT_EQ(compared, 2 * 5 * 3 * 3);
}

TEST_F(Text, KeptLayoutsAreBoundedAndGoWithTheFontMap) {
  Graphics g(60, 20, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  Ref<Font> f(new Font("normal", 12));
  g.setFont(f.get());
  const std::size_t most = LayoutCache::kCapacity;
  // Each number is a new text and needs its own layout. 100 more than the capacity are asked for,
  // and the count must stop at the capacity.
  for (std::size_t i = 0; i < most + 100; ++i) g.drawText(std::to_string(i), {0, 0, 60, 20}, 1, 1);
  EXPECT_EQ(f->impl().layouts.size(), most);
  // New fonts in the map may change any layout's fallbacks: everything kept goes.
  std::string bytes = fileBytes(kDejaVu + "DejaVuSerif.ttf");
  ASSERT_FALSE(bytes.empty());
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  const ResourceFontContext::Collection* c = nullptr;
  ASSERT_EQ(D2DSupport::resourceFonts()->CreateFontCollection(in, c), 0);
  g.drawText("after", {0, 0, 60, 20}, 1, 1);
  // Just the layout of "after" is left, since the ones kept before the new collection were
  // dropped.
  EXPECT_EQ(f->impl().layouts.size(), 1u);
}

using Scene = void (*)(Graphics&);
struct Case {
  // Also sent to text.py to choose the matching drawing, so a scene and its counterpart there have
  // to change together.
  const char* name;
  Scene draw;
};
// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void align(Graphics& g) {
  g.setTextColor(Color(0, 0, 0));
  g.drawText("Label", {0, 0, 160, 30}, 1, 1);
  g.setTextColor(Color(0, 0, 255));
  g.drawText("Right", {0, 30, 160, 60}, 2, 2);
}
void wrap(Graphics& g) {
  g.setTextColor(Color(0, 0, 0));
  g.drawText("wrapping at any character", {0, 0, 60, 60}, 1, 0, 0);
}
void decor(Graphics& g) {
  // Static, because setFont takes a plain pointer and the Graphics outlives this function.
  static Ref<Font> f(new Font("normal", 16, Font::Underline | Font::Strikethrough));
  g.setFont(f.get());
  g.setTextColor(Color(255, 0, 0));
  // Black fill beside red text: if the letters or their lines took the fill colour, the comparison
  // would show it.
  g.setFillColor(Color(0, 0, 0));
  g.drawText("Decor", {5, 5, 155, 55}, 0, 0);
}
void vertical(Graphics& g) {
  g.setTextColor(Color(0, 0, 0));
  g.drawVerticalText("Down", {0, 0, 20, 60}, 0, 1);
}

class TextWitness : public KVUiTest::FontTest, public ::testing::WithParamInterface<std::tuple<Case, int>> {};

TEST_P(TextWitness, MatchesPangoCairo) {
  const auto& [c, scale] = GetParam();
  Graphics g(160, 60, 0, Point(scale, scale));
  {
    // The scope closes before the witness runs, so drawing has ended by the time the pixels are
    // compared.
    Graphics::DrawScope draw(g);
    c.draw(g);
  }
  std::string raw = KVUiTest::witness("text.py", std::string(c.name) + " " + std::to_string(scale));
  ASSERT_FALSE(raw.empty()) << "witness failed";
  EXPECT_TRUE(KVUiTest::matches(g, raw, 2)) << c.name << " at scale " << scale;
}

const Case kScenes[] = {{"align", align}, {"wrap", wrap}, {"decor", decor}, {"vertical", vertical}};
// Four scenes at two scales make eight tests, named like align_x1 and decor_x2.
INSTANTIATE_TEST_SUITE_P(Scenes, TextWitness, ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_x" +
                                  std::to_string(std::get<1>(info.param));
                         });

} // namespace

namespace {

TEST(Anchor, SharedWhileAnyLivesAndRebuiltAfter) {
  // This test has no font fixture, because it needs to decide for itself when the first anchor is
  // made, so it pins the fonts directly.
  KVUiTest::pinFonts();
  int flushed = 0;
  // Counts how often the shared resources are torn down. The callback refers to a local, so it is
  // cleared near the end, after the second teardown has run.
  D2DSupport::setOnDestroy([&] { ++flushed; });
  D2DSupport* first;
  LookAndFeel* look;
  {
    UiResourceAchor a;
    first = D2DSupport::current();
    ASSERT_NE(first, nullptr);
    {
      // A second anchor joins the resources of the first. Its end must not tear them down, which
      // the count of 0 below confirms.
      UiResourceAchor b;
      EXPECT_EQ(D2DSupport::current(), first);
      EXPECT_EQ(&a.impl(), &b.impl());
    }
    EXPECT_EQ(flushed, 0);
    look = D2DSupport::lookAndFeel();
    EXPECT_EQ(D2DSupport::lookAndFeel(), look);
    Font f("normal", 9); // fonts work while it lives
    EXPECT_EQ(f.face(), "DejaVu Sans");
  }
  // The last anchor has gone: one teardown, no current resources, and asking for the font map is
  // an error, not a silent rebuild.
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(D2DSupport::current(), nullptr);
  EXPECT_THROW(D2DSupport::fontMap(), std::logic_error);
  {
    UiResourceAchor again;
    EXPECT_NE(D2DSupport::current(), nullptr);
    EXPECT_NE(D2DSupport::lookAndFeel(), nullptr);
    // A context made without an anchor has no font; with one it has the system font.
    Graphics g(4, 4, 0, Point(1, 1));
    EXPECT_EQ(g.font(), Font::systemFont());
  }
  D2DSupport::setOnDestroy({});
  Graphics none(4, 4, 0, Point(1, 1));
  EXPECT_EQ(none.font(), nullptr);
}

} // namespace
