/*
 * Presents the preset store to browsers as a list model and carries out their edits on it. Rows
 * are read straight from the store through the wrapper, so nothing is cached here. Each edit made
 * through the wrapper changes the store and then fires a structure change on the shared model,
 * which tells its listeners to read the rows again. Edits made to the store by other routes do not
 * fire from here.
 */
#include <kvplug/uix/presetswrapper.h>

#include <kvlib/text/numbered.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace KVPlug {

std::ostream& operator<<(std::ostream& out, const KVLib::Ref<Preset>& preset) {
  return out << (preset ? preset->name() : std::string("<null>"));
}

namespace Uix {

namespace {

// A plain pointer back: the wrapper owns the model and outlives it for every use but a browser's
// copy of the shared pointer, which stops at the wrapper's end as the wrapper's users do.
class PresetListModel final : public KVUi::ListModel {
public:
  explicit PresetListModel(PresetsWrapper& wrapper) : m_wrapper(&wrapper) {}

  KVUi::Value valueAt(std::uint64_t index) const override {
    const std::size_t i = checked(index);
    return KVUi::Value(m_wrapper->preset(i));
  }
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  // Zero after detach(). As checked() and isEditable() both test against this size, they then
  // refuse every index and the null wrapper is never dereferenced.
  std::uint64_t size() const override { return m_wrapper ? m_wrapper->presets().size() : 0; }
  bool isEditable(std::uint64_t index) const override { return index < size(); }
  void store(const KVUi::Value& v, std::uint64_t index) override {
    if (isEditable(index)) m_wrapper->preset(std::size_t(index))->setName(v.toString());
  }
  void detach() noexcept { m_wrapper = nullptr; }

private:
  std::size_t checked(std::uint64_t index) const {
    if (index >= size()) throw std::out_of_range("invalid vector subscript");
    return std::size_t(index);
  }
  PresetsWrapper* m_wrapper;
};

} // namespace

PresetsWrapper::PresetsWrapper(Presets& store)
    : m_store(store), m_model(std::make_shared<PresetListModel>(*this)) {}

PresetsWrapper::~PresetsWrapper() {
  // A browser may still hold the model: it then shows no rows rather than a freed store.
  static_cast<PresetListModel&>(*m_model).detach();
}

// The reference points at the slot inside the store's list, so it must not be kept across an
// insert or an erase.
KVLib::Ref<Preset>& PresetsWrapper::preset(std::size_t index) {
  if (index >= m_store.size()) throw std::out_of_range("invalid vector subscript");
  return m_store.items()[index];
}

// Starts from the base name and takes the next numbered one until nothing holds it. A name is
// taken when a preset shows it, when its file exists on disk, or when a preset in the list already
// has that file's URL, even if nothing has been written there yet. Without a folder only the shown
// names count.
std::string PresetsWrapper::freeName() const {
  const std::string base = "New Preset";
  const KVLib::FS::Filename folder = m_store.path();
  std::unordered_set<std::string> shown, held;
  for (const auto& p : m_store.items()) {
    shown.insert(p->name());
    held.insert(p->url().text());
  }
  auto taken = [&](const std::string& name) {
    if (shown.count(name)) return true;
    if (folder.str().empty()) return false;
    const KVLib::FS::Filename file = KVLib::FS::Filename::join(folder.str(), presetFileName(name) + m_store.extension());
    return file.exists() || held.count(KVLib::URL::fromPath(file).text()) > 0;
  };
  std::string name = base;
  while (taken(name)) name = KVLib::nextNumberedName(base, name);
  return name;
}

const Preset& PresetsWrapper::newPreset(std::any value, std::optional<std::size_t> index) {
  const std::size_t at = index.value_or(m_store.size());
  // An index equal to the size appends; a larger one throws before the store is touched.
  if (at > m_store.size()) throw std::out_of_range("invalid vector subscript");
  const std::string name = freeName();
  const KVLib::FS::Filename file = KVLib::FS::Filename::join(m_store.path().str(), presetFileName(name) + m_store.extension());
  KVLib::Ref<Preset> p = m_store.insertPreset(at, file, std::move(value), name);
  m_model->fireStructureChanged();
  return *p;
}

void PresetsWrapper::savePreset(std::any value, std::size_t index) {
  KVLib::Ref<Preset>& p = preset(index);
  p->setValue(value);
  m_store.save(index);
  m_model->fireStructureChanged();
}

void PresetsWrapper::removePreset(std::size_t index, std::optional<std::any>) {
  // A copy of the reference, not a reference to the slot: it keeps the preset alive after the
  // erase. The file goes last, when the list and its listeners are already up to date.
  KVLib::Ref<Preset> p = preset(index);
  m_store.items().erase(m_store.items().begin() + std::ptrdiff_t(index));
  m_model->fireStructureChanged();
  p->removeFile();
}

void PresetsWrapper::renamePreset(std::size_t index, const std::string& name) {
  preset(index)->setName(std::string(name));
  m_model->fireStructureChanged();
}

} // namespace Uix
} // namespace KVPlug
