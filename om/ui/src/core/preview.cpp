#include <om/ui/core/preview.h>

#include <om/ui/core/backgroundloader.h>
#include <om/ui/core/dialogs.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/midiselect.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/loader/loader.h>
#include <om/plugin/ombrix.h>

#include <algorithm>
#include <functional>

namespace OM::Ui {

namespace {

State stateOfMode(int mode) {
  switch (mode) {
  case 1:
    return State::ProgramSlot;
  case 2:
    return State::RegionMapping;
  case 3:
    return State::CellMapping;
  default:
    return State::All;
  }
}

template <class T> void removeAll(std::vector<KVLib::Ref<T>>& list, const T* item) {
  std::erase_if(list, [item](const KVLib::Ref<T>& r) { return r.get() == item; });
}

template <class T> bool listed(const std::vector<KVLib::Ref<T>>& list, const T* item) {
  return std::any_of(list.begin(), list.end(), [item](const KVLib::Ref<T>& r) { return r.get() == item; });
}

// While a preview is installed or taken back, the selection changes it makes are its own.
struct Busy {
  explicit Busy(bool& flag) noexcept : flag(flag), old(flag) { flag = true; }
  ~Busy() { flag = old; }
  bool& flag;
  bool old;
};

// Answers the loader from the bank of a preview that is being loaded for good.
class PreviewBankFilter final : public LoadFilter {
public:
  LoadResult lookup(Bank::Item kind, const KVLib::URL& url) override { return bank.find(kind, url); }
  Bank bank;
};

} // namespace

class Preview::Impl : public Preview::Events {
public:
  Impl(Preview& owner, Editor& editor, Editor::Impl& shared, const bool& autoPlay)
      : m_owner(owner), m_editor(editor), m_shared(shared), m_autoPlay(autoPlay) {
    m_editorListener = shared.addListener([this](const Editor::Event& e) { onEditorEvent(e); });
    m_slotEditorListener =
        KVLib::NotificationBinder::Handle(shared.slotEditorNotifications().bind([this](SlotEditor* se) { slot(se); }));
  }

  void announce(std::uint64_t tag) {
    if (m_mode != 0) m_editor.notify(stateOfMode(m_mode), EditorTags::editChange);
    Preview::Event e;
    e.source = &m_owner;
    e.tag = tag;
    fire(e);
  }

  void stop() {
    std::function<void()> undo = std::exchange(m_undo, nullptr);
    if (undo) undo();
    announce(Preview::ended);
  }

  void setMode(int mode) {
    const int old = std::exchange(m_mode, mode);
    if (mode == old) return;
    if (old != 0) m_editor.notify(stateOfMode(old), EditorTags::editChange);
    SlotEditor* se = m_shared.slotEditor();
    switch (mode) {
    case 0:
      stop();
      break;
    case 1:
      slot(se);
      break;
    case 2:
      if (se) region(*se);
      break;
    case 3:
      if (se) cell(*se);
      break;
    default:
      break;
    }
  }

  void slot(SlotEditor* se) {
    if (m_busy) return;
    dropTargetListener();
    if (se && std::holds_alternative<ProgramSlot*>(m_target) && std::get<ProgramSlot*>(m_target) == &se->slot()) return;
    stop();
    if (!se) {
      m_target = std::monostate{};
      m_targetEditor = nullptr;
      return;
    }
    m_targetEditor = se;
    m_target = &se->slot();
    m_boundRegions = &se->regions();
    m_targetListener = KVLib::NotificationBinder::Handle(se->regions().listeners().bind([this, se](auto&) { region(*se); }));
    announce(Preview::targetMoved);
  }

