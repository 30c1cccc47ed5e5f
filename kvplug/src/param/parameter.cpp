#include <kvplug/param/parameter.h>

#include <kvlib/text/format.h>
#include <kvlib/text/lexical.h>

#include <algorithm>
#include <cctype>
#include <istream>
#include <locale>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace KVPlug {

// ---- VParam

std::istream& VParam::read(std::istream& in, Value& v) const {
  // get() only tells the type.
  Value current = get();
  std::visit(
      [&](auto cur) {
        using T = decltype(cur);
        if constexpr (std::is_integral_v<T> && sizeof(T) <= 4 && (std::is_signed_v<T> || sizeof(T) < 4)) {
          std::int32_t x = 0;
          in >> x;
          v = x;
        } else {
          T x{};
          in >> x;
          v = x;
        }
      },
      current);
  return in;
}

std::ostream& VParam::write(std::ostream& out, const Value& v) const {
  std::visit(
      [&](auto x) {
        using T = decltype(x);
        if constexpr (std::is_integral_v<T> && sizeof(T) <= 4 && (std::is_signed_v<T> || sizeof(T) < 4))
          out << std::int32_t(x);
        else
          out << x;
      },
      v);
  return out;
}

std::string VParam::toString(const Value& v) const {
  // Making and imbuing a stream costs more than most writes, and hosts ask for texts all the
  // time: each thread keeps one, brought back to a fresh stream's state for every text. A write
  // that asks for another text meanwhile gets a stream of its own.
  thread_local std::ostringstream shared = [] {
    std::ostringstream out;
    out.imbue(std::locale::classic());  // a host may have changed the global locale
    return out;
  }();
  thread_local bool busy = false;
  if (busy) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    write(out, v);
    return std::move(out).str();
  }
  busy = true;
  struct Release {
    ~Release() { busy = false; }
  } release;
  shared.clear();
  shared.seekp(0);
  shared.flags(std::ios_base::skipws | std::ios_base::dec);
  shared.precision(6);
  shared.width(0);
  shared.fill(' ');
  write(shared, v);
  const auto end = shared.tellp();
  shared.clear();
  return std::string(shared.view().substr(0, end < 0 ? 0 : std::size_t(end)));
}

Value VParam::fromString(std::string_view text) const {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  Value result = std::int8_t(0);
  read(in, result);
  // A reader that converted nothing leaves the stream failed; storing its 0 would pass a typo
  // off as a value.
  if (in.fail()) throw KVLib::bad_lexical_cast(std::string(text));
  return result;
}

// ---- ParameterGroup

namespace {

std::string withoutSpace(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) r += c;
  return r;
}

} // namespace

ParameterGroup::ParameterGroup(ParameterHandler& handler, std::string_view shortName, std::string_view name,
                               KVLib::Ref<ParameterGroup> parent)
    : name(name),
      idPrefix((parent ? parent->idPrefix : std::string()) + withoutSpace(shortName)),
      fullName(parent ? parent->name + " " + std::string(name) : std::string(name)),
      parent(std::move(parent)),
      id(++handler.groupCounter) {}

// ---- Parameter

Parameter::Parameter(KVLib::Ref<ParameterGroup> group) noexcept : group(std::move(group)) {
  if (this->group) ++this->group->parameterCount;
}

Parameter::~Parameter() {
  if (group) --group->parameterCount;
}

std::string_view Parameter::identifier() const { return name(); }

void Parameter::assigned(int) {}

std::string parameterName(const Parameter& p, int style) {
  const ParameterGroup* g = p.group.get();
  switch (style) {
    case NameIdentifier:
      return std::string(p.identifier());
    case NameWithIdPrefix:
      return g ? g->idPrefix + std::string(p.name()) : std::string(p.name());
    case NamePlain:
      return std::string(p.name());
    case NameWithGroup:
      return g ? g->fullName + " " + std::string(p.name()) : std::string(p.name());
  }
  throw std::invalid_argument("parameter name style: " + std::to_string(style));
}

