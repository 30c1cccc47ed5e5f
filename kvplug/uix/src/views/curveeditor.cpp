/*
 * Builds the panel in which a modulation curve is edited: a row of menus, toggles and buttons, and
 * a step view. The sequence holds the state. The controls reach it through models that read it
 * again on each request and remember only the value last reported. Changes made by the controls
 * end in changed(), which refreshes the models, the two conditions and the view. The conditions
 * derive from the sequence which controls are enabled and whether the view takes the mouse.
 */
#include <kvplug/uix/views/curveeditor.h>

#include <kvplug/uix/views/seqview.h>

#include <kvui/components/messageloop.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>

#include <limits>

namespace KVPlug::Uix {

using KVUi::Value;

// Applies the current value at once, so the component is right before the first update().
void CurveCondition::enables(KVUi::Component& c) {
  m_enabled.emplace_back(&c);
  c.setEnabled(value());
}

void CurveCondition::feedsMouse(KVUi::Component& c) {
  m_mouse.emplace_back(&c);
  c.setMouseOverride(value());
}

// The predicate is evaluated once, so all components get the same state. The callbacks run last
// and find the components already switched.
void CurveCondition::update() {
  const bool on = value();
  for (auto& c : m_enabled) c->setEnabled(on);
  for (auto& c : m_mouse) c->setMouseOverride(on);
  for (auto& f : m_notified) f();
}

namespace {

// A number model over a getter and a setter that re-reads its number when its source polls and
// fires only when the number differs from the one seen last.
class PolledNumber final : public KVUi::NumberModel, public ModCurveEditor::Polled {
public:
  // m_seen is filled by calling m_get and therefore has to be declared after it; get itself has
  // been moved from by then.
  PolledNumber(BasicPollSource& source, std::function<std::int64_t()> get, std::function<void(std::int64_t)> set,
               std::int64_t lo, std::int64_t hi, std::int64_t def)
      : Polled(&source), m_get(std::move(get)), m_set(std::move(set)), m_lo(lo), m_hi(hi), m_def(def), m_seen(m_get()) {}

  std::int64_t minimum() const override { return m_lo; }
  std::int64_t maximum() const override { return m_hi; }
  std::int64_t defaultNumber() const override { return m_def; }
  std::int64_t number() const override { return m_get(); }
  Value valueOf(std::int64_t n) const override { return Value(n); }
  // m_seen takes what the getter returns now and not n, so it is right even where the setter
  // settles on another value, and the next poll does not report this change again.
  void storeNumber(std::int64_t n) override {
    m_set(n);
    m_seen = m_get();
  }
  KVUi::Stepping stepping() const override { return {0, 1}; }
  void poll() override { fireIfMoved(*this, m_seen, m_get()); }

private:
  std::function<std::int64_t()> m_get;
  std::function<void(std::int64_t)> m_set;
  std::int64_t m_lo, m_hi, m_def, m_seen;
};

// The shape as its text ("Inherit", "Linear" ... "User"), the value of the shape menu's items.
class PolledShape final : public KVUi::ValueModel, public ModCurveEditor::Polled {
public:
  // Keeps only a reference, so the sequence must outlive every use of the model. text() needs
  // m_seq, which is why m_seen is declared last.
  PolledShape(BasicPollSource& source, ModCurveSequence& seq) : Polled(&source), m_seq(seq), m_seen(text()) {}

  Value value() const override { return Value(text()); }
  Value defaultValue() const override { return Value(shapeText(CurveShape::Linear)); }
  void store(const Value& v) override {
    m_seq.shape(parseShape(v.toString()));
    m_seen = text();
  }
  void poll() override { fireIfMoved(*this, m_seen, text()); }

private:
  std::string text() const { return shapeText(m_seq.shape()); }

