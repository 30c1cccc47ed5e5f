// linear-gradient(...) and radial-gradient(...) values.
#include <kvui/graphics/shapes.h>
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <kvlib/text/lexical.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace KVUi {
namespace {

// A fixed list rather than std::isspace, so the locale has no say and negative char values need no
// cast.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words of rgba?\([^)]+\)|[^()\s,]+|, in order, lower-cased; scanned by hand so that a long
// run of "rgb(" without ")" costs one pass.
std::vector<std::string> gradientWords(std::string_view t) {
  // "top, rgb(1, 2, 3) 10%" becomes "top", ",", "rgb(1, 2, 3)" and "10%": commas inside a colour
  // stay in its word, others become words of their own for groups() to split at.
  std::vector<std::string> words;
  std::size_t close = std::string_view::npos;
  bool closeKnown = false;
  for (std::size_t i = 0; i < t.size();) {
    if (t.compare(i, 3, "rgb") == 0) {
      std::size_t open = i + 3;
      if (open < t.size() && t[open] == 'a') ++open;
      if (open < t.size() && t[open] == '(') {
        // The last ")" found still serves while it lies beyond the current "(". A failed search is
        // remembered too, since no later position could find one either.
        if (!closeKnown || (close != std::string_view::npos && close <= open)) {
          close = t.find(')', open + 1);
          closeKnown = true;
        }
        // At least one character is needed between the brackets; "rgb()" falls through and yields
        // the plain word "rgb".
        if (close != std::string_view::npos && close > open + 1) {
          words.emplace_back(t.substr(i, close + 1 - i));
          i = close + 1;
          continue;
        }
      }
    }
    const char c = t[i];
    if (c == ',') {
      words.emplace_back(",");
      ++i;
    } else if (c == '(' || c == ')' || isBlank(c)) {
      ++i;
    } else {
      // The character at i is no delimiter here, so j ends beyond i and the outer loop always
      // advances.
      std::size_t j = i;
      while (j < t.size() && t[j] != '(' && t[j] != ')' && t[j] != ',' && !isBlank(t[j])) ++j;
      words.emplace_back(t.substr(i, j - i));
      i = j;
    }
  }
  for (auto& w : words)
    for (auto& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return words;
}

// Positions of 0 are not given: spread them between the anchors, and after the last one.
void spread(std::vector<GradientStop>& stops) {
  // Offsets 0, 0, 0.5, 0 become 0, 0.25, 0.5, 0.75. The first stop is the first anchor whatever
  // its offset, and a stop written as 0% counts as having no position.
  if (stops.empty()) return;
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (stops[i].offset == 0) continue;
    for (std::size_t k = anchor + 1; k < i; ++k)
      stops[k].offset = stops[anchor].offset + (stops[i].offset - stops[anchor].offset) * double(k - anchor) / double(i - anchor);
    anchor = i;
  }
  const double a = stops[anchor].offset;
  // Counts the stops from the anchor to the end, the anchor included, so four stops without
  // positions land at 0, 0.25, 0.5 and 0.75.
  const double n = double(stops.size() - anchor);
  for (std::size_t k = anchor + 1; k < stops.size(); ++k) stops[k].offset = a + double(k - anchor) * (1 - a) / n;
}

[[noreturn]] void malformed(const std::string& token) { throw std::runtime_error("Malformed gradient" + token); }

// A skin's gradient gives at most the stops a gradient paints with.
void checkCount(const std::vector<GradientStop>& stops, const std::string& token) {
  if (stops.size() <= GradientStop::maxStops) return;
  // Cut to 60 characters so that a gradient with very many stops doesn't fill the message.
  const std::string shown = token.size() > 60 ? token.substr(0, 60) + "..." : token;
  throw std::runtime_error("Too many gradient stops: " + std::to_string(stops.size()) + " (at most " +
                           std::to_string(GradientStop::maxStops) + ") in " + shown);
}

std::vector<std::vector<std::string>> groups(const std::string& args) {
  // Starts with one group, so empty arguments give one empty group and "a,,b" gives three. Empty
  // groups add nothing in either parser.
  std::vector<std::vector<std::string>> out(1);
  for (auto& w : gradientWords(args)) {
    if (w == ",") out.emplace_back();
    else out.back().push_back(std::move(w));
  }
  return out;
}

} // namespace

// Each comma-separated group supplies a point, an angle or a colour with an optional position. A
// word that is none of these has to be a number with a unit: one without a number throws
// std::invalid_argument, and a bare number or unknown unit is malformed.
KVLib::Ref<Brush> Skin::parseLinearGradient(const std::string& args, const std::string& token) {
  std::vector<GradientStop> stops;
  std::optional<Point> start, end;
  double angle = 0;
  bool to = false;
  for (const auto& group : groups(args)) {
    std::optional<double> x, y, position;
    std::optional<Color> colour;
    bool point = false, angled = false;
    for (const auto& w : group) {
      Color c;
      if (w == "left") { x = 0; point = true; }
      else if (w == "right") { x = 1; point = true; }
      else if (w == "top") { y = 0; point = true; }
      else if (w == "bottom") { y = 1; point = true; }
      else if (w == "to") to = true;
      else if (Context::parseColor(w, c)) colour = c;
      else {
        std::size_t used = 0;
        const double v = KVLib::parseDouble(w, &used);   // std::invalid_argument for no number
        const auto unit = w.substr(used);
        if (unit == "d" || unit == "deg") { angle = v; angled = true; }
        else if (unit == "%") position = v * 0.01;
        else malformed(token);
      }
    }
    // A group may supply only one kind of thing. Clearing the stops sends a mixed group such as
    // "left red" to the malformed() call after the loop.
    const int made = int(point) + int(angled) + int(bool(colour));
    if (made > 1) {
      stops.clear();
      break;
    }
    if (point) {
      // An axis not named is centred: "top" gives (0.5, 0), while "left top" gives (0, 0). The
      // first point is the start and later ones set the end.
      const Point p(x.value_or(0.5), y.value_or(0.5));
      if (!start) start = p;
      else end = p;
    }
    if (colour) stops.push_back({position.value_or(0), *colour});
  }
  if (stops.empty()) malformed(token);
  checkCount(stops, token);
  spread(stops);
  if (to && start && !end) {
    // The point given is where the gradient goes; it starts on the opposite edge.
    end = start;
    // "to right" has its end at (1, 0.5), so the start becomes (0, 0.5); a centred axis stays
    // centred.
    auto opposite = [](double v) { return v == 0.5 ? 0.5 : 1 - v; };
    start = Point(opposite(end->x), opposite(end->y));
  }
  return KVLib::Ref<Brush>(new LinearGradient(start.value_or(Point(0, 0)), end.value_or(Point(1, 1)), angle, std::move(stops)));
}

// More lenient than the linear parser: a word that is no keyword, no colour and no number followed
// by a unit is skipped. What a percentage means depends on what came before it in its group,
// tested in the order angle, colour, "at", radius.
KVLib::Ref<Brush> Skin::parseRadialGradient(const std::string& args, const std::string& token) {
  std::vector<GradientStop> stops;
  std::int32_t shape = 0;
  Point center(0.5, 0.5), radius(0.75, 0.75), origin(0, 0);
  for (const auto& group : groups(args)) {
    std::optional<double> angle, position;
    std::optional<Color> colour;
    bool at = false, numbers = false, failed = false;
    int count = 0;
    for (const auto& w : group) {
      Color c;
      double v;
      char unit;
      if (w == "ellipse") shape = 0;
      else if (w == "circle") shape = 1;
      else if (w == "at") { at = true; count = 0; }
      else if (Context::parseColor(w, c)) {
        // A colour has to precede the numbers of its group: "red 10%" is a stop at 0.1, whereas
        // "10% red" fails the whole gradient.
        if (numbers || angle || at) {
          failed = true;
          break;
        }
        colour = c;
      } else if (std::sscanf(w.c_str(), "%lf%c", &v, &unit) == 2) {
        numbers = true;
        if (unit == 'd') angle = v;
        else if (unit == '%') {
          v *= 0.01;
          // After an angle, the percentage is a distance: the point (0, v / 2) turned by that
          // angle becomes the origin.
          if (angle) origin = Matrix::rotation(*angle).map(Point(0, v / 2));
          else if (colour) position = v;
          else if (at) (count++ == 0 ? center.x : center.y) = v;
          else (count++ == 0 ? radius.x : radius.y) = v;
        } else malformed(token);
      }
    }
    if (failed) {
      stops.clear();
      break;
    }
    if (colour) stops.push_back({position.value_or(0), *colour});
  }
  if (stops.empty()) malformed(token);
  checkCount(stops, token);
  spread(stops);
  return KVLib::Ref<Brush>(new RadialGradient(shape, center, radius, origin, std::move(stops)));
}

} // namespace KVUi
