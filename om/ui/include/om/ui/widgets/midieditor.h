// The text field of a MIDI key or velocity: keys show as note names in the user's octave
// numbering (or as numbers), and while the field is being edited a key played on the MIDI input
// enters its key, or its velocity, as one edit gesture. When a played note counts is the setting
// "midiEditMode": never, while the field is in text editing or MIDI select is on, or whenever it
// has the focus. UI thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <kvplug/midi/note.h>
#include <kvui/widgets/textslider.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Ui {

class MidiEditor : public KVUi::TextSlider {
public:
  // What a played note enters.
  enum class Field { Key, Velocity };

  MidiEditor(const Editor& editor, std::shared_ptr<KVUi::NumberModel> model, std::uint64_t textWidth,
             std::uint32_t flags, Field field = Field::Key);
  ~MidiEditor() override;

  Field field() const noexcept { return m_field; }
  bool listening() const noexcept { return m_listener.attached(); }

  // Typed note names read in the user's octave numbering; shown texts follow both settings.
  void commitText(const std::string& text) override;
  std::string displayText() override;
  void paintComponent(KVUi::Graphics& g) override;
  void focusGained() override;
  void focusLost() override;
  void notify(const KVUi::Event::Object<KVUi::Component>& event) override;

private:
  bool wantsNotes() const;
  void listen();
  void noteArrived(Midi::Note note);

  Editor m_editor;
  Field m_field;
  std::int32_t m_paintedOffset = 0;
  KVLib::NotificationBinder::Handle m_listener;
  KVUi::Event::Registration m_gestures;
};

} // namespace OM::Ui