  void region(SlotEditor& se) {
    if (m_busy) return;
    SlotEditor::Regions& regions = se.regions();
    // Bound once per selection: a listener added during a delivery would be called in it again.
    if (m_boundRegions != &regions) {
      dropTargetListener();
      m_boundRegions = &regions;
      m_targetListener = KVLib::NotificationBinder::Handle(regions.listeners().bind([this, &se](auto&) { region(se); }));
    }
    if (regions.empty()) return;
    Mapping* candidate = regions.leadItem();
    if (std::holds_alternative<Mapping*>(m_target) && std::get<Mapping*>(m_target) == candidate) return;
    stop();
    m_targetEditor = &se;
    m_target = candidate;
    m_targetIsCell = false;
    announce(Preview::targetMoved);
  }

  void cell(SlotEditor& se) {
    if (m_busy) return;
    CellSelection& cells = se.cells();
    if (m_boundCells != &cells) {
      dropTargetListener();
      m_boundCells = &cells;
      m_targetListener = KVLib::NotificationBinder::Handle(cells.listeners().bind([this, &se](auto&) { cell(se); }));
    }
    if (cells.empty()) return;
    Mapping* candidate = &cells.leadCellMapping();
    if (std::holds_alternative<Mapping*>(m_target) && std::get<Mapping*>(m_target) == candidate) return;
    stop();
    m_targetEditor = &se;
    m_target = candidate;
    m_targetIsCell = true;
    announce(Preview::targetMoved);
  }

  void dropTargetListener() {
    m_targetListener.reset();
    m_boundRegions = nullptr;
    m_boundCells = nullptr;
  }

  void onEditorEvent(const Editor::Event& e) {
    if (e.tag != EditorTags::editBegin || e.state == State::All) return;
    stop();
    if ((e.state == State::RegionList && m_mode == 2) || (e.state == State::WaveMatrix && m_mode == 3) ||
        ((e.state == State::SlotList || e.state == State::ProgramList) && m_mode == 1))
      setMode(0);
  }

  bool select(const std::optional<KVLib::URL>& url) {
    if (url && m_url && *url == *m_url) return true;
    m_url.reset();
    m_item = {};
    std::optional<Bank::Item> kind;
    if (url) kind = Loader::detectKind(*url);
    if (url && kind) {
      m_url = url;
      const bool slotTarget = std::holds_alternative<ProgramSlot*>(m_target);
      const bool mappingTarget = std::holds_alternative<Mapping*>(m_target);
      switch (*kind) {
      case Bank::Item::Program:
        if (m_enabled && slotTarget) return load(false, 0), true;
        break;
      case Bank::Item::WaveMatrix:
        if (m_enabled && mappingTarget && m_mode == 2) return load(false, 0), true;
        break;
      case Bank::Item::Wave:
        if (m_autoPlay) return load(true, 0), true;
        if (m_enabled && mappingTarget) return load(false, 0), true;
        break;
      default:
        m_url.reset();
        break;
      }
    }
    stopPlaying();
    stop();
    return false;
  }

  void load(bool autoPlay, std::uint32_t start) {
    const KVLib::URL url = *m_url;
    m_loadListener = m_editor.backgroundLoader().addListener(
        [this, url, autoPlay, start](const LoadResult& item, const KVLib::URL& delivered) {
          deliver(item, delivered, url, autoPlay, start);
        },
        {Bank::Item::Wave, Bank::Item::Program, Bank::Item::WaveMatrix});
    m_editor.backgroundLoader().process(url);
  }

  void deliver(const LoadResult& item, const KVLib::URL& delivered, const KVLib::URL& asked, bool autoPlay,
               std::uint32_t start) {
    if (delivered != asked) return;
    if (m_url && *m_url == delivered) {
      m_item = item;
      if (itemStep()) announce(Preview::installed);
      if (autoPlay && std::holds_alternative<KVLib::Ref<Wave>>(m_item)) play(start);
    }
    m_loadListener.reset();
  }

  bool itemStep() {
    if (auto* program = std::get_if<KVLib::Ref<Program>>(&m_item)) return programStep(*program);
    if (std::holds_alternative<KVLib::Ref<WaveMatrix>>(m_item) || std::holds_alternative<KVLib::Ref<Wave>>(m_item)) {
      if (m_enabled && std::holds_alternative<Mapping*>(m_target)) {
        mapped();
        return true;
      }
    }
    return false;
  }

