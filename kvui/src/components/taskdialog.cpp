// The task dialog we draw: a top-level window laying out its icon, heading, text, radio buttons,
// check box, details, footer and a row of buttons, run modally. Enter presses the default button
// (else the first), Escape and the window's close button cancel when the dialog has a cancel or
// close button, and not otherwise.
#include <kvui/components/dialogs.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include <kvlib/res/resource.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace KVUi::Dialogs::detail {

namespace {

constexpr double kMargin = 12, kGap = 8, kIcon = 32, kButtonH = 26, kMinButtonW = 80, kWidth = 400;

const char* label(Button b) {
  switch (b) {
  case Button::yes: return "Yes";
  case Button::no: return "No";
  case Button::cancel: return "Cancel";
  case Button::retry: return "Retry";
  case Button::close: return "Close";
  default: return "OK";
  }
}

Color iconColor(Icon i) {
  switch (i) {
  case Icon::shield: return Color(40, 110, 200);
  case Icon::information: return Color(0, 102, 204);
  case Icon::warning: return Color(230, 160, 0);
  case Icon::error: return Color(200, 30, 30);
  default: return Color(0, 0, 0, 0);
  }
}

bool shown(Icon i) { return int(i) >= 1 && int(i) <= 4; }

// The icon's picture from the module's resources at the scale; empty where the module has none.
KVLib::Ref<DpiAwareBitmap> picture(Icon i, Point scale) {
  static const char* const names[] = {"shield", "information", "warning", "error"};
  if (!shown(i)) return {};
  return DpiAwareBitmap::findVariants(KVLib::ResourceID("icons/dialog/" + std::string(names[int(i) - 1]) + "@?x.png"),
                                      scale, KVLib::makeRef<DpiAwareBitmap::Context>());
}

class DrawnBuilder final : public BuilderImpl, public PlatformFrame::Client {
public:
  void setTitle(const std::string& t) override { m_title = t; }
  void setHeading(const std::string& t) override { m_heading = t; }
  void setText(const std::string& t, Icon i) override { m_text = t, m_icon = i; }
  void addButton(const std::string& t, int v, std::function<void()> c, bool d) override {
    m_buttons.push_back({t, false, Button::ok, v, std::move(c), {}});
    if (d) m_default = m_buttons.size() - 1;
  }
  void addButton(Button b, std::function<void()> c, bool d) override {
    if (int(b) < 0 || int(b) > 5) b = Button::ok;
    m_buttons.push_back({label(b), true, b, 0, std::move(c), {}});
    if (d) m_default = m_buttons.size() - 1;
  }
  void addRadioButton(const std::string& t, int v, bool d) override {
    m_radios.push_back({t, v, {}});
    if (d || m_radio < 0) m_radio = int(m_radios.size()) - 1;
  }
  void useCommandLinks() override {}
  void setDetails(const std::string& t) override { m_details = t; }
  void setCheckBox(const std::string& t, bool* r) override {
    m_checkText = r ? t : std::string();
    m_checkResult = r;
  }
  void setHyperlinkHandler(std::function<void(const std::string&)> h) override { m_hyperlink = std::move(h); }
  void setFooter(const std::string& t, Icon i) override { m_footer = t, m_footerIcon = i; }

  Result run(PlatformFrame* parent, int* radio) override {
    if (m_buttons.empty()) addButton(Button::ok, {}, false);
    Size size = layout();
    auto frame = m_frame = std::make_shared<PlatformFrame>(*this);
    frame->setTitle(m_title);
    frame->create(parent ? parent->nativeHandle() : 0, Rect(Point(), size),
                  PlatformFrame::Caption | PlatformFrame::SystemMenu, 1);
    frame->focus();
    m_pressed.reset();
    {
      MessageLoop loop(frame, MessageLoop::modal);
      m_loop = &loop;
      struct Clear {
        MessageLoop*& l;
        ~Clear() { l = nullptr; }
      } clear{m_loop};
      loop.runModal();
    }
    frame->close();
    m_frame.reset();
    if (m_checkResult) *m_checkResult = m_checked;
    if (radio && m_radio >= 0) *radio = m_radios[std::size_t(m_radio)].value;
    // Closed without a button: the dialog's cancel (only possible when it has one).
    if (!m_pressed) return Result::of(cancelIndex() ? m_buttons[*cancelIndex()].button : Button::cancel);
    Btn& b = m_buttons[*m_pressed];
    if (b.click) b.click();
    return b.isStandard ? Result::of(b.button) : Result::of(b.value);
  }

