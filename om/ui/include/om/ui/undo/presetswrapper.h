// The editor's presets wrapper: creating, removing and renaming a preset become steps of the
// editor's undo history; saving over one is no step but tells every editor listener.
//
// Each step holds the wrapper's shared pointer, so an undo after the panel and its browser are
// gone still finds its store. Steps capture positions, names and payloads as they were and use
// the positions as captured. Editor thread only.
#pragma once

#include <kvplug/uix/presetswrapper.h>

#include <kvui/undo/queue.h>

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace OM::Ui {

// What the wrapper needs of the editor. The editor outlives every step in its undo queue.
class PresetEditing {
public:
  virtual ~PresetEditing() = default;
  // Does the step (redo) and records it as one undo step; a step whose do throws is not recorded.
  virtual void execute(std::unique_ptr<KVUi::Undo::Action> action) = 0;
  // Every listener refreshes (the editor's catch-all state).
  virtual void announce() = 0;
};

// Over an undo queue and a function that announces.
class QueuePresetEditing : public PresetEditing {
public:
  explicit QueuePresetEditing(KVUi::Undo::Queue& queue, std::function<void()> announce = {})
      : m_queue(queue), m_announce(std::move(announce)) {}
  void execute(std::unique_ptr<KVUi::Undo::Action> action) override;
  void announce() override {
    if (m_announce) m_announce();
  }

private:
  KVUi::Undo::Queue& m_queue;
  std::function<void()> m_announce;
};

class EditorPresetsWrapper : public KVPlug::Uix::PresetsWrapper,
                             public std::enable_shared_from_this<EditorPresetsWrapper> {
  struct Private {};

public:
  static std::shared_ptr<EditorPresetsWrapper> create(PresetEditing& editing, KVPlug::Presets& store) {
    return std::make_shared<EditorPresetsWrapper>(editing, store, Private{});
  }
  EditorPresetsWrapper(PresetEditing& editing, KVPlug::Presets& store, Private) : PresetsWrapper(store), m_editing(editing) {}

  // Saves as the base does, then announces; no undo step.
  void savePreset(std::any value, std::size_t index) override;
  // "Remove preset". Undo brings the file back with its saved content and the preset with the
  // payload it showed, modified when that differs; a preset that never had a file comes back
  // unsaved. A preset whose saved state cannot be read is not removed (the file's error).
  void removePreset(std::size_t index, std::optional<std::any> value) override;
  // "Rename preset": the shown name only, either way.
  void renamePreset(std::size_t index, const std::string& name) override;
  // "New preset", at `index` or the end; undo removes it again (with its file, if saved since).
  const KVPlug::Preset& newPreset(std::any value, std::optional<std::size_t> index) override;

  PresetEditing& editing() noexcept { return m_editing; }

private:
  void run(std::string name, std::function<void(PresetsWrapper&)> redo, std::function<void(PresetsWrapper&)> undo);
  PresetEditing& m_editing;
};

} // namespace OM::Ui
