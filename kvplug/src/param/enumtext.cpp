#include <kvplug/param/enumtext.h>

#include <kvplug/param/units.h>

#include "names/stdtexts.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace KVPlug {

namespace {

constexpr std::array<std::string_view, 4> tags = {"T", "%", "p%", "S"};

float limited(float x, float max) { return x > max ? max : x >= 0 ? x : 0; }

float readTime(std::istream& in) {
  float ms = 0;
  time_type::read(in, ms);
  return limited(ms, StartOffset::maxTime);
}

} // namespace

std::string_view StartOffset::typeTag(std::size_t index) {
  if (index >= tags.size()) detail::throwArraySubscript();
  return tags[index];
}

std::ostream& StartOffset::write(std::ostream& out, const Value& v) {
  out << '~' << typeTag(v.index()) << ';';
  switch (v.index()) {
    case Time:
      return time_type::write(out, std::get<Time>(v));
    case Percent:
      return percent_type::writeFloat(out, std::get<Percent>(v));
    case Phase:
      return eigen_freq_phase_type::write(out, std::get<Phase>(v));
    case Samples:
      return out << std::get<Samples>(v);
  }
  throw std::bad_variant_access();
}

std::istream& StartOffset::read(std::istream& in, Value& v) {
  using Traits = std::istream::traits_type;
  std::string tag;
  if (in.peek() == '~') {
    in.get();
    while (in.good() && in.peek() != ';' && in.peek() != Traits::eof()) tag += char(in.get());
  }
  if (!tag.empty() && in.good() && in.peek() == ';') {
    in.get();
    std::size_t index = 0;
    while (index < tags.size() && tags[index] != tag) ++index;
    if (index == tags.size()) throw std::invalid_argument("Could not determine type: " + tag);
    switch (index) {
      case Time:
        v.emplace<Time>(readTime(in));
        break;
      case Percent:
      case Phase: {
        float x = 0;
        in >> x;
        x = limited(x, maxPercent);
        if (index == Percent)
          v.emplace<Percent>(x);
        else
          v.emplace<Phase>(x);
        break;
      }
      default: {
        std::uint32_t n = 0;
        // Saturating: "-5" samples is 0, not four billion.
        plain_type::read(in, n);
        v.emplace<Samples>(n);
        break;
      }
    }
    return in;
  }
  v.emplace<Time>(readTime(in));
  return in;
}

} // namespace KVPlug