  ModCurveSequence& m_seq;
  std::string m_seen;
};

} // namespace

// Without a poll source the editor uses m_ownPoll, and changed() tells the two cases apart by the
// pointer. m_userCurve holds while the shape is not built in; m_stepEdit also requires that the
// curve is not a spline. Both look at the sequence each time they are asked.
ModCurveEditor::ModCurveEditor(std::unique_ptr<ModCurveSequence> sequence, BasicPollSource* poll,
                               UserCurveHook userCurveHook, WidgetHook widgetHook, bool offerInherit)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5, KVUi::Size(5, 5)), 3), m_sequence(std::move(sequence)),
      m_poll(poll ? poll : &m_ownPoll), m_userCurve([this] { return !m_sequence->builtin(); }),
      m_stepEdit([this] { return !m_sequence->builtin() && !m_sequence->spline(); }) {
  addStyleClass("curve-editor");
  // The lambdas below capture the sequence itself, not this local name, so they stay valid after
  // the constructor as long as m_sequence lives.
  ModCurveSequence& seq = *m_sequence;
  m_shapeModel = std::make_shared<PolledShape>(*m_poll, seq);
  m_stepsModel = std::make_shared<PolledNumber>(
      *m_poll, [&seq] { return std::int64_t(seq.size()); }, [&seq](std::int64_t n) { seq.size(std::uint64_t(n)); }, 0,
      std::numeric_limits<std::int64_t>::max(), (std::int64_t(1) << 62) - 1);
  m_smoothModel = std::make_shared<PolledNumber>(
      *m_poll, [&seq] { return std::int64_t(seq.smooth()); }, [&seq](std::int64_t on) { seq.smooth(on != 0); }, 0, 1, 0);
  m_splineModel = std::make_shared<PolledNumber>(
      *m_poll, [&seq] { return std::int64_t(seq.spline()); }, [&seq](std::int64_t on) { seq.make_spline(on != 0); }, 0, 1,
      0);

  // Shows a control to the caller before it is added to its parent. The hook gets an editor still
  // under construction and must not count on the parent or on members set further down.
  auto hook = [&](KVUi::Component* c) {
    if (widgetHook) widgetHook(*this, c);
  };
  auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(0, 2, KVUi::Size(0, 0)), 1);

  KVUi::Menu::Items shapes;
  // The item values are the shape texts because PolledShape reads and stores text. The loop starts
  // at 0, so the inherit entry, numbered -1, has to be added separately.
  for (int s = 0; s <= int(CurveShape::User); ++s)
    shapes.push_back(KVLib::makeRef<KVUi::Menu::Item>(Value(shapeText(CurveShape(s))), s));
  if (offerInherit) shapes.push_back(KVLib::makeRef<KVUi::Menu::Item>(Value(shapeText(inheritShape)), -1));
  auto shapeMenu = KVLib::makeRef<KVUi::Menu>(m_shapeModel, shapes, 12, 0x400);
  shapeMenu->setStyleId("curve-type");
  shapeMenu->setTooltip(std::string("Curve type"));
  m_shapeMenu = shapeMenu.get();
  hook(m_shapeMenu);
  row->add(std::move(shapeMenu));

  KVUi::Menu::Items counts;
  // A resolution of 64 offers 8, 16, 32 and 64; below 8 the menu is empty. Doubling keeps the
  // counts powers of two, which the index mask in SeqSequence relies on.
  for (std::uint64_t n = 8; n <= seq.resolution(); n *= 2)
    counts.push_back(KVLib::makeRef<KVUi::Menu::Item>(Value(std::int64_t(n)), 0));
  auto stepsMenu = KVLib::makeRef<KVUi::Menu>(m_stepsModel, counts, 3, 0x400);
  stepsMenu->setStyleId("curve-size");
  stepsMenu->setTooltip(std::string("Number of curve steps"));
  m_stepsMenu = stepsMenu.get();
  m_userCurve.enables(*m_stepsMenu);
  hook(m_stepsMenu);
  row->add(std::move(stepsMenu));

  auto toggle = [&](const std::shared_ptr<KVUi::NumberModel>& model, const char* text, const char* id,
                    const char* tip) {
    auto b = KVLib::makeRef<KVUi::Button>(model, std::string(text), 0, 0x1400);
    b->setStyleId(id);
    b->setTooltip(std::string(tip));
    return b;
  };
  auto smooth = toggle(m_smoothModel, "Smooth", "smooth", "Toggle smooth or stepped curve");
  m_smooth = smooth.get();
  m_userCurve.enables(*m_smooth);
  hook(m_smooth);
  row->add(std::move(smooth));
  // Unlike the steps menu and the smooth toggle, this one is bound to no condition and stays
  // enabled for built-in shapes.
  auto spline = toggle(m_splineModel, "Spline", "spline", "Toggle spline or step curve");
  m_spline = spline.get();
  hook(m_spline);
  row->add(std::move(spline));

  auto rotate = [&](bool left) {
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x201000);
    b->setStyleId(left ? "rotate-left" : "rotate-right");
    b->setTooltip(std::string(left ? "Rotate curve left" : "Rotate curve right"));
    // Rotating bypasses the models, so no model event announces it and changed() has to be called
    // here.
    m_listening.push_back(b->addActionListener([this, left] {
      if (left) m_sequence->rotate_left();
      else m_sequence->rotate_right();
      changed();
    }));
    m_stepEdit.enables(*b);
    hook(b.get());
    return b;
  };
  auto rl = rotate(true);
  m_rotateLeft = rl.get();
  row->add(std::move(rl));
  auto rr = rotate(false);
  m_rotateRight = rr.get();
  row->add(std::move(rr));
  row->add(KVLib::makeRef<KVUi::Spacer>(0));

  auto close = KVLib::makeRef<KVUi::Button>(std::string(), 0, 0x100000);
  close->setStyleId("close-dialog");
  close->setTooltip(std::string("Close dialog"));
  close->setFocusable(false);
  // Ends the innermost running message loop, the one openCurveEditor started for the pop-up, so
  // the editor need not know its dialog.
  m_listening.push_back(close->addActionListener([] {
    KVUi::MessageLoop* loop = KVUi::MessageLoop::current();
    if (!loop) throw std::runtime_error("Not active");
    loop->exit(KVUi::MessageLoop::ok);
  }));
  m_close = close.get();
  row->add(std::move(close));
  add(std::move(row));

  auto view = KVLib::makeRef<SeqView>(m_sequence);
  view->assignId(stepViewId);
  view->addStyleClass("curve-step-editor");
  // SeqView turns its mouse override on by itself; from here on it follows the condition and is
  // off while the shape is built in.
  m_userCurve.feedsMouse(*view);
  hook(view.get());
  add(std::move(view));

  // Every change the controls make: the models re-read (own source), the conditions and the
  // step view follow.
  for (auto* m : {static_cast<KVUi::ValueModel*>(m_shapeModel.get()), static_cast<KVUi::ValueModel*>(m_stepsModel.get()),
                  static_cast<KVUi::ValueModel*>(m_smoothModel.get()), static_cast<KVUi::ValueModel*>(m_splineModel.get())})
    m_listening.push_back(m->addChangeListener([this](const KVUi::ValueModelEvent&) { changed(); }));
  // Called last, so the hook finds a complete panel and can register more components with the
  // condition.
  if (userCurveHook) userCurveHook(*this, m_userCurve);
}

// The menus and toggles share the models, which may outlive this body. Detaching them keeps a
// later poll from reading a sequence that is gone.
ModCurveEditor::~ModCurveEditor() {
  for (auto* m : {dynamic_cast<Polled*>(m_shapeModel.get()), dynamic_cast<Polled*>(m_stepsModel.get()),
                  dynamic_cast<Polled*>(m_smoothModel.get()), dynamic_cast<Polled*>(m_splineModel.get())})
    if (m) m->detach();
}

// A source passed in is polled by its owner, so only the editor's own is polled here. That poll
// can fire models whose listeners lead back to this method.
void ModCurveEditor::changed() {
  if (m_poll == &m_ownPoll) m_ownPoll.poll();
  m_userCurve.update();
  m_stepEdit.update();
  if (SeqView* v = stepView()) v->repaint();
}

// The cast relies on stepViewId being given to the SeqView alone. The result is null if no such
// descendant is found.
SeqView* ModCurveEditor::stepView() const {
  return static_cast<SeqView*>(const_cast<ModCurveEditor*>(this)->findDescendant(stepViewId));
}

} // namespace KVPlug::Uix