// ---- ParameterHandler

namespace {

constexpr double int32Min = -2147483648.0;
constexpr double int32Max = 2147483647.0;

double clampInt32(double x) { return x < int32Min ? int32Min : x > int32Max ? int32Max : x; }

} // namespace

ParameterHandler::ParameterHandler(ParameterHost* plugin, std::int32_t count) : plugin(plugin), count(count) {
  if (count < 0) throw std::invalid_argument("parameter count: " + std::to_string(count));
}

ParameterHandler::~ParameterHandler() = default;

std::string ParameterHandler::valueText(int index, std::optional<double> x) const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << clampInt32(x ? *x : value(index));
  return std::move(out).str();
}

double ParameterHandler::parseValue(int, std::string_view text) const {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double x = 0;
  in >> x;
  if (in.fail()) throw KVLib::bad_lexical_cast(std::string(text));
  return clampInt32(x);
}

void ParameterHandler::setValue(int, double) {}

double ParameterHandler::value(int) const { return 0.0; }

std::string ParameterHandler::defaultName(int index, int style) const {
  std::string s;
  switch (style) {
    case NameIdentifier:
    case NameWithIdPrefix:
      KVLib::appendFormat(s, "Param%03d", index);
      break;
    case NamePlain:
    case NameWithGroup:
      KVLib::appendFormat(s, "Param %03d", index);
      break;
    default:
      throw std::invalid_argument("parameter name style: " + std::to_string(style));
  }
  if (style == NameWithIdPrefix || style == NameWithGroup)
    if (auto g = defaultGroup(index)) s.insert(0, g->idPrefix);
  return s;
}

ParameterGroupPtr ParameterHandler::defaultGroup(int) const { return {}; }

bool ParameterHandler::isValid(int index) const { return index >= 0 && index < count; }

void ParameterHandler::setNormalized(int index, double x) {
  if (Parameter* p = parameter(index))
    p->setNormalized(x);
  else
    setValue(index, x);
}

double ParameterHandler::normalized(int index) const {
  if (const Parameter* p = parameter(index)) return p->getNormalized();
  return value(index);
}

void ParameterHandler::hostSetNormalized(int index, double x) { setNormalized(index, x); }

std::vector<ParameterPtr> ParameterHandler::parameters() const {
  std::vector<ParameterPtr> r;
  r.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) r.emplace_back(parameter(i));
  return r;
}

void ParameterHandler::removeAll() {
  for (int i = 0; i < count; ++i) setParameter(i, {});
}

void ParameterHandler::checkIndex(int index) const {
  if (unsigned(index) >= unsigned(count)) throw std::out_of_range("parameter index: " + std::to_string(index));
}

// ---- Storage

ParameterPtr AbstractParameterHandler::ArrayParameters::set(int index, ParameterPtr p) {
  return std::exchange(m_slots[std::size_t(index)], std::move(p));
}

std::vector<ParameterPtr> AbstractParameterHandler::ArrayParameters::list(int) const { return m_slots; }

namespace {

template <typename Pairs>
auto lowerBound(Pairs& pairs, int index) {
  return std::lower_bound(pairs.begin(), pairs.end(), index,
                          [](const auto& pair, int i) { return pair.first < i; });
}

} // namespace

Parameter* AbstractParameterHandler::MapParameters::get(int index) const {
  auto it = lowerBound(m_pairs, index);
  return it != m_pairs.end() && it->first == index ? it->second.get() : nullptr;
}

ParameterPtr AbstractParameterHandler::MapParameters::set(int index, ParameterPtr p) {
  auto it = lowerBound(m_pairs, index);
  if (it == m_pairs.end() || it->first != index) it = m_pairs.emplace(it, index, ParameterPtr());
  return std::exchange(it->second, std::move(p));
}

std::vector<ParameterPtr> AbstractParameterHandler::MapParameters::list(int count) const {
  std::vector<ParameterPtr> r(std::size_t(count < 0 ? 0 : count));
  for (const auto& [i, p] : m_pairs)
    if (i >= 0 && std::size_t(i) < r.size()) r[std::size_t(i)] = p;
  return r;
}

