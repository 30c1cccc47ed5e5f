/*
 * Two controls that display a modulation curve and open an editor for it in a pop-up. Both keep a
 * factory instead of an editor, so each opening builds a fresh one, and both pass it to
 * openCurveEditor, which wraps it in a dialog frame and runs it centred on the control. The button
 * opens on its action, the dial on a double click on the content placed within it.
 */
#include <kvplug/uix/views/curvebutton.h>

#include <kvplug/uix/views/curveeditor.h>
#include <kvplug/uix/views/curvelabel.h>

#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/dialogframe.h>
#include <kvui/widgets/label.h>

#include <algorithm>
#include <stdexcept>

namespace KVPlug::Uix {

void openCurveEditor(KVUi::Component& c, const CurveEditorFactory& makeEditor) {
  KVLib::Ref<ModCurveEditor> editor = makeEditor();
  auto popup = KVLib::makeRef<KVUi::DialogFrame>(std::move(editor), &c, KVUi::PlatformFrame::Popup,
                                                 KVUi::MessageLoop::popup);
  // The pop-up takes over the tooltip setting of the frame the control sits in; a detached control
  // has no frame to ask.
  if (c.isAttached() && c.frame() && c.frame()->hasTooltips()) popup->setTooltipsEnabled(true);
  // A pop-up of 300 by 200 gives the offset (-150, -100).
  const KVUi::Size size = popup->minimalSize();
  // runPopup anchors at the component's centre: half the pop-up's size back puts the centres
  // together, however large the editor is.
  const KVUi::Point offset(-size.w / 2, -size.h / 2);
  c.runPopup(*popup, KVUi::MessageLoop::popup, KVUi::PlatformFrame::Popup, nullptr, nullptr, offset);
}

namespace {

// The shape as a number, -1 .. 14; polled when a source is given. Setting it is refused.
class ShapeNumber final : public KVUi::NumberModel, public ModCurveEditor::Polled {
public:
  // number() calls m_get, so m_get has to be declared ahead of m_seen, and get must already be
  // callable here.
  ShapeNumber(std::function<CurveShape()> get, BasicPollSource* poll)
      : Polled(poll), m_get(std::move(get)), m_seen(number()) {}
  std::int64_t minimum() const override { return -1; }
  std::int64_t maximum() const override { return 14; }
  std::int64_t defaultNumber() const override { return 0; }
  std::int64_t number() const override { return std::int64_t(m_get()); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(n); }
  void storeNumber(std::int64_t) override { throw std::runtime_error("read-only value"); }
  void setNumber(std::int64_t) override { throw std::runtime_error("read-only value"); }
  KVUi::Stepping stepping() const override { return {0, 1}; }
  void poll() override { fireIfMoved<std::int64_t>(*this, m_seen, number()); }

private:
  std::function<CurveShape()> m_get;
  std::int64_t m_seen;
};

} // namespace

ModCurveButton::ModCurveButton(KVLib::Ref<KVUi::Component> content, CurveEditorFactory makeEditor, bool,
                               KVUi::StyleFlags flags)
    : KVUi::Button(nullptr, std::move(content), flags.flags) {
  m_action = addActionListener([this, make = std::move(makeEditor)] {
    // openCurveEditor takes the factory by reference; this copy lives until the call returns, even
    // if the listener that owns make goes away meanwhile.
    const CurveEditorFactory copy = make;
    openCurveEditor(*this, copy);
  });
}

// Starts without content, because a delegating constructor can set m_shapeModel only after the
// other one has finished. The label then shares that model.
ModCurveButton::ModCurveButton(std::function<CurveShape()> shape, CurveEditorFactory makeEditor, BasicPollSource* poll,
                               bool keep, KVUi::StyleFlags flags)
    : ModCurveButton(KVLib::Ref<KVUi::Component>(), std::move(makeEditor), keep, flags) {
  m_shapeModel = std::make_shared<ShapeNumber>(std::move(shape), poll);
  setContent(KVLib::makeRef<KVUi::Label>(m_shapeModel, 0, flags.flags));
}

ModCurveButton::ModCurveButton(std::shared_ptr<ReadOnlySequence> curve, CurveEditorFactory makeEditor, bool keep,
                               KVUi::StyleFlags flags)
    : ModCurveButton(KVLib::makeRef<ModCurveLabel>(std::move(curve)), std::move(makeEditor), keep, flags) {}

ModCurveButton::~ModCurveButton() = default;

ModCurveDial::ModCurveDial(KVLib::Ref<KVUi::Component> content, KVLib::Ref<KVUi::Dial> dial,
                           CurveEditorFactory makeEditor, bool) {
  m_dial = static_cast<KVUi::Dial*>(add(std::move(dial)));
  m_content = add(std::move(content));
  // Without a factory the dial only displays its content, and no click listener is registered.
  if (!makeEditor) return;
  // The listener sits on the content, so a double click on the dial beside it opens nothing.
  m_clicks = m_content->mouseEvents().addListener(
      KVUi::MouseEvent::Clicked, [this, make = std::move(makeEditor)](const KVUi::MouseEvent& e) {
        if (e.button != 1 || !e.state.test(KVUi::ButtonState::DoubleClick)) return;
        openCurveEditor(*this, make);
      });
}

ModCurveDial::ModCurveDial(KVLib::Ref<KVUi::Component> content, std::shared_ptr<KVUi::NumberModel> model,
                           CurveEditorFactory makeEditor, bool keep, KVUi::StyleFlags dialFlags)
    : ModCurveDial(std::move(content), KVLib::makeRef<KVUi::Dial>(std::move(model), dialFlags), std::move(makeEditor),
                   keep) {
  addStyleClass("mod-curve-dial");
}

ModCurveDial::~ModCurveDial() = default;

void ModCurveDial::applyStyle(const KVUi::Style& style) {
  KVUi::Component::applyStyle(style);
  style.inset(m_inset, KVUi::Point(0, 0));
  style.offset(m_offset, KVUi::Point(0, 0));
}

// The dial alone decides the size; the content gets whatever doPack leaves it.
KVUi::Size ModCurveDial::computeMinimalSize() { return m_dial->minimalSize(); }

std::uint8_t ModCurveDial::stretch() { return m_dial->stretch(); }

// Works in local coordinates: the dial fills everything and the content is centred at its minimal
// size, then shrunk by the inset on each side and shifted by the offset. In a 40 by 40 dial, a 20
// by 10 content is centred at (10, 15, 30, 25); an inset of (2, 1) and an offset of (0, 3) make it
// (12, 19, 28, 27).
void ModCurveDial::doPack() {
  const KVUi::Rect& b = bounds();
  const KVUi::Rect all(0, 0, b.width(), b.height());
  m_dial->setBounds(all);
  const KVUi::Size s = m_content->minimalSize();
  KVUi::Rect r(KVUi::Point(0, 0), s);
  r.centerIn(all);
  r.x1 += m_inset.x + m_offset.x;
  r.x2 += m_offset.x - m_inset.x;
  r.y1 += m_inset.y + m_offset.y;
  r.y2 += m_offset.y - m_inset.y;
  m_content->setBounds(r);
}

} // namespace KVPlug::Uix
