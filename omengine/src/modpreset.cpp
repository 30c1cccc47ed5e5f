/*
 * Moves the modulation matrix to and from the "Global" section of a preset ini file, one set of
 * indexed keys per row. Sources and destinations are read by number or by name, while amounts go
 * through readAmount and writeAmount, which need the row's destination to know the format. Curves
 * and the additive and alwaysActive flags are not part of this format: reading leaves them as they
 * were in the row.
 */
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// std::stoi with the messages files and logs have always shown.
int toInt(const std::string& text) {
  // std::stoi stops at the first character that isn't part of the number, so "12abc" gives 12.
  try {
    return std::stoi(text);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  }
}

// N is the count of valid values, so with 46 the numbers 0 to 45 pass.
template <typename E, std::size_t N>
E byNumber(const std::string& text) {
  const int n = toInt(text);
  if (n < 0 || std::size_t(n) >= N) throw std::out_of_range("invalid array<T, N> subscript");
  return E(n);
}

} // namespace

// The preset keys also take values by number; names go through the documents' readers.
Source sourceFromText(const std::string& text) {
  // One leading digit settles it: such text is never tried as a name. "-1" doesn't start with a
  // digit and goes to the name reader.
  if (!text.empty() && isDigit(text.front())) return byNumber<Source, sourceCount>(text);
  return readSource(text);
}

Dest destFromText(const std::string& text) {
  if (!text.empty() && isDigit(text.front())) return byNumber<Dest, 46>(text);
  return readDest(text);
}

std::string destText(Dest dest) {
  // Checked before destName is asked, so a number outside the table ends in the exception.
  if (std::size_t(dest) >= 46) throw KVLib::bad_lexical_cast(typeid(Dest).name());
  return std::string(destName(dest));
}

// The matrix keeps its size; rows whose keys are absent are reset to no source, no destination,
// zero amounts and disabled.
void readPresets(Matrix& rows, const KVLib::IniFile& doc) {
  using namespace KVPlug;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Entry& e = rows[i];
    const auto key = std::int32_t(i);
    e.source = iniGet<SourceKind>(doc, "Global", indexedKey("Source", key), Source(0));
    e.via = iniGet<SourceKind>(doc, "Global", indexedKey("Via", key), Source(0));
    // Must come before both amounts, whose texts are read according to this destination.
    e.destination = iniGet<DestKind>(doc, "Global", indexedKey("Dest", key), Dest::None);
    e.amount = readAmount(e.destination, doc.get("Global", indexedKey("Scale", key)).value_or("0"));
    e.frozen = iniGet<PresetValue::WordFlag>(doc, "Global", indexedKey("Frozen", key), false);
    e.enabled = iniGet<PresetValue::WordFlag>(doc, "Global", indexedKey("Enabled", key), false);
    // Only the part from the last plus sign on is kept: "1+2" becomes "+2", which is read as the
    // via amount.
    std::string to = doc.get("Global", indexedKey("ScaleTo", key)).value_or("0");
    // Older files hold "from+to" here.
    if (const std::size_t plus = to.rfind('+'); plus != std::string::npos) to.erase(0, plus);
    e.amountVia = readAmount(e.destination, to);
  }
}

void writePresets(const Matrix& rows, KVLib::IniFile& doc) {
  using namespace KVPlug;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry& e = rows[i];
    const auto key = std::int32_t(i);
    iniSet<SourceKind>(doc, "Global", indexedKey("Source", key), e.source);
    iniSet<SourceKind>(doc, "Global", indexedKey("Via", key), e.via);
    iniSet<DestKind>(doc, "Global", indexedKey("Dest", key), e.destination);
    // Fresh streams for each row, so no text carries over. ScaleTo gets the via amount alone,
    // without a "from" part.
    std::ostringstream scale, to;
    writeAmount(scale, e.destination, e.amount);
    writeAmount(to, e.destination, e.amountVia);
    doc.set("Global", indexedKey("Scale", key), scale.str());
    doc.set("Global", indexedKey("ScaleTo", key), to.str());
    iniSet<PresetValue::WordFlag>(doc, "Global", indexedKey("Frozen", key), e.frozen);
    iniSet<PresetValue::WordFlag>(doc, "Global", indexedKey("Enabled", key), e.enabled);
  }
}

// The qualification is needed: inside the member, the plain name would find the member itself and
// recurse without end.
void Entry::readPresets(Matrix& rows, const KVLib::IniFile& doc) { Modulation::readPresets(rows, doc); }
void Entry::writePresets(const Matrix& rows, KVLib::IniFile& doc) { Modulation::writePresets(rows, doc); }

const KVPlug::SimpleInitFileDataAdaptor<Matrix>& matrixPresetAdaptor() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const KVPlug::SimpleInitFileDataAdaptor<Matrix> adaptor;
  return adaptor;
}

} // namespace OMEngine::Modulation