// ---- AbstractParameterHandler, DefaultParameterHandler

AbstractParameterHandler::AbstractParameterHandler(ParameterHost* plugin, std::int32_t count, int storageMode)
    : ParameterHandler(plugin, count),
      m_parameters(storageMode == Map ? std::unique_ptr<Parameters>(new MapParameters)
                                      : std::unique_ptr<Parameters>(new ArrayParameters(count))) {}

ParameterPtr AbstractParameterHandler::setParameter(int index, ParameterPtr p) {
  return m_parameters->set(index, std::move(p));
}

Parameter* AbstractParameterHandler::parameter(int index) const { return m_parameters->get(index); }

std::vector<ParameterPtr> AbstractParameterHandler::parameters() const { return m_parameters->list(count); }

DefaultParameterHandler::DefaultParameterHandler(ParameterHost* plugin, std::int32_t count, int storageMode)
    : AbstractParameterHandler(plugin, count, storageMode), m_values(std::size_t(count), 0.0) {}

ParameterPtr DefaultParameterHandler::setParameter(int index, ParameterPtr p) {
  ParameterPtr previous = AbstractParameterHandler::setParameter(index, std::move(p));
  // The host keeps reading the value of the object that left until another one comes.
  if (previous) m_values[std::size_t(index)] = previous->getNormalized();
  return previous;
}

// ---- Locked services

ParameterPtr ParameterHandler::parameterRef(int index) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  return ParameterPtr(parameter(index));
}

double ParameterHandler::normalizedLocked(int index) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  return normalized(index);
}

ParameterPtr ParameterHandler::setParameterLocked(int index, ParameterPtr p) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  return setParameter(index, std::move(p));
}

// The text calls keep the mutex while they format: the object's value may otherwise change
// half-way through (the audio thread writes it under that mutex).
std::string ParameterHandler::text(int index, std::optional<double> x) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  if (Parameter* p = parameter(index)) return p->toString(p->fromNormalized(x ? *x : p->getNormalized()));
  return valueText(index, x);
}

ParameterGroupPtr ParameterHandler::group(int index) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  if (Parameter* p = parameter(index)) return p->group;
  return defaultGroup(index);
}

std::string ParameterHandler::name(int index, int style) {
  checkIndex(index);
  std::lock_guard lock(plugin->mutex);
  if (Parameter* p = parameter(index)) return parameterName(*p, style);
  return defaultName(index, style);
}

// ---- Groups of a plug-in

ParameterGroup::ParameterGroup(ParameterHost& plugin, std::string_view shortName, std::string_view name,
                                            ParameterGroupPtr parent)
    : ParameterGroup(plugin.hostParameterHandler(), shortName, name, std::move(parent)) {}

ParameterGroup::ParameterGroup(ParameterHost& plugin, std::string_view name, ParameterGroupPtr parent)
    : ParameterGroup(plugin.hostParameterHandler(), name, name, std::move(parent)) {}

// ---- AssignableAutomation

void AssignableAutomation::assign(int index) noexcept {
  if (index == -2) return;
  hostIndex = index < -1 ? -1 : index;
}

} // namespace KVPlug

namespace KVPlug {

ParameterPtr AssignableAutomation::bind(ParameterHost& plugin, int index, ParameterPtr p) {
  const int count = plugin.hostParameterHandler().count;
  if (index != -1 && index >= count) throw std::invalid_argument("Invalid index : " + std::to_string(index));
  unbind(plugin);
  if (index == -1) return {};
  hostIndex = index < -1 ? -1 : index;
  return plugin.setParameter(index, std::move(p));
}

void AssignableAutomation::unbind(ParameterHost& plugin) {
  int old = std::exchange(hostIndex, -1);
  if (old != -1 && old < plugin.hostParameterHandler().count) plugin.setParameter(old, {});
}

} // namespace KVPlug
