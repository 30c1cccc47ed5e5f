#include <om/ui/core/settingspage.h>

#include <om/ui/core/states.h>
#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

namespace OM::Ui {

template <class P, class S> void SettingsPage::add(std::string_view label, Kind kind, S& setting) {
  m_rows.push_back({label, kind, std::make_shared<SettingModel<P, S>>(m_editor, setting)});
}

SettingsPage::SettingsPage(const Editor& editor) : m_editor(editor) {
  using namespace SettingParams;
  using K = Kind;
  Settings& s = editor.settings();
  Bank& bank = pluginOf(editor).editedBank();
  m_rows.reserve(57);
  add<Switch>("Enable legacy VST3 id plugin (requires host restart/rescan)", K::Switch, s.enableLegacyVST3IDPlugin);
  add<Switch>("Save all waves in FXB", K::Switch, s.saveAllWavesInFXB);
  add<Switch>("Save waves in Project", K::Switch, s.saveWavesInProject);
  add<Switch>("Show load / store progress window", K::Switch, s.useLoadStoreProgress);
  add<Switch>("Preview waves in file dialogs", K::Switch, s.previewWaves);
  add<Switch>("Auto play waves in file dialog", K::Switch, s.autoplayWaves);
  add<Switch>("Preview programs in file dialogs", K::Switch, s.previewPrograms);
  add<Switch>("Auto play waves in file browser", K::Switch, s.autoplayWavesInBrowser);
  add<Switch>("Copy content on bank save", K::Switch, s.bankSaveCopyContent);
  add<Switch>("Copy content on performance save", K::Switch, s.performanceSaveCopyContent);
  add<Switch>("Copy content on program save", K::Switch, s.programSaveCopyContent);
  add<Switch>("Copy content on matrix save", K::Switch, s.matrixSaveCopyContent);
  add<Switch>("Use places when saving files", K::Switch, s.usePlaces);
  add<SampleFolder>("Sample folder naming", K::Enumeration, s.sampleFolder);
  add<Switch>("Use program tag for LMS bulk export", K::Switch, s.useTagForLMSBulkExport);
  add<LoadOutputs>("Load output configuration from bank", K::Enumeration, s.loadOutputs);
  add<Switch>("Auto create sound items on new / clear", K::Switch, s.autoCreateSoundItems);
  add<Byte>("Keyboard range for mapping non - pitched sounds", K::Number, s.fixedKeyRange);
  add<Switch>("Force fixed keyboard mapping(bypass wave pitch)", K::Switch, s.forceFixedKeyMapping);
  add<Switch>("Enable key range / velocity partitioning when doing velocity layer mapping", K::Switch,
              s.enableLayerPartitions);
  add<Key>("Default sampler automapping low key", K::Key, s.autoMapLowKey);
  add<Key>("Default sampler automapping high key", K::Key, s.autoMapHighKey);
  add<SampleFormat>("New samples format", K::Enumeration, s.sampleFormat);
  add<Switch>("Force sample type on saving dependent waves", K::Switch, s.forceSampleFormatOnSave);
  add<OctaveOffset>("MIDI note display octave offset", K::Number, s.octaveOffset);
  add<Switch>("MIDI notes display as numbers", K::Switch, s.midiKeysAsNumbers);
  add("MIDI velocity response curve", K::Curve);
  add<Switch>("Enable MTS-ESP micro tuning support (requires active master plug-in)", K::Switch, s.enableMtsEsp);
  add<ProgramChange>("MIDI program change mode", K::Enumeration, bank.programChangeMode);
  add<Switch>("Use bank select", K::Switch, bank.useBankSelect);
  add<Switch>("Show program / performance numbers", K::Switch, s.showProgramNumbers);
  add<Switch>("Report MIDI note names to host", K::Switch, s.useMIDINoteNames);
  add<Switch>("Enable 14-bit MIDI CC LSB support (0-31)", K::Switch, s.useMIDICCLSB);
  add<LoadExisting>("Load existing performances", K::Enumeration, s.loadExistingPerformances);
  add<LoadExisting>("Load existing programs", K::Enumeration, s.loadExistingPrograms);
  add<LoadExisting>("Load existing wave matrices", K::Enumeration, s.loadExistingWaveMatrices);
  add<LoadExisting>("Load existing waves", K::Enumeration, s.loadExistingWaves);
  add<Switch>("Ignore loop repeat count in wave file (useful for broken files)", K::Switch, s.ignoreWavefileLoopRepeats);
  add<LoadExisting>("Replace wave when dragging into sample list", K::Enumeration, s.dragReplaceWaveToSampleList);
  add<Switch>("Trim waves at loop end on multi sample export", K::Switch, s.trimAtLoopOnMultiSampleExport);
  add<PeaksInFolder>("Place wave peak files in alternate cache path", K::Enumeration, s.peaksInFolder);
  m_rows.push_back({"Alternate wave peak cache path", K::Text, std::make_shared<SettingTextModel>(editor, s.peaksFolder)});
  add<UiSize>("UI size", K::Enumeration, s.uiSize);
  add("UI skin", K::Skin);
  add<Switch>("Cache plug-in UI when closed (uses more memory)", K::Switch, s.cacheUi);
  add<Switch>("Check for updates on startup", K::Switch, s.checkForUpdates);
  add<Switch>("Enable tooltips", K::Switch, s.enableTooltips);
  add<Switch>("Use alternative group/slot palette", K::Switch, s.useAlternateGroupPalette);
  m_rows.push_back({"Alternate group/slot palette", K::Text, std::make_shared<SettingTextModel>(editor, s.groupPalette.file)});
  add<Knob>("Knob mode", K::Enumeration, s.knobMode);
  add<UndoQueueSize>("Max undo queue size", K::Number, s.undoQueueSize);
  add<MidiEdit>("MIDI edit of key / velocity fields", K::Enumeration, s.midiEditMode);
  add<Quality>("Default quality mode", K::Enumeration, s.quality);
  add<Quality>("Offline rendering quality", K::Enumeration, s.renderQuality);
  add("DFD buffer size", K::DfdBuffer);
  add("Number of processing threads", K::Threads);
  add<VoiceCount>("Max voices", K::Enumeration, s.numVoices);

  // The settings follow the bank's live values, whoever moved them.
  m_listeners.push_back(row(programChangeRow).model->addChangeListener([&s, &bank](const KVUi::ValueModelEvent&) {
    s.programChangeMode = bank.programChangeMode;
  }));
  m_listeners.push_back(row(bankSelectRow).model->addChangeListener([&s, &bank](const KVUi::ValueModelEvent&) {
    s.useBankSelect = bank.useBankSelect;
  }));
  m_listeners.push_back(row(octaveOffsetRow).model->addChangeListener([this](const KVUi::ValueModelEvent&) {
    if (!repaintRow) return;
    repaintRow(lowKeyRow);
    repaintRow(highKeyRow);
  }));
}

void SettingsPage::choosePalette(const std::string& file) {
  Editor::Edit edit(m_editor, State::Settings);
  try {
    m_editor.settings().groupPalette = readPalette(file);
  } catch (...) {
    pluginOf(m_editor).reportException();
  }
}

} // namespace OM::Ui
