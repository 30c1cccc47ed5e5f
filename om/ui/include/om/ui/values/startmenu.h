// The drop-down of the sample start offset's kinds (time, percent, phase percent, samples). Its
// items hold a kind's index; their text is the kind's name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace OM::Ui {

class StartMenu {
public:
  // The names of the kinds, in the order of the start offset's alternatives.
  static constexpr std::array<std::string_view, 4> kindNames = {"Time", "Percent", "Phase Percent", "Samples"};

  // The unit of a kind index: written as the kind's name, never read (the menu sets indices,
  // nobody types them).
  struct index_trait {
    // std::out_of_range for an index past the kinds.
    static std::string_view name(std::uint64_t index);
    static std::ostream& write(std::ostream& out, std::uint64_t index);
    // Always std::runtime_error "Should not reach".
    [[noreturn]] static std::istream& read(std::istream& in, std::uint64_t& index);
  };
};

} // namespace OM::Ui
