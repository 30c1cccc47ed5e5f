// The places a panel offers a modulation curve: a button showing a picture of the curve (or its
// shape's name) that opens the curve editor in a pop-up, and a dial with such a picture in its
// centre that opens the editor on a double click of the picture. The pop-up is centred on the
// control and ends with the editor's close button or when the user turns away.
#pragma once

#include <kvplug/uix/automated.h>
#include <kvplug/uix/curvesequence.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>

#include <functional>
#include <memory>

namespace KVPlug::Uix {

class ModCurveEditor;

using CurveEditorFactory = std::function<KVLib::Ref<ModCurveEditor>()>;

// Runs the factory's editor as a pop-up over c until it ends; an empty factory throws
// std::bad_function_call.
void openCurveEditor(KVUi::Component& c, const CurveEditorFactory& makeEditor);

class ModCurveButton : public KVUi::Button {
public:
  // `keep` is carried for the owners and changes nothing here.
  ModCurveButton(KVLib::Ref<KVUi::Component> content, CurveEditorFactory makeEditor, bool keep, KVUi::StyleFlags flags);
  // The shape's name in a label over a read-only model (-1 .. 14), polled through poll when
  // given.
  ModCurveButton(std::function<CurveShape()> shape, CurveEditorFactory makeEditor, BasicPollSource* poll, bool keep,
                 KVUi::StyleFlags flags);
  // A picture of the curve (ModCurveLabel).
  ModCurveButton(std::shared_ptr<ReadOnlySequence> curve, CurveEditorFactory makeEditor, bool keep,
                 KVUi::StyleFlags flags);
  ~ModCurveButton() override;

private:
  std::shared_ptr<KVUi::NumberModel> m_shapeModel;
  KVUi::Event::Registration m_action;
};

class ModCurveDial : public KVUi::Component {
public:
  // Adds dial, then content; with a factory a left double click on content opens the editor.
  ModCurveDial(KVLib::Ref<KVUi::Component> content, KVLib::Ref<KVUi::Dial> dial, CurveEditorFactory makeEditor,
               bool keep);
  ModCurveDial(KVLib::Ref<KVUi::Component> content, std::shared_ptr<KVUi::NumberModel> model,
               CurveEditorFactory makeEditor, bool keep, KVUi::StyleFlags dialFlags);
  ~ModCurveDial() override;

  KVUi::Dial& dial() const noexcept { return *m_dial; }
  KVUi::Component& content() const noexcept { return *m_content; }
  const std::shared_ptr<KVUi::NumberModel>& model() const noexcept { return m_dial->model(); }
  void setModel(std::shared_ptr<KVUi::NumberModel> model) { m_dial->setModel(std::move(model)); }
  const KVUi::Point& contentInset() const noexcept { return m_inset; }
  const KVUi::Point& contentOffset() const noexcept { return m_offset; }

  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void doPack() override;

private:
  KVUi::Dial* m_dial;
  KVUi::Component* m_content;
  KVUi::Point m_inset{0, 0}, m_offset{0, 0};
  KVUi::Event::Registration m_clicks;
};

} // namespace KVPlug::Uix
