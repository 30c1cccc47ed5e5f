// The colour chooser we draw, run modally like the task dialog.
#include <kvui/components/dialogs.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace KVUi::Dialogs {

namespace {

// One table for the whole process: chooseColor() writes the caller's colours into it, the dialog
// adds to it and customColors() copies it out. It starts with eight colours followed by eight
// blacks.
std::array<Color, 16>& customTable() {
  static std::array<Color, 16> t = [] {
    std::array<Color, 16> c;
    const Color first[] = {Color(255, 0, 255), Color(0, 255, 255), Color(255, 255, 0), Color(0, 0, 255),
                           Color(0, 255, 0),   Color(255, 0, 0),   Color(127, 127, 127), Color(255, 255, 255)};
    for (std::size_t i = 0; i < 16; ++i) c[i] = i < 8 ? first[i] : Color(0, 0, 0);
    return c;
  }();
  return t;
}

// Eight hues in six rows: light, full, dark, darker, greys.
std::array<Color, 48> basicColors() {
  std::array<Color, 48> c;
  const double hues[] = {0, 30, 60, 120, 180, 210, 270, 315};
  // Saturation and lightness of each coloured row; the sixth row, the greys, is filled separately
  // below.
  const double rows[][2] = {{1, 0.75}, {1, 0.5}, {0.8, 0.35}, {0.8, 0.2}, {0.5, 0.6}};
  for (int r = 0; r < 5; ++r)
    for (int i = 0; i < 8; ++i) c[std::size_t(r * 8 + i)] = Hsl(hues[i], rows[r][0], rows[r][1]).toColor();
  for (int i = 0; i < 8; ++i) {
    // Even steps from black to white: i = 0 gives 0, i = 3 gives 109 and i = 7 gives 255.
    auto v = std::uint8_t(std::lround(255.0 * i / 7));
    c[std::size_t(40 + i)] = Color(v, v, v);
  }
  return c;
}

// Packs eight characters into one number, the first in the highest byte. The array size of 9
// counts the terminating zero, so a literal of another length does not compile.
constexpr std::uint64_t tag(const char (&s)[9]) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(s[i]);
  return v;
}

constexpr double kW = 460, kH = 300;
// Painting and hit testing both read these rectangles, so moving one here moves the control and
// its click area together.
const Rect kField(220, 12, 420, 162), kBar(428, 12, 448, 162), kPreview(220, 172, 280, 202), kHex(290, 176, 380, 198);
const Rect kOk(280, 262, 360, 288), kCancel(368, 262, 448, 288), kAdd(12, 262, 180, 288);

// Eight swatches to a row, 24 apart across and 20 down, each 20 by 16. Index 13 is column 5 of row
// 1 and gives (132, 32, 152, 48).
Rect basicAt(int i) { return Rect(12 + (i % 8) * 24, 12 + (i / 8) * 20, 12 + (i % 8) * 24 + 20, 12 + (i / 8) * 20 + 16); }
Rect customAt(int i) { return Rect(12 + (i % 8) * 24, 158 + (i / 8) * 20, 12 + (i % 8) * 24 + 20, 158 + (i / 8) * 20 + 16); }

class ColorDialog final : public PlatformFrame::Client {
public:
  explicit ColorDialog(Color c) { select(c); }

