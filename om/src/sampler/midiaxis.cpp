/*
 * Converts MIDI axis values to and from text and lets a UI model read and store them. Text goes
 * through the stream operators, which toString() and parseMidiAxis() wrap; the model's store()
 * also accepts a ready-made value.
 */
#include <om/sampler/midiaxis.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/controllers.h>

#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace OM {

std::ostream& operator<<(std::ostream& out, const MidiAxisValue& axis) {
  switch (axis.type) {
    case MidiAxisValue::Type::Key: return out << "Key";
    case MidiAxisValue::Type::Vel: return out << "Vel";
    case MidiAxisValue::Type::CC: return out << Midi::ctrlName(axis.ctrl);
    default: return out << "None";
  }
}

std::string toString(const MidiAxisValue& axis) {
  std::ostringstream s;
  s << axis;
  return s.str();
}

// Expects one line with the type and, for CC, a second line with the controller. Unknown text
// throws. Reading goes into a local value, so the target stays as it was on a throw.
std::istream& operator>>(std::istream& in, MidiAxisValue& axis) {
  std::string line;
  std::getline(in, line);
  MidiAxisValue read;
  if (line == "Key") read.type = MidiAxisValue::Type::Key;
  else if (line == "Vel") read.type = MidiAxisValue::Type::Vel;
  else if (line == "CC") read.type = MidiAxisValue::Type::CC;
  else if (line == "None") read.type = MidiAxisValue::Type::None;
  else throw std::invalid_argument("Could not match input: " + line);
  read.ctrl = 0;
  if (read.type == MidiAxisValue::Type::CC) {
    std::getline(in, line);
    read.ctrl = std::uint8_t(Midi::parseCtrl(line));
  }
  // Running into the end of the text still counts as success, since a last line need not end in a
  // newline.
  if (in || in.eof()) axis = read;
  return in;
}

MidiAxisValue parseMidiAxis(const std::string& text) {
  std::istringstream in(text);
  MidiAxisValue axis;
  in >> axis;
  return axis;
}

// A CC is shown by number, so controller 74 gives "CC 74" instead of its name.
std::string midiAxisLabel(const MidiAxisValue& axis) {
  if (axis.type == MidiAxisValue::Type::CC) return "CC " + std::to_string(int(axis.ctrl));
  return toString(axis);
}

KVUi::Value MidiAxisModel::value() const { return KVUi::Value(MidiAxisValue{m_axis.type, m_axis.ctrl}); }

KVUi::Value MidiAxisModel::defaultValue() const { return KVUi::Value(MidiAxisValue{}); }

// Text that cannot be parsed is reported as bad_lexical_cast, whatever the parser threw. m_axis is
// written last, so a failed store leaves it unchanged.
void MidiAxisModel::store(const KVUi::Value& v) {
  MidiAxisValue axis;
  if (const auto* held = v.get<MidiAxisValue>()) {
    axis = *held;
  } else {
    const std::string text = v.toString();
    try {
      axis = parseMidiAxis(text);
    } catch (const std::exception&) {
      throw KVLib::bad_lexical_cast("Cannot convert \"" + text + "\" to OM::MidiAxisValue");
    }
  }
  m_axis.type = axis.type;
  m_axis.ctrl = axis.ctrl;
}

} // namespace OM