  // Client -----------------------------------------------------------------------------------

  void paint(Graphics& g, const Rect&) override {
    Font* f = Font::systemFont();
    g.clear(Color(250, 250, 250));
    if (shown(m_icon)) paintIcon(g, m_icon, m_iconAt);
    g.setTextColor(Color(0, 0, 0));
    if (!m_heading.empty()) {
      auto bold = f->derive(f->size() * 1.25, Font::Bold);
      g.setFont(bold.get());
      g.setTextColor(Color(20, 60, 140));
      g.drawText(m_heading, m_headingAt, 3, 0, 0);
      g.setTextColor(Color(0, 0, 0));
    }
    g.setFont(f);
    if (!m_text.empty()) g.drawText(m_text, m_textAt, 3, 0, 0);
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
      const Rect& r = m_radios[i].at;
      Rect dot(r.x1, r.y1 + 3, r.x1 + 12, r.y1 + 15);
      g.setStrokeColor(Color(80, 80, 80));
      g.setLineWidth(1);
      g.paintEllipse(dot, Graphics::Stroke);
      if (int(i) == m_radio) {
        g.setFillColor(Color(40, 110, 200));
        g.paintEllipse(dot.grown(-3), Graphics::Fill);
      }
      g.drawText(m_radios[i].label, Rect(r.x1 + 18, r.y1, r.x2, r.y2), 0, 1);
    }
    if (!m_details.empty()) g.drawText(m_details, m_detailsAt, 3, 0, 0);
    // The lower band: footer, check box and buttons.
    g.fillClear(Rect(0, m_bandTop, m_size.w, m_size.h), Color(236, 236, 236));
    if (!m_checkText.empty()) {
      Rect box(m_checkAt.x1, m_checkAt.y1 + 3, m_checkAt.x1 + 12, m_checkAt.y1 + 15);
      g.setStrokeColor(Color(80, 80, 80));
      g.paintRect(Rect(box.x1 + 0.5, box.y1 + 0.5, box.x2 - 0.5, box.y2 - 0.5), Graphics::Stroke);
      if (m_checked) {
        g.setFillColor(Color(40, 110, 200));
        g.paintRect(box.grown(-3), Graphics::Fill);
      }
      g.drawText(m_checkText, Rect(m_checkAt.x1 + 18, m_checkAt.y1, m_checkAt.x2, m_checkAt.y2), 0, 1);
    }
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
      const Btn& b = m_buttons[i];
      const bool isDefault = i == defaultIndex();
      g.setFillColor(isDefault ? Color(225, 236, 252) : Color(253, 253, 253));
      g.paintRoundedRect(b.at, Point(3, 3), Graphics::Fill);
      g.setStrokeColor(isDefault ? Color(40, 110, 200) : Color(160, 160, 160));
      g.setLineWidth(1);
      g.paintRoundedRect(b.at.grown(-0.5), Point(3, 3), Graphics::Stroke);
      g.drawText(b.label, b.at, 1, 1);
    }
    if (!m_footer.empty()) {
      double x = kMargin;
      if (shown(m_footerIcon)) {
        paintIcon(g, m_footerIcon, Rect(x, m_footerAt.y1 + 2, x + 14, m_footerAt.y1 + 16));
        x += 20;
      }
      g.drawText(m_footer, Rect(x, m_footerAt.y1, m_footerAt.x2, m_footerAt.y2), 1, 0, 0);
    }
  }

  // A disc of the icon's colour stands for a picture the module does not have.
  void paintIcon(Graphics& g, Icon i, const Rect& r) {
    auto [it, fresh] = m_pictures.try_emplace({int(i), g.scale().x});
    if (fresh) it->second = picture(i, g.scale());
    if (it->second) return it->second->paintRect(g, r);
    g.setFillColor(iconColor(i));
    g.paintEllipse(r, Graphics::Fill);
  }

  bool canClose() override { return cancelIndex().has_value(); }

  void dispatchInput(WindowInputEvent& e) override {
    if (!m_loop) return;
    if (e.tag == tag("MOUSPRES") && e.button == 1) {
      for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].at.contains(e.position)) return press(i);
      for (std::size_t i = 0; i < m_radios.size(); ++i)
        if (m_radios[i].at.contains(e.position)) {
          m_radio = int(i);
          return repaint();
        }
      if (!m_checkText.empty() && m_checkAt.contains(e.position)) {
        m_checked = !m_checked;
        return repaint();
      }
    } else if (e.tag == tag("KEY DOWN")) {
      if (e.key.special == 4) {
        e.consumed = true;
        press(defaultIndex());
      } else if (e.key.special == 6) {
        e.consumed = true;
        if (auto c = cancelIndex()) press(*c);
      } else if (e.key.special == 7 && !m_checkText.empty()) {
        e.consumed = true;
        m_checked = !m_checked;
        repaint();
      }
    }
  }