  std::optional<Color> run(PlatformFrame* parent) {
    m_frame = std::make_shared<PlatformFrame>(*this);
    m_frame->setTitle("Colour");
    m_frame->create(parent ? parent->nativeHandle() : 0, Rect(0, 0, kW, kH), PlatformFrame::Caption | PlatformFrame::SystemMenu, 1);
    m_frame->focus();
    {
      MessageLoop loop(m_frame, MessageLoop::modal);
      // Set only while the modal loop runs. dispatchInput() ignores events without it, and it is
      // cleared before the local loop object goes away.
      m_loop = &loop;
      loop.runModal();
      m_loop = nullptr;
    }
    m_frame->close();
    m_frame.reset();
    // Only finish(true) sets m_ok, so a loop that ends in another way yields no colour.
    if (!m_ok) return std::nullopt;
    Color c = m_color;
    c.a = 255;
    return c;
  }

  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(245, 245, 245));
    Font* f = Font::systemFont();
    g.setFont(f);
    g.setTextColor(Color(0, 0, 0));
    auto swatch = [&](const Rect& r, Color c, bool selected) {
      g.setFillColor(c);
      g.paintRect(r, Graphics::Fill);
      g.setStrokeColor(selected ? Color(0, 0, 0) : Color(150, 150, 150));
      g.setLineWidth(selected ? 2 : 1);
      g.paintRect(r.grown(selected ? 0 : -0.5), Graphics::Stroke);
    };
    auto basic = basicColors();
    for (int i = 0; i < 48; ++i) swatch(basicAt(i), basic[std::size_t(i)], basic[std::size_t(i)] == m_color);
    g.drawText("Custom colours", Rect(12, 138, 210, 156), 0, 1);
    for (int i = 0; i < 16; ++i) swatch(customAt(i), customTable()[std::size_t(i)], false);
    // The field: hue across, saturation down, at the current lightness; painted in columns.
    const int cols = 50, rows = 15;
    for (int x = 0; x < cols; ++x)
      for (int y = 0; y < rows; ++y) {
        // Sampled at the cell's centre: column 0 has hue 3.6, and row 0 has saturation of about
        // 0.97.
        double h = 360.0 * (x + 0.5) / cols, s = 1 - (y + 0.5) / rows;
        g.setFillColor(Hsl(h, s, 0.5).toColor());
        // The far edge uses the same formula as the next cell's near edge, so neighbours meet
        // without a gap. Here a cell is 4 wide and 10 high.
        g.paintRect(Rect(kField.x1 + kField.width() * x / cols, kField.y1 + kField.height() * y / rows,
                         kField.x1 + kField.width() * (x + 1) / cols, kField.y1 + kField.height() * (y + 1) / rows),
                    Graphics::Fill);
      }
    const double mx = kField.x1 + kField.width() * m_hsl.hue / 360, my = kField.y1 + kField.height() * (1 - m_hsl.saturation);
    g.setStrokeColor(Color(0, 0, 0));
    g.setLineWidth(1);
    g.paintEllipse(Rect(mx - 4, my - 4, mx + 4, my + 4), Graphics::Stroke);
    for (int y = 0; y < rows * 2; ++y) {
      g.setFillColor(Hsl(m_hsl.hue, m_hsl.saturation, 1 - (y + 0.5) / (rows * 2)).toColor());
      g.paintRect(Rect(kBar.x1, kBar.y1 + kBar.height() * y / (rows * 2), kBar.x2, kBar.y1 + kBar.height() * (y + 1) / (rows * 2)),
                  Graphics::Fill);
    }
    // Light is at the top: a lightness of 0.25 puts the marker at 12 + 150 * 0.75 = 124.5.
    const double ly = kBar.y1 + kBar.height() * (1 - m_hsl.lightness);
    g.paintRect(Rect(kBar.x1 - 2, ly - 1, kBar.x2 + 2, ly + 1), Graphics::Stroke);
    swatch(kPreview, m_color, false);
    g.setFillColor(Color(255, 255, 255));
    g.paintRect(kHex, Graphics::Fill);
    g.setStrokeColor(Color(120, 120, 120));
    g.paintRect(kHex.grown(-0.5), Graphics::Stroke);
    g.drawText(m_hex, kHex.grown(-3), 0, 1);
    auto button = [&](const Rect& r, const char* text, bool isDefault) {
      g.setFillColor(isDefault ? Color(225, 236, 252) : Color(253, 253, 253));
      g.paintRoundedRect(r, Point(3, 3), Graphics::Fill);
      g.setStrokeColor(isDefault ? Color(40, 110, 200) : Color(160, 160, 160));
      g.paintRoundedRect(r.grown(-0.5), Point(3, 3), Graphics::Stroke);
      g.drawText(text, r, 1, 1);
    };
    button(kAdd, "Add to custom colours", false);
    button(kOk, "OK", true);
    button(kCancel, "Cancel", false);
  }

  void dispatchInput(WindowInputEvent& e) override {
    if (!m_loop) return;
    if ((e.tag == tag("MOUSPRES") || e.tag == tag("MOUSDRAG")) && e.buttons.test(ButtonState::Left)) {
      const Point p = e.position;
      // Swatches and buttons react to a press only. A drag goes straight to the field and the bar,
      // so sweeping over a swatch or a button does not trigger it.
      if (e.tag == tag("MOUSPRES")) {
        auto basic = basicColors();
        for (int i = 0; i < 48; ++i)
          if (basicAt(i).contains(p)) return select(basic[std::size_t(i)]), repaint();
        for (int i = 0; i < 16; ++i)
          if (customAt(i).contains(p)) return select(customTable()[std::size_t(i)]), repaint();
        if (kOk.contains(p)) return finish(true);
        if (kCancel.contains(p)) return finish(false);
        if (kAdd.contains(p)) {
          // Stored in the shared table at once, so the colour stays there even if the dialog is
          // then cancelled. Each dialog starts at slot 0, and slot 15 is followed by slot 0.
          customTable()[m_nextCustom] = m_color;
          m_nextCustom = (m_nextCustom + 1) % 16;
          return repaint();
        }
      }
      // The margin of 4 catches presses just outside the edge; the clamps below bring them back
      // into range.
      if (kField.grown(4).contains(p)) {
        Hsl h = m_hsl;
        // Kept just below 360, where the hue would wrap round to that of 0. A press at x = 320
        // gives 100 / 200 = 0.5, hue 180.
        h.hue = std::clamp((p.x - kField.x1) / kField.width(), 0.0, 0.9999) * 360;
        h.saturation = std::clamp(1 - (p.y - kField.y1) / kField.height(), 0.0, 1.0);
        // At lightness 0 or 1 every hue is black or white, so a pick in the field would show no
        // change; it moves to the middle instead.
        if (h.lightness <= 0 || h.lightness >= 1) h.lightness = 0.5;
        setHsl(h);
      } else if (kBar.grown(4).contains(p)) {
        Hsl h = m_hsl;
        h.lightness = std::clamp(1 - (p.y - kBar.y1) / kBar.height(), 0.0, 1.0);
        setHsl(h);
      }
    } else if (e.tag == tag("KEY DOWN")) {
      // Code 4 accepts, 6 cancels and 1 deletes the last character of the hex text but keeps the
      // leading '#'. Deleting does not touch the colour, which changes only when seven characters
      // are complete again.
      if (e.key.special == 4) e.consumed = true, finish(true);
      else if (e.key.special == 6) e.consumed = true, finish(false);
      else if (e.key.special == 1 && m_hex.size() > 1) e.consumed = true, m_hex.pop_back(), repaint();
    } else if (e.tag == tag("INPUTEXT")) {
      const std::uint32_t c = e.character;
      const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hexDigit) return;
      e.consumed = true;
      // A full text starts over, so typing 'A' after "#ff0000" leaves "#a".
      if (m_hex.size() >= 7) m_hex = "#";
      m_hex.push_back(char(c >= 'A' && c <= 'F' ? c + 32 : c));
      if (m_hex.size() == 7)
        if (auto parsed = Color::tryParse(m_hex)) {
          // Set directly rather than through setHsl(), so the typed colour is kept exactly and not
          // rounded on the way through hue, saturation and lightness.
          m_color = *parsed;
          m_hsl = Hsl(m_color);
        }
      repaint();
    }
  }

  bool canClose() override { return true; }

