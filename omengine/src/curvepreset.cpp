/*
 * Reads and writes a curve as three entries of the Global section: Size, Smooth and Steps. The
 * curve's table of M::size values is cut into Size steps of equal width, and the text holds just
 * the first value of each. Reading therefore sets the stride first, then places the steps, and
 * last derives the values between them.
 */
#include <omengine/curvepreset.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace OMEngine {

namespace {

constexpr std::size_t defaultSize = 8;

// The number with the base of its prefix (0x hexadecimal, a leading 0 octal); absent or
// unreadable: 8.
std::size_t readSize(const KVLib::IniFile& doc) {
  const auto text = doc.get("Global", "Size");
  if (!text) return defaultSize;
  std::istringstream in(*text);
  unsigned long long n = 0;
  in >> std::setbase(0) >> n;
  // Overflow sets the fail state too, so a number too large for the type also gives 8.
  return in.fail() ? defaultSize : std::size_t(n);
}

// The match is exact: "True" or "yes" counts as false, as does a missing entry.
bool readSmooth(const KVLib::IniFile& doc) {
  const auto text = doc.get("Global", "Smooth");
  return text && (*text == "true" || *text == "1");
}

template <typename M>
void read(const KVLib::IniFile& doc, M& curve) {
  constexpr std::size_t N = M::size;
  const std::size_t size = readSize(doc);
  // The file is not trusted: a size that leaves no whole steps would divide by zero or walk
  // past the table.
  if (size == 0 || size > N || N % size != 0) throw std::invalid_argument("Bad curve size");
  const std::size_t width = N / size;
  curve.setStride(std::uint32_t(width));
  // This comes before Steps is read, so that listed steps replace whatever the spline puts at
  // their places.
  if (!curve.spline.knots.empty()) curve.assign(curve.spline);

  if (const auto text = doc.get("Global", "Steps")) {
    std::istringstream in(*text);
    std::vector<std::int8_t> steps;
    // Reading ends quietly at the first text that is no number. Of each number the low byte is
    // kept, so 200 and -56 both store -56.
    long long v = 0;
    while (in >> v) steps.push_back(std::int8_t(std::uint8_t(v & 0xFF)));
    if (steps.size() > size) throw std::out_of_range("Too many steps");
    // Fewer steps than Size leave the remaining ones at their present values.
    for (std::size_t i = 0; i < steps.size(); ++i) curve.values[i * width] = steps[i];
  }

  const bool smooth = readSmooth(doc);
  const bool changed = smooth != (curve.smooth != 0);
  curve.smooth = smooth ? 1 : 0;
  if (!changed || width <= 1) return;
  for (std::size_t i = 0; i < size; ++i) {
    const double a = curve.values[i * width];
    // The last step has no successor and runs towards the table's final entry, which is read here
    // before the inner loop overwrites it.
    const double b = curve.values[i + 1 < size ? (i + 1) * width : N - 1];
    for (std::size_t j = 1; j < width; ++j) {
      // With width 4, a = 0 and b = 10, the smooth values between are 2, 5 and 7, as the cast cuts
      // off fractions; unsmoothed they are all 0.
      const double t = double(j) / double(width);
      curve.values[i * width + j] = smooth ? std::int8_t((1 - t) * a + t * b) : std::int8_t(a);
    }
  }
}

template <typename M>
void write(KVLib::IniFile& doc, const M& curve) {
  const std::size_t width = curve.stride();
  doc.set("Global", "Size", std::to_string(M::size / width));
  doc.set("Global", "Smooth", curve.smooth ? "true" : "false");
  std::string steps;
  for (std::size_t i = 0; i < M::size; i += width) steps += std::to_string(int(curve.values[i])) + " ";
  doc.set("Global", "Steps", steps);
}

} // namespace

void readCurve(const KVLib::IniFile& doc, ModCurve& curve) { read(doc, curve); }
void readCurve(const KVLib::IniFile& doc, VelocityCurve& curve) { read(doc, curve); }
void writeCurve(KVLib::IniFile& doc, const ModCurve& curve) { write(doc, curve); }
void writeCurve(KVLib::IniFile& doc, const VelocityCurve& curve) { write(doc, curve); }

// Built on the first call and shared by all callers afterwards.
const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<ModCurve>>& modCurveAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<ModCurve>> adaptor;
  return adaptor;
}

const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<VelocityCurve>>& velocityCurveAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<VelocityCurve>> adaptor;
  return adaptor;
}

} // namespace OMEngine
