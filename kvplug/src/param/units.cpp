#include <kvplug/param/units.h>

#include <kvlib/text/lexical.h>

#include <array>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

namespace KVPlug {

namespace {

std::string lowerCased(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The optional unit word after a number: none at the end of the input. Skipping the blanks
// first keeps a trailing blank from failing the stream after a good number.
std::string unitWord(std::istream& in) {
  std::string u;
  if (in.eof()) return u;
  in >> std::ws;
  if (!in.eof()) in >> u;
  return u;
}

std::int32_t truncated(double x) {
  if (!(x == x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(x);
}

std::int32_t rounded(double x) {
  // Half away from zero.
  return truncated(x < 0 ? x - 0.5 : x + 0.5);
}

} // namespace

// ---- level

std::ostream& level_type::write(std::ostream& out, float v) { return out << rounded(double(v) * 100) << '%'; }

std::istream& level_type::read(std::istream& in, float& v) {
  std::string w;
  in >> w;
  double x = KVLib::parseFloat(w);
  if (in.eof()) {
    // A whole number is a percentage, a number with a decimal mark the level itself.
    if (w.find_first_of(",.") == std::string::npos) x *= 0.01;
  } else if (unitWord(in) == "%") {
    x *= 0.01;
  }
  v = float(x);
  return in;
}

// ---- dB

std::ostream& db_type::write(std::ostream& out, float v) {
  if (v == 0 || v != v) return out << "-inf dB";
  double d = v < 0.000001f ? -90.0 : std::max(-90.0, 20 * std::log10(double(v)));
  out.unsetf(std::ios_base::floatfield);
  out.precision(std::fabs(d) >= 10 ? 3 : 2);
  return out << d << " dB";
}

std::istream& db_type::read(std::istream& in, float& v) {
  std::string w;
  in >> w;
  std::string lw = lowerCased(w);
  if (lw == "-inf") {
    v = 0;
    return in;
  }
  v = float(std::pow(10.0, double(KVLib::parseFloat(lw)) * 0.05));
  return in;
}

// ---- frequency

std::ostream& freq_type::write(std::ostream& out, float v) {
  out.precision(3);
  // The unit is chosen before rounding: 999.9 prints as 1e+03Hz.
  if (std::fabs(v) >= 1000) return out << double(v) * 0.001 << "kHz";
  return out << v << "Hz";
}

std::istream& freq_type::read(std::istream& in, float& v) {
  float x = 0;
  in >> x;
  if (in && lowerCased(unitWord(in)) == "khz") x = float(double(x) * 1000);
  v = x;
  return in;
}

std::istream& freq_type::read(std::istream& in, std::int32_t& v) {
  float x = 0;
  read(in, x);
  v = truncated(x);
  return in;
}

// ---- time

std::ostream& time_type::write(std::ostream& out, float x) {
  const float minutes = x * (1.0f / 60000.0f);
  const float seconds = x * (1.0f / 1000.0f);
  if (std::fabs(minutes) >= 1) {
    out.precision(3);
    return out << minutes << 'm';
  }
  if (std::fabs(seconds) >= 1) {
    out.precision(3);
    return out << seconds << 's';
  }
  out.setf(std::ios_base::fixed, std::ios_base::floatfield);
  out.precision(x == 0 || std::fabs(x) >= 100 ? 0 : 1);
  return out << x << "ms";
}

std::istream& time_type::read(std::istream& in, float& ms) {
  float x = 0;
  in >> x;
  std::string u;
  if (in) u = unitWord(in);
  std::string lu = lowerCased(u);
  double factor;
  if (lu == "h")
    factor = 3600000;
  else if (lu == "m")
    factor = 60000;
  else if (lu == "s")
    factor = 1000;
  else if (lu == "ms" || lu.empty())
    factor = 1;
  else
    throw std::invalid_argument("Bad time unit: " + u);
  ms = float(double(x) * factor);
  return in;
}

// ---- cents

std::ostream& pitch_cent_type::write(std::ostream& out, std::int32_t v) { return out << v << "Ct"; }

std::istream& pitch_cent_type::read(std::istream& in, std::int32_t& v) {
  std::string line;
  if (!std::getline(in, line)) return in;
  std::size_t u = line.find_first_of("CSsc");
  double x = KVLib::parseFloat(std::string_view(line).substr(0, u));
  if (u != std::string::npos && lowerCased(line.substr(u)) == "st") x *= 100;
  v = truncated(x);
  return in;
}

// ---- percent

std::ostream& percent_type::write(std::ostream& out, std::int32_t v) { return out << v << '%'; }

std::ostream& percent_type::writeFloat(std::ostream& out, float v) {
  if (v < 0) out << '-';
  float m = std::fabs(v);
  out.precision(m >= 10 ? 3 : 2);
  return out << m << '%';
}

// ---- ratio, tempo, bool, memory

std::ostream& pow2_type::write(std::ostream& out, float v) {
  out.precision(3);
  return out << std::exp2(double(v));
}

std::istream& pow2_type::read(std::istream& in, float& v) {
  double r = 0;
  in >> r;
  v = float(std::log2(r));
  return in;
}

std::ostream& tempo_traits::write(std::ostream& out, float v) { return out << v << " BPM"; }

std::ostream& bool_traits::write(std::ostream& out, bool v) { return out << std::boolalpha << v; }

std::istream& bool_traits::read(std::istream& in, bool& v) {
  in >> std::boolalpha >> v;
  if (in.fail()) {
    in.clear(in.rdstate() & ~std::ios_base::failbit);
    in >> std::noboolalpha >> v;
  }
  return in;
}

std::ostream& mem_traits::write(std::ostream& out, std::uint64_t v) {
  static constexpr const char* units[] = {"G", "M", "K", ""};
  std::uint64_t divisor = std::uint64_t(1) << 30;
  int unit = 0;
  while (v < divisor) {
    divisor /= 1024;
    ++unit;
  }
  if (divisor == 0) return out << v;
  double x = double(v) / double(divisor);
  out.unsetf(std::ios_base::floatfield);
  out.precision(x > 1000000 ? 9 : x > 1000 ? 6 : 3);
  return out << x << ' ' << units[unit];
}

std::string_view knobModeName(std::uint8_t position) {
  static constexpr std::array<std::string_view, 3> names = {"Host", "Circular", "Linear"};
  if (position >= names.size()) throw std::out_of_range("invalid array<T, N> subscript");
  return names[position];
}

} // namespace KVPlug
