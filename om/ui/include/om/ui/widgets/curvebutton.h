// The curve buttons of the editor's pages: a button showing one owner's curve (a modulation-matrix
// row's, a wave matrix's, a sound's, a program slot's or the settings' velocity curve) that opens
// the curve editor, with a preset row, in a pop-up. The button reaches the owner only through the
// page's getter and modifier, so it follows whatever owner the getter reaches now.
//
// Every change made in the editor or its preset row is an edit of the owner's editor state (one
// undo step; a drag in the step view is one step), and runs under the plug-in mutex: the engine
// reads these curves on the audio thread. A change hands the owner a new curve object, and the
// object replaced is released only after the mutex is.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/undo/presetswrapper.h>

#include <om/model/programslot.h>
#include <om/model/soundshape.h>
#include <om/model/wavematrix.h>
#include <om/presets/presetstores.h>
#include <om/settings/settings.h>

#include <omengine/curveref.h>
#include <omengine/modentry.h>

#include <kvplug/uix/automated.h>
#include <kvplug/uix/curvesequence.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvplug/uix/views/curvebutton.h>
#include <kvplug/uix/views/curveeditor.h>
#include <kvplug/uix/views/curvelabel.h>
#include <kvplug/uix/views/seqview.h>

#include <kvui/components/layouts.h>

#include <any>
#include <functional>
#include <memory>
#include <utility>

namespace OM::Ui {

// The curve kind, editor state and style id of each owner.
template <class Owner> struct CurveOwner;
template <> struct CurveOwner<OMEngine::Modulation::Entry> {
  using Mapping = OMEngine::ModCurve;
  static constexpr State state = State::ModEntry;
  static constexpr const char* styleId = "mod-curve";
};
template <> struct CurveOwner<WaveMatrix> {
  using Mapping = OMEngine::ModCurve;
  static constexpr State state = State::WaveMatrix;
  static constexpr const char* styleId = "mod-curve";
};
template <> struct CurveOwner<SoundParams> {
  using Mapping = OMEngine::VelocityCurve;
  static constexpr State state = State::SoundParams;
  static constexpr const char* styleId = "curve";
};
template <> struct CurveOwner<ProgramSlot> {
  using Mapping = OMEngine::VelocityCurve;
  static constexpr State state = State::ProgramSlot;
  static constexpr const char* styleId = "curve";
};
template <> struct CurveOwner<Settings> {
  using Mapping = OMEngine::VelocityCurve;
  static constexpr State state = State::Settings;
  static constexpr const char* styleId = "curve";
};

template <class M> using CurveGetter = std::function<KVLib::Ref<M>&()>;
template <class M> using CurveChange = std::function<void(KVLib::Ref<M>&)>;
template <class M> using CurveModifier = std::function<void(const CurveChange<M>&)>;

// The owner's modifier with the change under the plug-in mutex. The curve the owner held before
// is kept past the unlock, so its last release never happens under the mutex.
template <class M>
CurveModifier<M> lockedCurveModifier(Editor& editor, CurveGetter<M> get, CurveModifier<M> modify) {
  return [&editor, get = std::move(get), modify = std::move(modify)](const CurveChange<M>& change) {
    KVLib::Ref<M> before = get();
    editor.store([&] { modify(change); });
  };
}

// The owner's modifier inside an edit of its state: joined to an open one (a drag in the step
// view), else one of its own, so a single change is one undo step.
template <class M>
CurveModifier<M> editScopedCurveModifier(Editor& editor, State state, CurveModifier<M> modify) {
  return [&editor, state, modify = std::move(modify)](const CurveChange<M>& change) {
    if (editor.isEditing(state)) return modify(change);
    Editor::Edit edit(editor, state);
    modify(change);
  };
}

namespace detail {

// Binding the browser asks for "enabled may have changed" on: the editor's condition.
class ConditionNotifications final : public KVLib::NotificationBinder {
public:
  explicit ConditionNotifications(KVPlug::Uix::CurveCondition& condition) : m_condition(condition) {}
  KVLib::notification_added bind(KVLib::invokable<void()> f) override {
    m_condition.notifies([f]() mutable { f(); });
    return {};
  }

private:
  KVPlug::Uix::CurveCondition& m_condition;
};

} // namespace detail

// The preset row of a curve editor: the browser of the curve kind's store ("curves" or
// "velocity"), enabled while the curve is a User curve. A load replaces the owner's curve by a
// copy of the preset's, as one undo step of the owner's state; a saved preset holds a copy.
// The store's absence throws std::out_of_range while the editor is built.
template <class M>
KVPlug::Uix::ModCurveEditor::UserCurveHook curvePresetHook(Editor& editor, State state, CurveGetter<M> get,
                                                           CurveModifier<M> modify) {
  return [&editor, state, get = std::move(get), modify = std::move(modify)](KVPlug::Uix::ModCurveEditor& curveEditor,
                                                                            KVPlug::Uix::CurveCondition& enabled) {
    using CurveRef = KVLib::Ref<M>;
    KVPlug::Presets& store = editor.presets().template get<CurveRef>();
    std::shared_ptr<EditorPresetsWrapper> wrapper = EditorPresetsWrapper::create(editor, store);
    auto current = [get] {
      const CurveRef& c = get();
      return std::any(c ? KVLib::makeRef<M>(*c) : CurveRef());
    };
    auto apply = [&editor, state, get, modify](const CurveRef& preset) {
      // A row picked that the curve already matches (a preset just made from it) is no edit.
      if (!preset || OMEngine::sameCurve(preset, get())) return;
      CurveRef copy = KVLib::makeRef<M>(*preset);
      Editor::Edit edit(editor, state);
      modify([&copy](CurveRef& r) { std::swap(r, copy); });
    };
    KVPlug::Uix::PresetActions actions = KVPlug::Uix::presetActions<CurveRef>(
        wrapper, current, apply, [get]() -> const CurveRef& { return get(); }, [&enabled] { return enabled.value(); });
    // Curves compare by content, not by object.
    actions.modified = [w = std::weak_ptr<EditorPresetsWrapper>(wrapper), get](std::size_t i, bool compare) {
      const KVPlug::Preset& p = *w.lock()->preset(i);
      if (p.isModified() || !p.isLoaded()) return true;
      if (!compare) return false;
      return !OMEngine::sameCurve(std::any_cast<const CurveRef&>(p.value()), get());
    };
    detail::ConditionNotifications notifications(enabled);
    auto browser = KVLib::makeRef<KVPlug::Uix::PresetBrowser>(wrapper, wrapper->listModel(), std::move(actions),
                                                              &notifications, 12);
    browser->insert(KVLib::makeRef<KVUi::HSpacer>(10), {}, browser->children().empty() ? nullptr : browser->children()[0].get(),
                    true);
    for (const auto& child : browser->children()) enabled.enables(*child);
    curveEditor.add(std::move(browser));
    enabled.update();
  };
}

namespace detail {

// Redraws the button's picture on the poll after the owner's curve changed: a User curve is
// seen as a private copy, so a change in place shows too; a preset curve by its object.
template <class M>
class CurveFacePoll final : public KVPlug::PolledModel {
public:
  CurveFacePoll(CurveGetter<M> get, KVPlug::Uix::ModCurveLabel& label, KVPlug::BasicPollSource& source)
      : m_get(std::move(get)), m_label(label), m_source(source) {
    m_seen = snapshot();
    m_source.add(this);
  }
  ~CurveFacePoll() override { m_source.remove(this); }
  CurveFacePoll(const CurveFacePoll&) = delete;
  CurveFacePoll& operator=(const CurveFacePoll&) = delete;

