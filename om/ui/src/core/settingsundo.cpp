#include <om/ui/core/settingsundo.h>

#include <om/ui/core/product.h>
#include <om/ui/core/states.h>

#include <om/plugin/ombrix.h>

#include <utility>

namespace OM::Ui {

SettingsSnapshot::SettingsSnapshot(const Editor& editor)
    : m_editor(editor.rootEditor()), m_other(static_cast<const SettingsBase&>(editor.settings())) {}

bool SettingsSnapshot::isEmpty() const {
  return m_other == static_cast<const SettingsBase&>(m_editor.settings());
}

void SettingsSnapshot::notify(Editor& editor) { editor.notify(State::Settings, EditorTags::editChange); }

void SettingsSnapshot::swap() {
  ProductLock lock(m_editor.root());
  std::swap(static_cast<SettingsBase&>(m_editor.settings()), m_other);
}

} // namespace OM::Ui
