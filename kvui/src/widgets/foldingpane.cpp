/*
 * Shows a header with a toggle button and a title beside a content component that can be folded
 * away. The button's model drives setExpanded through a listener that acts only while the model is
 * armed, so restoreState has to arm it before setting a value. The header is the last child, and
 * header() depends on that order. Folding hides the content and forces a new layout, in which
 * size, stretch and packing all follow the content's visibility.
 */
#include <kvui/widgets/foldingpane.h>

#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>

#include <algorithm>

namespace KVUi {

FoldingPane::FoldingPane(KVLib::Ref<Component> content, const std::string& title, std::uint32_t flags)
    : Component(0), UseStyleFlags(flags), m_model(std::make_shared<ToggleModel>()) {
  // The starting value is stored before the listener exists, so no change reaches setExpanded
  // while there are no children yet.
  m_model->store(Value(true));
  setStyleType("foldingpane");
  addStyleClass("ui-pane");
  addStyleClass("ui-foldingpane");
  m_reg = m_model->addChangeListener([this](const ValueModelEvent&) {
    if (!m_model->isArmed()) return;
    setExpanded(m_model->value().as<bool>());
  });
  Component::add(std::move(content));
  const bool side = sideHeader();
  KVLib::Ref<Layout> layout;
  if (side) layout = KVLib::makeRef<StackLayout>(0x80A, 5.0, Size(5, 5));
  else layout = KVLib::makeRef<FlowLayout>(0x811, 5.0, Size(5, 5));
  auto header = KVLib::makeRef<Panel>(std::move(layout), side ? 2 : 1);
  header->setStyleClasses({"ui-pane", "ui-foldingpane-header", side ? "vertical" : "horizontal"});
  auto button = KVLib::makeRef<Button>(m_model, KVLib::Ref<Component>(), StyleFlags::Toggle);
  button->addStyleClass("ui-folding-pane-expand-switch");
  // A plain pointer that owns nothing: the header panel holds the reference and keeps the button
  // alive.
  m_button = button.get();
  header->add(std::move(button));
  auto label = KVLib::makeRef<Label>(title, 0, side ? 2 : 0);
  header->add(std::move(label));
  Component::add(std::move(header));
}

FoldingPane::~FoldingPane() { m_reg = {}; }

Panel* FoldingPane::header() const noexcept {
  if (!(m_styleFlagSet & (Left | Right | Top | Bottom))) return nullptr;
  return static_cast<Panel*>(children().back().get());
}

void FoldingPane::setExpanded(bool on) {
  Component* c = content();
  if (on == c->isVisible()) return;
  const Rect& b = bounds();
  // Bounds that are all zero mean that the pane was not laid out yet, so there is nothing to
  // repaint. Otherwise the area is marked before the content is hidden, while it still covers its
  // old place, and again after the layout is recomputed.
  if (b.x1 != 0 || b.y1 != 0 || b.x2 != 0 || b.y2 != 0) {
    if (c->isVisible()) repaint();
    else c->computeMinimalSize();
    c->setVisible(on);
    forceRecomputeTree(false);
    repaint();
  } else {
    c->setVisible(on);
    forceRecomputeTree(false);
  }
}

Size FoldingPane::sizeFor(bool preferred) {
  Panel* h = header();
  Size r = h && h->isVisible() ? h->computeMinimalSize() : Size();
  Component* c = content();
  if (c->isVisible()) {
    const Size s = preferred ? c->preferredSize() : c->minimalSize();
    if (sideHeader()) {
      r.h = std::max(r.h, s.h);
      // Header and content add up along the folding direction, with the spacing between them,
      // while across it the larger one counts. A folded pane is just the header plus the insets.
      r.w = m_spacing + s.w + r.w;
    } else {
      r.w = std::max(r.w, s.w);
      r.h = m_spacing + s.h + r.h;
    }
  }
  r.w += 2 * m_inset.x;
  r.h += 2 * m_inset.y;
  return r;
}

std::uint8_t FoldingPane::stretch() {
  std::uint8_t s = content()->stretch();
  // A folded pane must not stretch along its folding direction. A content stretch of 3 becomes 2
  // with a side header and 1 otherwise.
  if (!content()->isVisible()) s &= std::uint8_t(sideHeader() ? ~1u : ~2u);
  return s;
}

void FoldingPane::doPack() {
  const Rect R(m_inset.x, m_inset.y, bounds().width() - m_inset.x, bounds().height() - m_inset.y);
  Rect hr = R, cr = R;
  Panel* h = header();
  const Size hs = h && h->isVisible() ? h->minimalSize() : Size();
  switch (m_styleFlagSet & (Left | Right | Top | Bottom)) {
  // With a width of 200, an inset of 5, a header 20 wide and a spacing of 4, the header gets 5 to
  // 25 and the content 29 to 195. The other sides mirror this.
  case Left: hr.x2 = R.x1 + hs.w, cr.x1 = R.x1 + hs.w + m_spacing; break;
  case Right: hr.x1 = R.x2 - hs.w, cr.x2 = R.x2 - hs.w - m_spacing; break;
  case Top: hr.y2 = R.y1 + hs.h, cr.y1 = R.y1 + hs.h + m_spacing; break;
  case Bottom: hr.y1 = R.y2 - hs.h, cr.y2 = R.y2 - hs.h - m_spacing; break;
  default: break;
  }
  if (h) h->setBounds(hr);
  content()->setBounds(cr);
}

void FoldingPane::applyStyle(const Style& style) {
  Component::applyStyle(style);
  style.inset(m_inset, Point());
  style.spacing(m_spacing, 0);
}

std::optional<std::vector<std::uint8_t>> FoldingPane::saveState() {
  return std::vector<std::uint8_t>{std::uint8_t(isExpanded() ? 1 : 0)};
}

void FoldingPane::restoreState(const std::vector<std::uint8_t>& state) {
  if (state.size() != 1) return;
  // The model is disarmed on both ways out, since leaving it armed would let later changes in code
  // fold the pane.
  m_model->setArmed(true);
  try {
    m_model->setValue(Value(state[0] != 0));
  } catch (...) {
    m_model->setArmed(false);
    throw;
  }
  m_model->setArmed(false);
  // A model that already held the value fired nothing; the content follows it all the same.
  setExpanded(state[0] != 0);
}

} // namespace KVUi
