#include <om/ui/undo/presetswrapper.h>

#include <kvlib/fs/filename.h>

#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

// The functions get the wrapper from the step, which owns it; they call the base versions, so a
// step never records another.
class PresetStep final : public KVUi::Undo::Action {
public:
  using Apply = std::function<void(KVPlug::Uix::PresetsWrapper&)>;
  PresetStep(std::string name, std::shared_ptr<EditorPresetsWrapper> wrapper, Apply redo, Apply undo)
      : m_name(std::move(name)), m_wrapper(std::move(wrapper)), m_redo(std::move(redo)), m_undo(std::move(undo)) {}

  void redo() override { apply(m_redo); }
  void undo() override { apply(m_undo); }
  std::string name() const override { return m_name; }

private:
  void apply(const Apply& f) {
    f(*m_wrapper);
    m_wrapper->editing().announce();
  }
  std::string m_name;
  std::shared_ptr<EditorPresetsWrapper> m_wrapper;
  Apply m_redo, m_undo;
};

bool hasFile(const KVPlug::Preset& p) {
  if (p.url().scheme() != "file") return false;
  return KVLib::FS::Filename(p.url().localPath()).isFile();
}

} // namespace

void QueuePresetEditing::execute(std::unique_ptr<KVUi::Undo::Action> action) {
  action->redo();
  m_queue.add(std::move(action));
}

void EditorPresetsWrapper::run(std::string name, std::function<void(PresetsWrapper&)> redo,
                               std::function<void(PresetsWrapper&)> undo) {
  m_editing.execute(std::make_unique<PresetStep>(std::move(name), shared_from_this(), std::move(redo), std::move(undo)));
}

void EditorPresetsWrapper::savePreset(std::any value, std::size_t index) {
  PresetsWrapper::savePreset(std::move(value), index);
  m_editing.announce();
}

const KVPlug::Preset& EditorPresetsWrapper::newPreset(std::any value, std::optional<std::size_t> index) {
  const std::size_t at = index.value_or(presets().size());
  if (at > presets().size()) throw std::out_of_range("invalid vector subscript");
  run(
      "New preset", [value, at](PresetsWrapper& w) { w.PresetsWrapper::newPreset(value, at); },
      [at](PresetsWrapper& w) { w.PresetsWrapper::removePreset(at, std::nullopt); });
  return *preset(at);
}

void EditorPresetsWrapper::removePreset(std::size_t index, std::optional<std::any> value) {
  const KVLib::Ref<KVPlug::Preset> p = preset(index);
  // The saved state to bring back: the file's, read now so that a file we could not restore
  // stops the removal. A preset that never had a file has none and comes back unsaved.
  KVLib::Ref<KVPlug::Preset> saved;
  if (p->isModified()) {
    if (hasFile(*p)) {
      saved = KVLib::makeRef<KVPlug::Preset>(*p);
      saved->load();
    }
  } else {
    p->ensureLoaded();
    saved = p;
  }
  const std::any shown = p->value();
  const std::string name = saved ? saved->name() : p->name();
  const std::any file = saved ? saved->value() : shown;
  run(
      "Remove preset", [index, value](PresetsWrapper& w) { w.PresetsWrapper::removePreset(index, value); },
      [index, name, file, shown, hasSaved = bool(saved)](PresetsWrapper& w) {
        w.PresetsWrapper::newPreset(file, index);
        KVPlug::Preset& back = *w.preset(index);
        back.setName(std::string(name));
        if (hasSaved) w.presets().save(index);
        back.setValue(shown);
        w.listModel()->fireStructureChanged();
      });
}

void EditorPresetsWrapper::renamePreset(std::size_t index, const std::string& name) {
  const std::string old = preset(index)->name();
  run(
      "Rename preset", [index, name](PresetsWrapper& w) { w.PresetsWrapper::renamePreset(index, name); },
      [index, old](PresetsWrapper& w) { w.PresetsWrapper::renamePreset(index, old); });
}

} // namespace OM::Ui
