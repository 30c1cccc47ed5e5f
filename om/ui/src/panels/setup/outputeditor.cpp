/*
 * Lays out a grid with a row for each output: its name, a picture of the current mode and one of
 * the stored mode. OutputModes supplies the rows and handles clicks on the current picture, which
 * is repainted when click reports a change. The mouse listeners hold bare pointers to the modes
 * and the picture, so the destructor drops them before anything else.
 */
#include <om/ui/panels/setup/setuppanel.h>

#include <kvui/components/events.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include <string>

namespace OM::Ui {

OutputEditor::OutputEditor(Editor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5, 5)), 3),
      m_modes(std::make_unique<OutputModes>(editor)) {
  addStyleClass("output-editor");
  auto label = [](const std::string& text, std::uint64_t chars) { return KVLib::makeRef<KVUi::Label>(text, chars, 0); };
  insert(label("Plugin", 0), KVUi::GridBagContraints().at(1, 0), nullptr, true);
  add(label("Settings", 0));
  add(KVLib::makeRef<KVUi::HSpacer>(20));
  add(KVLib::makeRef<KVUi::HSpacer>(20));
  const auto& rows = m_modes->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // Grid row 0 holds the headings, so output 0 goes to grid row 1.
    insert(label(row.name, 6), KVUi::GridBagContraints().at(0, int(i) + 1), nullptr, true);
    auto current = KVLib::makeRef<KVUi::MovieBitmap>(row.current);
    current->addStyleClass("output-type");
    auto stored = KVLib::makeRef<KVUi::MovieBitmap>(row.stored);
    stored->addStyleClass("output-type");
    current->setEnabled(row.switchable);
    // The reference is moved into the panel, and the pointer add returns is what the listener and
    // m_current use from here on.
    KVUi::Component* shown = add(std::move(current));
    m_current.push_back(shown);
    m_stored.push_back(add(std::move(stored)));
    // Rows that cannot be switched get no listener, but their pictures were already recorded, so
    // the indices of m_current and m_stored still match those of rows().
    if (!row.switchable) continue;
    OutputModes* modes = m_modes.get();
    m_registrations.push_back(shown->mouseEvents().addListener([modes, shown, i](const KVUi::MouseEvent& e) {
      if (e.tag == KVUi::MouseEvent::Clicked && modes->click(i)) shown->repaint();
    }));
  }
  insert(KVLib::makeRef<KVUi::VSpacer>(20), KVUi::GridBagContraints().at(0, int(rows.size()) + 1), nullptr, true);
}

OutputEditor::~OutputEditor() {
  // Once the registrations are gone, no click can reach a picture or the modes while they are
  // being torn down.
  m_registrations.clear();
  removeAll();
}

const OutputModes& OutputEditor::modes() const noexcept { return *m_modes; }

} // namespace OM::Ui
