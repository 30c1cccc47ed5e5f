// ModCurveEditor: the panel that edits one modulation curve through its ModCurveSequence: a tool
// row (shape menu, step-count menu, smooth and spline toggles, rotate buttons, close button) over
// a step view of the curve. Every control writes through a model into the sequence, which makes
// one undoable edit of the owner's curve; the models re-read the sequence whenever their poll
// source polls (the editor's own source polls after every change it makes), so changes made
// elsewhere reach the controls on the next poll.
//
// A built-in curve (no curve, or a preset shape) shows its steps but offers only the shape menu,
// the spline toggle and the close button; a spline curve cannot be rotated.
#pragma once

#include <kvplug/uix/automated.h>
#include <kvplug/uix/curvesequence.h>

#include <kvui/components/layouts.h>
#include <kvui/models/valuemodel.h>

#include <functional>
#include <memory>
#include <vector>

namespace KVUi {
class Button;
class Menu;
} // namespace KVUi

namespace KVPlug::Uix {

class SeqView;

// A condition over the sequence that components follow: enabled (or taking mouse input) while
// it holds, checked again when a model it depends on changes.
class CurveCondition {
public:
  explicit CurveCondition(std::function<bool()> test) : m_test(std::move(test)) {}
  bool value() const { return m_test(); }
  void enables(KVUi::Component& c);
  void feedsMouse(KVUi::Component& c);
  // Called on every update, after the components took the value.
  void notifies(std::function<void()> f) { m_notified.push_back(std::move(f)); }
  void update();

private:
  std::function<bool()> m_test;
  std::vector<KVLib::Ref<KVUi::Component>> m_enabled, m_mouse;
  std::vector<std::function<void()>> m_notified;
};

class ModCurveEditor : public KVUi::Panel {
public:
  static constexpr int stepViewId = 0x53455156;  // 'SEQV'

  using UserCurveHook = std::function<void(ModCurveEditor&, CurveCondition&)>;
  using WidgetHook = std::function<void(ModCurveEditor&, KVUi::Component*)>;

  // poll may be null: the editor then polls a source of its own after each change it makes.
  ModCurveEditor(std::unique_ptr<ModCurveSequence> sequence, BasicPollSource* poll, UserCurveHook userCurveHook,
                 WidgetHook widgetHook, bool offerInherit);
  ~ModCurveEditor() override;

  SeqView* stepView() const;
  KVUi::Menu* shapeMenu() const noexcept { return m_shapeMenu; }
  KVUi::Menu* stepsMenu() const noexcept { return m_stepsMenu; }
  KVUi::Button* smoothToggle() const noexcept { return m_smooth; }
  KVUi::Button* splineToggle() const noexcept { return m_spline; }
  KVUi::Button* rotateLeftButton() const noexcept { return m_rotateLeft; }
  KVUi::Button* rotateRightButton() const noexcept { return m_rotateRight; }
  KVUi::Button* closeButton() const noexcept { return m_close; }
  const std::shared_ptr<ModCurveSequence>& sequence() const noexcept { return m_sequence; }

  // A model polled by a source (none: never polled) that it leaves when the editor goes: the
  // controls holding the models outlive the editor's members.
  class Polled : public PolledModel {
  public:
    explicit Polled(BasicPollSource* source) : m_source(source) {
      if (m_source) m_source->add(this);
    }
    ~Polled() override { detach(); }
    void detach() {
      if (m_source) m_source->remove(this);
      m_source = nullptr;
    }

  protected:
    // Tells the model's listeners when the value read now differs from the one seen last.
    template <class T> static void fireIfMoved(KVUi::ValueModel& model, T& seen, T now) {
      if (now == seen) return;
      const KVUi::Value previous(seen);
      seen = std::move(now);
      model.valueChanged(previous, KVUi::Value(seen));
    }

  private:
    BasicPollSource* m_source;
  };

private:
  void changed();

  std::shared_ptr<ModCurveSequence> m_sequence;
  BasicPollSource m_ownPoll;
  BasicPollSource* m_poll;
  CurveCondition m_userCurve, m_stepEdit;
  std::shared_ptr<KVUi::ValueModel> m_shapeModel;
  std::shared_ptr<KVUi::NumberModel> m_stepsModel, m_smoothModel, m_splineModel;
  std::vector<KVUi::Event::Registration> m_listening;
  KVUi::Menu* m_shapeMenu = nullptr;
  KVUi::Menu* m_stepsMenu = nullptr;
  KVUi::Button *m_smooth = nullptr, *m_spline = nullptr, *m_rotateLeft = nullptr, *m_rotateRight = nullptr,
               *m_close = nullptr;
};

// The editor over one owner's curve of mapping type M (see detail::ModCurveSequenceT).
template <class M>
class ModCurveEditorT : public ModCurveEditor {
public:
  using Sequence = detail::ModCurveSequenceT<M>;
  ModCurveEditorT(typename Sequence::Getter get, typename Sequence::Modifier modify, BasicPollSource* poll,
                  UserCurveHook userCurveHook, WidgetHook widgetHook, bool offerInherit)
      : ModCurveEditor(std::make_unique<Sequence>(std::move(get), std::move(modify)), poll, std::move(userCurveHook),
                       std::move(widgetHook), offerInherit) {}
};

} // namespace KVPlug::Uix
