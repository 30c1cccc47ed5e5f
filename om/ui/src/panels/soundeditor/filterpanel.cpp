/*
 * Builds the controls of one filter on a grid: heading, dial and slider for cutoff, resonance and
 * drive, and menus for type and slope. Each dial shares its model and key with the slider of the
 * same parameter, so both act on one value. The editor makes the dials, sliders and menus; build
 * places them and picks the keys.
 */
#include <om/ui/panels/soundeditor/filterpanel.h>

#include <kvui/widgets/label.h>

namespace OM::Ui {

namespace {

KVUi::GridBagContraints cell(int row) { return KVUi::GridBagContraints().at(0, row); }

KVLib::Ref<KVUi::Label> caption(const std::string& text, int width) {
  return KVLib::makeRef<KVUi::Label>(text, std::uint64_t(width), 0);
}

Mapped after(Mapped key, int n) { return Mapped(std::int32_t(key) + n); }

} // namespace

SoundEditor::FilterPanel::~FilterPanel() = default;

// The keys count up from the cutoff's: resonance +1, drive +2, type +3, slope +4.
void SoundEditor::FilterPanel::build(SoundEditor& editor, Mapped key) {
  addStyleClass("sound-editor");
  addStyleClass("filter-editor");
  const bool biquad = key == Mapped::Filter_1_Cutoff;
  insert(caption("Cutoff", 5), cell(0), nullptr, true);
  add(caption(biquad ? "Res/BW" : "Res", 5));
  insert(editor.dial(cutoff, key), cell(1), nullptr, true);
  add(editor.dial(resonance, after(key, 1)));
  insert(editor.slider(cutoff, key), cell(2), nullptr, true);
  auto res = editor.slider(resonance, after(key, 1));
  if (biquad) res->setTooltip(std::string(resonanceTip));
  add(std::move(res));
  insert(caption("Type", 0), cell(3), nullptr, true);
  add(caption("Slope", 0));
  insert(editor.enumMenu(type, after(key, 3)), cell(4), nullptr, true);
  add(editor.enumMenu(slope, after(key, 4)));
  insert(caption("Drive", 5), cell(5).span(2, 1), nullptr, true);
  insert(editor.dial(drive, after(key, 2)), cell(6), nullptr, true);
  add(editor.slider(drive, after(key, 2)));
}

} // namespace OM::Ui
