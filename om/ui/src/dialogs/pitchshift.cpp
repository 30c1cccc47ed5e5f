#include <om/ui/dialogs/pitchshift.h>

#include <om/ui/core/sloteditor.h>
#include <om/ui/dialogs/modal.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/wave/types.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textslider.h>

#include <memory>
#include <string>

namespace OM::Ui {

namespace {

struct ByteRef {
  std::int8_t* byte;
  std::int8_t get() const { return *byte; }
  void set(std::int8_t v) const { *byte = v; }
};

template <class P>
KVLib::Ref<KVUi::TextSlider> slider(std::int8_t& byte, int id, const char* styleClass, const char* tooltip) {
  auto model = std::make_shared<KVPlug::Uix::ParamModel<P, ByteRef>>(ByteRef{&byte});
  auto s = KVLib::makeRef<KVUi::TextSlider>(std::move(model), 5, KVUi::StyleFlags{0x4000});
  s->setComponentId(id);
  s->setStyleClasses({styleClass});
  s->setTooltip(std::string(tooltip));
  return s;
}

} // namespace

bool PitchShiftDialog::run(KVUi::Frame* parent) {
  // Truncating division keeps the sign of both parts; the split puts the cents into -50..50.
  const KVPlug::Wave::SplitTune split = KVPlug::Wave::splitTune(m_amount / 100, m_amount % 100);
  std::int8_t semitones = split.coarse, cents = split.fine;

  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(KVLib::makeRef<KVUi::Label>("Change pitch:", 0, 0));
  auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  row->add(KVLib::makeRef<KVUi::Label>("Key", 0, 0));
  row->add(slider<KVPlug::ParamTypes::Velocity_m127_127>(semitones, semitonesId, "semitones", "Pitch shift semi tones"));
  row->add(KVLib::makeRef<KVUi::Label>("Fine", 0, 0));
  row->add(slider<KVPlug::ParamTypes::Velocity_m50_50>(cents, centsId, "cents", "Pitch shift cents"));
  content->add(std::move(row));
  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  buttons->add(okButton());
  buttons->add(cancelButton());
  content->add(std::move(buttons));

  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"pitchshift-dialog", "ui-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Wave pitch shift");
  dialog->close();
  if (ok) m_amount = std::int32_t(semitones) * 100 + cents;
  return ok;
}

std::optional<std::int32_t> PitchShiftDialog::ask(SlotEditor& editor, std::int32_t amount) {
  PitchShiftDialog dialog(editor, amount);
  if (!dialog.run(editorFrame(editor))) return std::nullopt;
  return dialog.amount();
}

} // namespace OM::Ui
