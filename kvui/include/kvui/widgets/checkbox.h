// Checkbox: a button that toggles a boolean on each click, drawn by the built-in look as a box
// with a tick beside its label. Without a model it owns a boolean model starting false.
#pragma once

#include <kvui/widgets/button.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KVUi {

class Checkbox : public Button {
public:
  // Toggle model, and no "ui-button" class.
  static constexpr std::uint32_t addedFlags = StyleFlags::Toggle | StyleFlags::IconLeft;

  Checkbox(const std::string& text, std::uint64_t textWidth, StyleFlags flags);
  Checkbox(KVLib::Ref<Component> content, StyleFlags flags);
  Checkbox(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t textWidth, StyleFlags flags);
  Checkbox(std::shared_ptr<ValueModel> model, KVLib::Ref<Component> content, StyleFlags flags);
  ~Checkbox() override;
};

} // namespace KVUi
