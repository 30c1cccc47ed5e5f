#include <om/ui/widgets/midieditor.h>

#include <om/ui/core/midiselect.h>

#include <om/settings/settings.h>

#include <kvplug/midi/keytext.h>

namespace OM::Ui {

using Mode = Settings::MIDIEditMode;

MidiEditor::MidiEditor(const Editor& editor, std::shared_ptr<KVUi::NumberModel> model, std::uint64_t textWidth,
                       std::uint32_t flags, Field field)
    : KVUi::TextSlider(std::move(model), textWidth, KVUi::StyleFlags(flags | KVUi::TextSlider::AlternateDrag)),
      m_editor(editor), m_field(field), m_paintedOffset(editor.settings().octaveOffset) {
  // A gesture begun on the field (a key, a drag, the wheel) also opens it to played notes.
  m_gestures = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>::addListener(KVUi::Tags::editBegin, [this](const KVUi::Event::Object<KVUi::Component>&) {
    if (wantsNotes()) listen();
  });
  setText(displayText());
}

MidiEditor::~MidiEditor() {
  m_listener = {};
  m_gestures = {};
}

std::string MidiEditor::displayText() {
  const Settings& s = m_editor.settings();
  KVPlug::KeyDisplayScope scope(std::int8_t(s.octaveOffset), s.midiKeysAsNumbers);
  return KVUi::TextSlider::displayText();
}

void MidiEditor::commitText(const std::string& text) {
  KVPlug::KeyDisplayScope scope(std::int8_t(m_editor.settings().octaveOffset));
  KVUi::TextSlider::commitText(text);
}

void MidiEditor::paintComponent(KVUi::Graphics& g) {
  const std::int32_t offset = m_editor.settings().octaveOffset;
  if (offset != m_paintedOffset) {
    // The value stays; only its text follows the new numbering.
    m_paintedOffset = offset;
    if (!textEditing()) setText(displayText());
  }
  KVUi::TextSlider::paintComponent(g);
}

bool MidiEditor::wantsNotes() const {
  switch (m_editor.settings().midiEditMode) {
  case Mode::Always: return true;
  case Mode::OnActiveOrMidiSelect: return textEditing() || m_editor.midiSelect().enabled();
  default: return false;
  }
}

void MidiEditor::listen() {
  // Registering again from inside a note's own delivery would drop the running listener.
  if (m_listener.attached()) return;
  m_listener = m_editor.midiSelect().addNoteListener([this](Midi::Channel, Midi::Note n) { noteArrived(n); });
}

void MidiEditor::focusGained() {
  KVUi::TextSlider::focusGained();
  if (wantsNotes()) listen();
}

void MidiEditor::focusLost() {
  KVUi::TextSlider::focusLost();
  m_listener = {};
}

void MidiEditor::notify(const KVUi::Event::Object<KVUi::Component>& event) {
  KVUi::AbstractTextEdit::notify(event);
  if (event.source != this) return;
  if (event.tag == KVUi::Tags::editBegin) {
    if (wantsNotes()) listen();
  } else if (event.tag == KVUi::Tags::editDone && hasFocus()) {
    switch (m_editor.settings().midiEditMode) {
    case Mode::OnActiveOrMidiSelect:
      if (!textEditing() && !m_editor.midiSelect().enabled()) m_listener = {};
      break;
    case Mode::Always: m_listener = {}; break;
    default: break;
    }
  }
}

void MidiEditor::noteArrived(Midi::Note note) {
  if (!m_model) return;
  EditScope scope(*this);
  m_model->setNumber(m_field == Field::Velocity ? note.velocity : note.key);
}

} // namespace OM::Ui
