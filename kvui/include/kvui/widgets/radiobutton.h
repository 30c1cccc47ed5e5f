// Radiobutton: a button with a round box beside its label that turns on when pressed and never
// turns itself off (a sticky model). Exclusivity comes from a ButtonGroup (Button::setGroup).
#pragma once

#include <kvui/widgets/button.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KVUi {

class Radiobutton : public Button {
public:
  // model holds a bool. The box is at the left unless flags carry IconRight.
  Radiobutton(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t labelOption, StyleFlags flags);
  // Over a boolean model of its own, false.
  Radiobutton(const std::string& text, std::uint64_t labelOption, StyleFlags flags);
  ~Radiobutton() override;

  static std::uint32_t buttonFlags(std::uint32_t flags) noexcept {
    return flags | StyleFlags::Sticky | (flags & StyleFlags::IconRight ? 0u : std::uint32_t(StyleFlags::IconLeft));
  }
};

} // namespace KVUi