private:
  struct Btn {
    std::string label;
    bool isStandard;
    Button button;
    int value;
    std::function<void()> click;
    Rect at;
  };
  struct Radio {
    std::string label;
    int value;
    Rect at;
  };

  static constexpr std::uint64_t tag(const char (&s)[9]) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(s[i]);
    return v;
  }

  std::size_t defaultIndex() const { return m_default.value_or(0); }
  std::optional<std::size_t> cancelIndex() const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
      if (m_buttons[i].isStandard && (m_buttons[i].button == Button::cancel || m_buttons[i].button == Button::close))
        return i;
    return std::nullopt;
  }

  void press(std::size_t i) {
    if (i >= m_buttons.size() || !m_loop) return;
    m_pressed = i;
    m_loop->exit(MessageLoop::ok);
  }
  void repaint() {
    if (m_frame) m_frame->invalidate(Rect(Point(), m_size));
  }

  Size layout() {
    Font* f = Font::systemFont();
    const double line = f->lineHeight();
    double x = kMargin + (shown(m_icon) ? kIcon + kGap : 0);
    double w = kWidth - x - kMargin;
    double y = kMargin;
    m_iconAt = Rect(kMargin, kMargin, kMargin + kIcon, kMargin + kIcon);
    auto block = [&](const std::string& t, const Font& font) {
      if (t.empty()) return Rect(x, y, x + w, y);
      // Broken at words, as painted: a word never splits unless it is wider than the block.
      const double height = std::max(font.lineHeight(), font.measureWrapped(t, w).h);
      Rect r(x, y, x + w, y + height + 2);
      y = r.y2 + kGap;
      return r;
    };
    m_headingAt = block(m_heading, *f->derive(f->size() * 1.25, Font::Bold));
    m_textAt = block(m_text, *f);
    for (Radio& r : m_radios) {
      r.at = Rect(x, y, x + w, y + line + 2);
      y = r.at.y2 + 4;
    }
    m_detailsAt = block(m_details, *f);
    y = std::max(y, shown(m_icon) ? m_iconAt.y2 + kGap : y);
    m_bandTop = y;
    y += kGap;
    if (!m_checkText.empty()) {
      m_checkAt = Rect(kMargin, y, kWidth - kMargin, y + line + 2);
      y = m_checkAt.y2 + kGap;
    }
    // Buttons, right-aligned in order.
    double bx = kWidth - kMargin;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
      double bw = std::max(kMinButtonW, std::ceil(f->measure(it->label).w) + 24);
      it->at = Rect(bx - bw, y, bx, y + kButtonH);
      bx -= bw + kGap;
    }
    y += kButtonH + kGap;
    if (!m_footer.empty()) {
      m_footerAt = Rect(kMargin, y, kWidth - kMargin, y + line + 2);
      y = m_footerAt.y2 + kGap;
    }
    m_size = Size(kWidth, std::ceil(y + kMargin - kGap));
    return m_size;
  }

  std::string m_title, m_heading, m_text, m_details, m_footer, m_checkText;
  Icon m_icon = Icon::none, m_footerIcon = Icon::none;
  std::map<std::pair<int, double>, KVLib::Ref<DpiAwareBitmap>> m_pictures; // by icon and scale
  std::vector<Btn> m_buttons;
  std::vector<Radio> m_radios;
  std::optional<std::size_t> m_default, m_pressed;
  int m_radio = -1;
  bool* m_checkResult = nullptr;
  bool m_checked = false;
  std::function<void(const std::string&)> m_hyperlink;
  MessageLoop* m_loop = nullptr;
  std::shared_ptr<PlatformFrame> m_frame;
  Rect m_iconAt, m_headingAt, m_textAt, m_detailsAt, m_checkAt, m_footerAt;
  double m_bandTop = 0;
  Size m_size;
};

} // namespace

std::unique_ptr<BuilderImpl> makeDrawnBuilder() { return std::make_unique<DrawnBuilder>(); }

} // namespace KVUi::Dialogs::detail