  bool programStep(const KVLib::Ref<Program>& program) {
    if (!m_enabled || !std::holds_alternative<ProgramSlot*>(m_target) || !m_targetEditor) return false;
    stop();
    dropTargetListener();
    Busy busy(m_busy);
    SlotEditor* se = m_targetEditor;
    const std::size_t noted = se->programs().lead();
    Bank& bank = pluginOf(m_editor).editedBank();
    bool appended = false;
    if (program.get() != Program::none() && !listed(bank.programs, program.get())) {
      ProductLock lock(m_editor.root());
      bank.programs.push_back(program);
      appended = true;
    }
    // Its own program: the slot then plays it (the slot editor's program choice).
    se->programs().setListAndSelect(&bank.programs, program.get(), m_shared.bankGeneration());
    m_undo = [this, se, noted, program, appended] {
      Busy busy(m_busy);
      se->programs().selectAndNotify(noted, true);
      Ombrix& plugin = pluginOf(m_editor);
      {
        ProductLock lock(m_editor.root());
        if (appended) removeAll(plugin.editedBank().programs, program.get());
        plugin.killVoices(program.get());
      }
      se->programs().setListAndNotify(&plugin.bank().programs, m_shared.bankGeneration());
      m_editor.midiSelect().reset();
    };
    return true;
  }

  void mapped() {
    stop();
    Busy busy(m_busy);
    SlotEditor* se = m_targetEditor ? m_targetEditor : m_shared.slotEditor();
    Mapping* target = std::get<Mapping*>(m_target);
    if (!se || !target) return;
    Ombrix& plugin = pluginOf(m_editor);
    Bank& bank = plugin.editedBank();
    const std::uint64_t generation = m_shared.bankGeneration();
    Mapping::Source source;
    std::size_t noted;
    bool appended = false;
    if (auto* matrix = std::get_if<KVLib::Ref<WaveMatrix>>(&m_item)) {
      if (matrix->get() != WaveMatrix::none() && !listed(bank.waveMatrices, matrix->get())) {
        ProductLock lock(m_editor.root());
        bank.waveMatrices.push_back(*matrix);
        appended = true;
      }
      noted = se->matrices().lead();
      se->matrices().setListAndSelect(&bank.waveMatrices, matrix->get(), generation);
      source = Mapping::Source(std::in_place_index<1>, *matrix);
    } else {
      const KVLib::Ref<Wave>& wave = std::get<KVLib::Ref<Wave>>(m_item);
      if (!listed(bank.waves, wave.get())) {
        ProductLock lock(m_editor.root());
        bank.addWave(wave);
        appended = listed(bank.waves, wave.get());
      }
      noted = se->waves().lead();
      se->waves().setListAndNotify(&bank.waves, generation);
      se->waves().selectItem(wave.get(), true);
      source = Mapping::Source(std::in_place_index<0>, wave);
    }
    auto saved = std::make_shared<Mapping>(*target);
    Mapping changed(*target);
    changed.setSource(source);
    {
      ProductLock lock(m_editor.root());
      *target = std::move(changed);
    }
    const bool isMatrix = source.index() == 1;
    LoadResult item = m_item;
    m_undo = [this, se, target, saved, noted, isMatrix, item, appended] {
      Busy busy(m_busy);
      Ombrix& plugin = pluginOf(m_editor);
      Bank& bank = plugin.editedBank();
      {
        ProductLock lock(m_editor.root());
        *target = *saved;
        if (isMatrix) {
          const WaveMatrix* m = std::get<KVLib::Ref<WaveMatrix>>(item).get();
          if (appended) removeAll(bank.waveMatrices, m);
          plugin.killVoices(m);
        } else {
          const Wave* w = std::get<KVLib::Ref<Wave>>(item).get();
          if (appended) removeAll(bank.waves, w);
          plugin.killVoices(w);
        }
      }
      if (isMatrix) {
        se->matrices().setListAndNotify(&bank.waveMatrices, m_shared.bankGeneration());
        se->matrices().selectAndNotify(noted, true);
      } else {
        se->waves().setListAndNotify(&bank.waves, m_shared.bankGeneration());
        se->waves().selectAndNotify(noted, true);
      }
    };
  }