  void poll() override {
    KVLib::Ref<M> now = snapshot();
    if (now.get() == m_seen.get() || (now && m_seen && OMEngine::sameCurve(now, m_seen))) return;
    m_seen = std::move(now);
    m_label.curveChanged();
    m_label.repaint();
  }

private:
  KVLib::Ref<M> snapshot() const {
    const KVLib::Ref<M>& c = m_get();
    if (c && c->shape == KVPlug::Modulation::Curve::Shape::User) return KVLib::makeRef<M>(*c);
    return c;
  }

  CurveGetter<M> m_get;
  KVPlug::Uix::ModCurveLabel& m_label;
  KVPlug::BasicPollSource& m_source;
  KVLib::Ref<M> m_seen;
};

} // namespace detail

// The editor (and so its poll source and undo queue) outlives the button.
template <class Owner, class M = typename CurveOwner<Owner>::Mapping>
class ModCurveButton : public KVPlug::Uix::ModCurveButton {
public:
  static constexpr State state = CurveOwner<Owner>::state;
  static constexpr std::uint32_t buttonFlags = 0x100000;

  // allowNone: the editor also offers no curve at all.
  ModCurveButton(Editor& editor, CurveGetter<M> get, CurveModifier<M> modify, bool allowNone)
      : KVPlug::Uix::ModCurveButton(face(editor, get), factory(editor, get, modify, allowNone), allowNone,
                                    KVUi::StyleFlags{buttonFlags}) {
    setStyleId(CurveOwner<Owner>::styleId);
  }
  // The change goes to the reference the getter returns.
  ModCurveButton(Editor& editor, CurveGetter<M> get, bool allowNone)
      : ModCurveButton(editor, get, [get](const CurveChange<M>& change) { change(get()); }, allowNone) {}
  ~ModCurveButton() override = default;

  // What a press opens: a new editor over the owner's curve.
  static KVPlug::Uix::CurveEditorFactory factory(Editor& editor, CurveGetter<M> get, CurveModifier<M> modify,
                                                 bool allowNone) {
    return [&editor, get, modify, allowNone]() -> KVLib::Ref<KVPlug::Uix::ModCurveEditor> {
      CurveModifier<M> locked = lockedCurveModifier<M>(editor, get, modify);
      auto curveEditor = KVLib::makeRef<KVPlug::Uix::ModCurveEditorT<M>>(
          get, editScopedCurveModifier<M>(editor, state, locked), &editor.pollSource(),
          curvePresetHook<M>(editor, state, get, locked), KVPlug::Uix::ModCurveEditor::WidgetHook(), allowNone);
      // A drag in the step view is one edit: its changes join it, knot edits included.
      if (KVPlug::Uix::SeqView* view = curveEditor->stepView()) {
        auto begin = std::make_shared<KVUi::Event::Registration>(view->addListener(
            KVUi::Tags::editBegin, [&editor](const KVUi::Event::Object<KVUi::Component>&) { editor.beginEdit(state); }));
        auto end = std::make_shared<KVUi::Event::Registration>(view->addListener(
            KVUi::Tags::editEnd, [&editor](const KVUi::Event::Object<KVUi::Component>&) { editor.endEdit(state); }));
        curveEditor->keepAlive(std::move(begin));
        curveEditor->keepAlive(std::move(end));
      }
      return curveEditor;
    };
  }

private:
  static KVLib::Ref<KVUi::Component> face(Editor& editor, const CurveGetter<M>& get) {
    auto label = KVLib::makeRef<KVPlug::Uix::ModCurveLabel>(std::make_shared<KVPlug::Uix::detail::ModCurveViewT<M>>(get));
    label->keepAlive(std::make_shared<detail::CurveFacePoll<M>>(get, *label, editor.pollSource()));
    return label;
  }
};

} // namespace OM::Ui
