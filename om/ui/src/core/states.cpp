#include <om/ui/core/states.h>

#include <stdexcept>

namespace OM::Ui {

namespace {

constexpr std::array<std::int8_t, StateSet::count> positions = [] {
  std::array<std::int8_t, StateSet::count> p{};
  for (std::size_t i = 0; i < StateSet::count; ++i) p[std::size_t(StateSet::values[i])] = std::int8_t(i);
  return p;
}();

} // namespace

std::size_t StateSet::position(State state) {
  const auto v = std::int32_t(state);
  if (v < 0 || std::size_t(v) >= count) throw std::out_of_range("Editor state out of range");
  return std::size_t(positions[std::size_t(v)]);
}

StateSet::StateSet(std::initializer_list<State> states) {
  for (State s : states) add(s);
}

} // namespace OM::Ui