  void play(std::uint32_t start) {
    stopPlaying();
    if (auto* wave = std::get_if<KVLib::Ref<Wave>>(&m_item)) {
      m_playing = true;
      const std::uint64_t serial = ++m_playSerial;
      const KVPlug::Wave::Range own = (*wave)->info().range();
      try {
        pluginOf(m_editor).preview(
            *wave,
            [this, serial] {
              if (serial == m_playSerial) stopPlaying();
            },
            KVPlug::Wave::Range(std::max(start, own.start), own.end));
      } catch (...) {
        stopPlaying();
      }
      m_pollSource.poll();
    } else if (m_url && Loader::detectKind(*m_url) == Bank::Item::Wave) {
      load(true, start);
    }
  }

  void stopPlaying() {
    if (!m_playing) return;
    m_playing = false;
    ++m_playSerial;
    pluginOf(m_editor).stopPreview();
    m_pollSource.poll();
  }

  void loadForGood(const KVLib::URL& url) {
    const Preview::Target target = m_target;
    SlotEditor* targetEditor = m_targetEditor;
    const bool cellTarget = m_targetIsCell;
    const LoadResult item = m_item;
    PreviewBankFilter filter;
    std::vector<KVLib::URL> urls;
    const KVPlug::SoundItem* installed = itemOf(item);
    if (m_undo && installed && installed->url() == url) {
      stop();
      filter.bank.addItem(item);
      LoadFilterDialog dialog(m_editor);
      auto walk = [&](auto& list, Bank::Item kind, auto remove) {
        const auto copy = list;
        for (const auto& entry : copy) {
          if (dialog.lookup(kind, entry->url()).index() != 0) remove(entry);
          else urls.push_back(entry->url());
        }
      };
      walk(filter.bank.waves, Bank::Item::Wave, [&](const auto& w) { filter.bank.removeWave(w); });
      walk(filter.bank.waveMatrices, Bank::Item::WaveMatrix, [&](const auto& m) { filter.bank.removeWaveMatrix(m); });
      walk(filter.bank.programs, Bank::Item::Program, [&](const auto& p) { filter.bank.removeProgram(p); });
    } else {
      urls.push_back(url);
    }
    if (urls.empty()) return;
    // Into a bank without performances the load itself makes one with a slot playing what came.
    const bool madeSlot = m_editor.bank().performances.empty();
    loadFiles(m_editor, urls, Loader::KindFilter{}, &filter, [&](const Bank& loaded) {
      install(loaded, target, targetEditor, cellTarget, madeSlot);
    });
  }

