/*
 * Writes bus numbers as names and reads them back against a Layout. A send value counts the
 * outputs first and then the internal buses, with negative values written as "--". A bus value
 * puts the inputs in front of that order, and an effect bus value counts the internal buses alone.
 * Reading goes through parseSend, which relies on fixed name forms and the layout's bus counts;
 * only input names are looked up in the layout.
 */
#include <kvplug/param/busnames.h>

#include <kvlib/text/lexical.h>

#include "names/stdtexts.h"

#include <atomic>
#include <istream>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace KVPlug {

namespace {

// Not owned: a layout must be filled before setLayout, whose release store publishes it to other
// threads, and must outlive the references that layout() hands out.
std::atomic<const BusSelection::Layout*> installed{nullptr};

const std::string& nameAt(const std::vector<BusInfo>& list, std::int64_t i) {
  if (i < 0 || std::uint64_t(i) >= list.size()) detail::throwVectorSubscript();
  return list[std::size_t(i)].name;
}

// An output or effect bus by send value: the outputs first.
const std::string& sendName(std::int64_t v, const BusSelection::Layout& layout) {
  const std::int64_t outputs = std::int64_t(layout.outputs.size());
  return v < outputs ? nameAt(layout.outputs, v) : nameAt(layout.internal, v - outputs);
}

} // namespace

void BusSelection::setLayout(const Layout* layout) noexcept { installed.store(layout, std::memory_order_release); }

// With nothing installed, callers get an empty layout instead of a null one, and name lookups in
// it throw.
const BusSelection::Layout& BusSelection::layout() noexcept {
  static const Layout empty;
  const Layout* l = installed.load(std::memory_order_acquire);
  return l ? *l : empty;
}

std::ostream& BusSelection::write(std::ostream& out, std::int32_t send, const Layout& layout) {
  if (send < 0) return out << "--";
  return out << sendName(send, layout);
}

std::int32_t BusSelection::parseSend(const std::string& line, const Layout& layout) {
  if (line == "(ch)" || line == "--") return -1;
  // Bus names are short; the regex engine recurses per character, so a long line from a
  // damaged file must not reach it.
  if (line.size() > 32) throw std::invalid_argument(line);
  static const std::regex shortName(R"((M|S|Out)\s(\d+)(\s?\+\s?\d+)?)");
  static const std::regex fxName(R"(FX\s?(\d))");
  const std::int64_t outputs = std::int64_t(layout.outputs.size());
  std::smatch m;
  if (std::regex_match(line, m, shortName)) {
    // Older files: stereo pairs "S 1", "S 3" ... are outputs 1 to 4, mono "M 1" to "M 8" the
    // outputs 5 to 12; a "+ n" suffix names the pair's second channel.
    const std::int64_t n = detail::stoi10(m[2].str());
    const std::string kind = m[1].str();
    // v counts outputs from 0: "S 3" gives 1, "M 1" gives 4, "Out 2" gives 1.
    const std::int64_t v = kind == "S" ? n / 2 : kind == "M" ? n + 3 : n - 1;
    // The lower bound also stops "Out 0" from becoming -1, the value for "--".
    if (v < 0 || v >= outputs) throw std::invalid_argument(line);
    return std::int32_t(v);
  }
  if (std::regex_match(line, m, fxName)) {
    const std::int64_t fx = m[1].str()[0] - '0';
    if (fx < 1 || fx > std::int64_t(layout.internal.size())) throw std::invalid_argument(line);
    // Internal buses follow the outputs: with 12 outputs "FX 2" is 13, which readFxBus turns back
    // into 1.
    return std::int32_t(outputs + fx - 1);
  }
  throw std::invalid_argument(line);
}

std::istream& BusSelection::read(std::istream& in, std::int32_t& send, const Layout& layout) {
  std::string line;
  std::getline(in, line);
  send = parseSend(line, layout);
  return in;
}

std::ostream& BusSelection::writeBus(std::ostream& out, std::int32_t bus, const Layout& layout) {
  const std::int64_t inputs = std::int64_t(layout.inputs.size());
  if (bus < inputs) return out << nameAt(layout.inputs, bus);
  return out << sendName(bus - inputs, layout);
}

std::istream& BusSelection::readBus(std::istream& in, std::int32_t& bus, const Layout& layout) {
  std::string line;
  std::getline(in, line);
  // Input names are tried first, so an input spelled like a send name wins, and among equal names
  // the first one does.
  for (std::size_t i = 0; i < layout.inputs.size(); ++i)
    if (layout.inputs[i].name == line) {
      bus = std::int32_t(i);
      return in;
    }
  std::istringstream again(line);
  again.unsetf(std::ios_base::basefield);
  std::int32_t send = 0;
  read(again, send, layout);
  if (again.fail()) throw KVLib::bad_lexical_cast(line);
  bus = std::int32_t(layout.inputs.size()) + send;
  return in;
}

std::ostream& BusSelection::writeFxBus(std::ostream& out, std::int32_t fxBus, const Layout& layout) {
  return out << nameAt(layout.internal, fxBus);
}

std::istream& BusSelection::readFxBus(std::istream& in, std::int32_t& fxBus, const Layout& layout) {
  std::int32_t send = 0;
  read(in, send, layout);
  fxBus = send - std::int32_t(layout.outputs.size());
  return in;
}

} // namespace KVPlug
