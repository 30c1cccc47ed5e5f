// The model between one preset store and the editor: the store's presets as a list model for a
// drop-down, and the four edits of the store (create, save over, remove, rename), each ending with
// 'LISTSTRC' on the list model. The edits are virtual so that the editor can make them undoable
// and still call these versions to do the work.
//
// Positions run from 0 to the count - 1; a bad one throws std::out_of_range "invalid vector
// subscript" before anything changes. A new preset takes the first free name of "New Preset",
// "New Preset (1)", ...: free means no preset of the store shows it and no file of the folder
// (stray or another preset's) has its file name, so that saving it never takes another name.
// Editor thread only; list listeners run inside each operation.
#pragma once

#include <kvplug/presets/presets.h>

#include <kvui/models/listmodel.h>

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace KVPlug {

// The text of a list row holding a preset: its name, "<null>" for none.
std::ostream& operator<<(std::ostream& out, const KVLib::Ref<Preset>& preset);

namespace Uix {

class PresetsWrapper {
public:
  explicit PresetsWrapper(Presets& store);
  PresetsWrapper(const PresetsWrapper&) = delete;
  PresetsWrapper& operator=(const PresetsWrapper&) = delete;
  virtual ~PresetsWrapper();

  // The payload replaces the preset's and its file is written (under its current name).
  virtual void savePreset(std::any value, std::size_t index);
  // The preset leaves the list and its file is deleted when there is one; `value` serves
  // overriding classes. A failing delete passes on with the list already changed.
  virtual void removePreset(std::size_t index, std::optional<std::any> value);
  // Only the shown name; the file follows at the next save.
  virtual void renamePreset(std::size_t index, const std::string& name);
  // In memory only, at `index` (0 to the count) or at the end; modified while the value is not
  // empty.
  virtual const Preset& newPreset(std::any value, std::optional<std::size_t> index);

  Presets& presets() noexcept { return m_store; }
  KVLib::Ref<Preset>& preset(std::size_t index);
  // Rows are KVUi::Values of KVLib::Ref<Preset>; every row is editable, and storing a value into
  // one sets the preset's name to the value's text, writing nothing.
  const std::shared_ptr<KVUi::ListModel>& listModel() const noexcept { return m_model; }

  // The name newPreset would give now.
  std::string freeName() const;

private:
  Presets& m_store;
  std::shared_ptr<KVUi::ListModel> m_model;
};

} // namespace Uix
} // namespace KVPlug