  void install(const Bank& loaded, const Preview::Target& target, SlotEditor* targetEditor, bool cellTarget, bool madeSlot) {
    if (!loaded.performances.empty()) {
      auto& selection = m_shared.performanceSelection();
      selection.setListAndNotify(&m_editor.bank().performances, m_shared.bankGeneration());
      selection.selectItem(loaded.performances.front().get(), true);
      return;
    }
    if (!loaded.programs.empty()) {
      if (SlotEditor* se = m_shared.slotEditor()) {
        Editor::Edit edit(*se, State::ProgramSlot);
        se->programs().setListAndSelect(&m_editor.bank().programs, loaded.programs.front().get(),
                                        m_shared.bankGeneration());
      } else {
        if (&m_editor.activePerformance() == Performance::none()) newPerformance(m_editor);
        const auto& slots = m_editor.activePerformance().slots;
        const KVLib::Ref<Program>& program = loaded.programs.front();
        if (!madeSlot || !std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s->program == program; }))
          newSlot(m_editor, program);
      }
      return;
    }
    auto* mapping = std::get_if<Mapping*>(&target);
    if (!mapping || !*mapping || (loaded.waveMatrices.empty() && loaded.waves.empty())) return;
    Editor& editor = targetEditor ? static_cast<Editor&>(*targetEditor) : m_editor;
    // The edit of what the target is, whatever mode found it: a region (mode 1 follows the
    // slot's regions too) or a matrix cell; another state's undo would not give it back.
    Editor::Edit edit(editor, cellTarget ? State::CellMapping : State::RegionMapping);
    Mapping changed(**mapping);
    if (!loaded.waveMatrices.empty()) changed.setMatrix(loaded.waveMatrices.front());
    else changed.setWave(loaded.waves.front());
    ProductLock lock(m_editor.root());
    **mapping = std::move(changed);
  }

  static const KVPlug::SoundItem* itemOf(const LoadResult& r) {
    return std::visit(
        [](const auto& v) -> const KVPlug::SoundItem* {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return nullptr;
          else return v.get();
        },
        r);
  }

  Preview& m_owner;
  Editor& m_editor;
  Editor::Impl& m_shared;
  KVPlug::BasicPollSource m_pollSource;
  KVLib::NotificationBinder::Handle m_editorListener, m_slotEditorListener, m_loadListener, m_targetListener;
  const void* m_boundRegions = nullptr;
  const void* m_boundCells = nullptr;
  std::function<void()> m_undo;
  SlotEditor* m_targetEditor = nullptr;
  bool m_enabled = false;
  Preview::Target m_target;
  // The mapping target is a matrix cell, not a region.
  bool m_targetIsCell = false;
  int m_mode = 0;
  std::optional<KVLib::URL> m_url;
  LoadResult m_item;
  const bool& m_autoPlay;
  bool m_playing = false;
  std::uint64_t m_playSerial = 0;
  bool m_busy = false;
};

Preview::Preview(Editor& editor, Editor::Impl& shared, const bool& autoPlay)
    : m_impl(std::make_unique<Impl>(*this, editor, shared, autoPlay)) {}

Preview::~Preview() = default;

void Preview::setEnabled(bool enabled) {
  if (std::exchange(m_impl->m_enabled, enabled) != enabled) m_impl->stop();
}
bool Preview::enabled() const noexcept { return m_impl->m_enabled; }
void Preview::setMode(int mode) { m_impl->setMode(mode); }
int Preview::mode() const noexcept { return m_impl->m_enabled ? m_impl->m_mode : 0; }
bool Preview::select(const std::optional<KVLib::URL>& url) { return m_impl->select(url); }
bool Preview::select(const KVLib::VFS::ItemRef& item) {
  return m_impl->select(item ? std::optional<KVLib::URL>(item->url()) : std::nullopt);
}
void Preview::load(const KVLib::URL& url) { m_impl->loadForGood(url); }
void Preview::play(std::uint32_t start) { m_impl->play(start); }
bool Preview::isPlaying() const noexcept { return m_impl->m_playing; }
void Preview::stopPlaying() { m_impl->stopPlaying(); }
float& Preview::volume() { return pluginOf(m_impl->m_editor).previewVolume(); }
bool Preview::previewing() const noexcept { return bool(m_impl->m_undo); }
void Preview::stop() { m_impl->stop(); }
Preview::Target Preview::target() const noexcept { return m_impl->m_target; }
SlotEditor* Preview::targetEditor() const noexcept { return m_impl->m_targetEditor; }
const std::optional<KVLib::URL>& Preview::url() const noexcept { return m_impl->m_url; }
const LoadResult& Preview::item() const noexcept { return m_impl->m_item; }
Preview::Events& Preview::source() noexcept { return *m_impl; }
KVPlug::BasicPollSource& Preview::pollSource() noexcept { return m_impl->m_pollSource; }

} // namespace OM::Ui