private:
  // Makes an RGB colour the source and derives the other two forms from it. It does not repaint,
  // because the constructor uses it before there is a frame; callers repaint themselves.
  void select(Color c) {
    c.a = 255;
    m_color = c;
    m_hsl = Hsl(c);
    m_hex = c.toHexString();
  }
  void setHsl(const Hsl& h) {
    // Kept as given, not read back from m_color: a grey or black colour holds no hue, and the
    // field's marker would jump when the bar reaches an end.
    m_hsl = h;
    m_color = h.toColor();
    m_color.a = 255;
    m_hex = m_color.toHexString();
    repaint();
  }
  void finish(bool ok) {
    m_ok = ok;
    if (m_loop) m_loop->exit(ok ? MessageLoop::ok : MessageLoop::cancel);
  }
  void repaint() {
    if (m_frame) m_frame->invalidate(Rect(0, 0, kW, kH));
  }

  std::shared_ptr<PlatformFrame> m_frame;
  MessageLoop* m_loop = nullptr;
  Color m_color;
  Hsl m_hsl;
  std::string m_hex;
  std::size_t m_nextCustom = 0;
  bool m_ok = false;
};

} // namespace

std::optional<Color> chooseColor(PlatformFrame* parent, std::optional<Color> initial, const std::vector<Color>& custom) {
  auto& table = customTable();
  // A shorter list replaces only the first entries, and entries beyond sixteen are ignored. What
  // earlier dialogs added stays in the remaining slots.
  for (std::size_t i = 0; i < custom.size() && i < table.size(); ++i) table[i] = custom[i];
  ColorDialog d(initial.value_or(Color(0, 0, 0)));
  return d.run(defaultOwner(parent));
}

std::vector<Color> customColors() { return {customTable().begin(), customTable().end()}; }

} // namespace KVUi::Dialogs
