#include <om/ui/core/settingsundo.h>

#include <om/ui/core/product.h>
#include <om/ui/core/states.h>

#include <utility>

namespace OM::Ui {

SettingsSnapshot::SettingsSnapshot(const Editor& editor)
    : m_settings(editor.settings()), m_root(editor.root()), m_other(static_cast<const SettingsBase&>(m_settings)) {}

bool SettingsSnapshot::isEmpty() const {
  return m_other == static_cast<const SettingsBase&>(m_settings);
}

void SettingsSnapshot::notify(Editor& editor) { editor.notify(State::Settings, EditorTags::editChange); }

void SettingsSnapshot::swap() {
  ProductLock lock(m_root);
  std::swap(static_cast<SettingsBase&>(m_settings), m_other);
}

} // namespace OM::Ui
