#include <omengine/modpreset.h>

#include <omengine/modamount.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/presetvalues.h>

#include <sstream>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

namespace OMEngine::Modulation {

namespace {

constexpr std::size_t extFirst = 21, midiFirst = 37, paramFirst = 165;

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// std::stoi with the messages files and logs have always shown.
int toInt(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  }
}

template <typename E, std::size_t N>
E byNumber(const std::string& text) {
  const int n = toInt(text);
  if (n < 0 || std::size_t(n) >= N) throw std::out_of_range("invalid array<T, N> subscript");
  return E(n);
}

template <typename E>
std::optional<E> byName(const std::string& text) {
  const auto& names = KVPlug::enum_names<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return E(i);
  return std::nullopt;
}

} // namespace

Source sourceFromText(const std::string& text) {
  if (!text.empty() && isDigit(text.front())) return byNumber<Source, sourceCount>(text);
  if (startsWith(text, "External Controller ")) {
    const int n = toInt(text.substr(20));
    if (n < 1 || n > 16) throw std::invalid_argument(text);
    return Source(extFirst - 1 + std::size_t(n));
  }
  if (startsWith(text, "Midi CC ")) {
    const std::uint8_t c = KVPlug::MidiCCNum::fromText(text);
    if (c > 127) throw std::invalid_argument(text);
    return Source(midiFirst + c);
  }
  if (text == "Pressure") return Source(17);
  if (text.size() > 6 && startsWith(text, "Param ")) {
    const int p = toInt(text.substr(6));
    if (p < 0 || p > 127) throw std::invalid_argument(text);
    return Source(paramFirst + std::size_t(p));
  }
  if (const auto s = byName<Source>(text)) return *s;
  throw std::invalid_argument(text);
}

Dest destFromText(const std::string& text) {
  if (!text.empty() && isDigit(text.front())) return byNumber<Dest, 46>(text);
  if (text.size() > 10 && startsWith(text, "Send Level ")) {
    const int n = toInt(text.substr(11));
    if (n < 1 || n > 3) throw std::invalid_argument(text);
    return Dest(26 + n);
  }
  static const std::pair<std::string_view, Dest> older[] = {
      {"Filter Freq", Dest::Filter1Freq}, {"Filter Res", Dest::Filter1Res}, {"Filter Drive", Dest::Filter1Drive},
      {"Amp", Dest::AEGAmp},              {"Wave Start", Dest::Start},      {"Pwm", Dest::PulseWidth}};
  for (const auto& [name, dest] : older)
    if (text == name) return dest;
  if (const auto d = byName<Dest>(text)) return *d;
  throw std::invalid_argument(text);
}

std::string sourceText(Source source) {
  const std::size_t v = std::size_t(source);
  if (v >= sourceCount) throw KVLib::bad_lexical_cast(typeid(Source).name());
  if (v >= extFirst && v < midiFirst) return "External Controller " + std::to_string(v - extFirst + 1);
  if (v >= midiFirst && v < paramFirst) return "Midi CC " + std::to_string(v - midiFirst);
  return std::string(sourceName(source));
}

std::string destText(Dest dest) {
  if (std::size_t(dest) >= 46) throw KVLib::bad_lexical_cast(typeid(Dest).name());
  return std::string(destName(dest));
}

void readPresets(Matrix& rows, const KVLib::IniFile& doc) {
  using namespace KVPlug;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Entry& e = rows[i];
    e.source = iniGet<SourceKind>(doc, "Global", indexedKey("Source", i), Source(0));
    e.via = iniGet<SourceKind>(doc, "Global", indexedKey("Via", i), Source(0));
    e.destination = iniGet<DestKind>(doc, "Global", indexedKey("Dest", i), Dest::None);
    e.amount = readAmount(e.destination, doc.get("Global", indexedKey("Scale", i)).value_or("0"));
    e.frozen = iniGet<PresetValue::WordFlag>(doc, "Global", indexedKey("Frozen", i), false);
    e.enabled = iniGet<PresetValue::WordFlag>(doc, "Global", indexedKey("Enabled", i), false);
    std::string to = doc.get("Global", indexedKey("ScaleTo", i)).value_or("0");
    // Older files hold "from+to" here.
    if (const std::size_t plus = to.rfind('+'); plus != std::string::npos) to.erase(0, plus);
    e.amountVia = readAmount(e.destination, to);
  }
}

void writePresets(const Matrix& rows, KVLib::IniFile& doc) {
  using namespace KVPlug;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry& e = rows[i];
    iniSet<SourceKind>(doc, "Global", indexedKey("Source", i), e.source);
    iniSet<SourceKind>(doc, "Global", indexedKey("Via", i), e.via);
    iniSet<DestKind>(doc, "Global", indexedKey("Dest", i), e.destination);
    std::ostringstream scale, to;
    writeAmount(scale, e.destination, e.amount);
    writeAmount(to, e.destination, e.amountVia);
    doc.set("Global", indexedKey("Scale", i), scale.str());
    doc.set("Global", indexedKey("ScaleTo", i), to.str());
    iniSet<PresetValue::WordFlag>(doc, "Global", indexedKey("Frozen", i), e.frozen);
    iniSet<PresetValue::WordFlag>(doc, "Global", indexedKey("Enabled", i), e.enabled);
  }
}

void Entry::readPresets(Matrix& rows, const KVLib::IniFile& doc) { Modulation::readPresets(rows, doc); }
void Entry::writePresets(const Matrix& rows, KVLib::IniFile& doc) { Modulation::writePresets(rows, doc); }

const KVPlug::SimpleInitFileDataAdaptor<Matrix>& matrixPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Matrix> adaptor;
  return adaptor;
}

} // namespace OMEngine::Modulation
