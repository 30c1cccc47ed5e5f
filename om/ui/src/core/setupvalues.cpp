#include <om/ui/core/setupvalues.h>

#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>

#include <om/model/bank.h>
#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <stdexcept>

namespace OM::Ui {

namespace {

void checkRows(const std::vector<std::uint64_t>& rows, std::size_t bankSize, std::size_t settingsSize) {
  for (std::uint64_t i : rows)
    if (i >= bankSize || i >= settingsSize) throw std::out_of_range("invalid array<T, N> subscript");
}

} // namespace

void setAutomationOffsets(const Editor& editor, const std::vector<std::uint64_t>& rows, float x) {
  x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
  Bank& bank = pluginOf(editor).editedBank();
  Settings& settings = editor.settings();
  checkRows(rows, bank.automationOffsets.size(), settings.automationOffsets.size());
  for (std::uint64_t i : rows) {
    std::atomic_ref<float>(bank.automationOffsets[i]).store(x, std::memory_order_relaxed);
    settings.automationOffsets[i] = x;
  }
}

void setExternalControllers(const Editor& editor, const std::vector<std::uint64_t>& rows,
                            std::optional<std::uint8_t> ctrl, std::optional<std::int8_t> bias) {
  Bank& bank = pluginOf(editor).editedBank();
  Settings& settings = editor.settings();
  checkRows(rows, bank.xctrls.size(), settings.externalControllers.size());
  if (bias && *bias < 0) bias = 0;
  for (std::uint64_t i : rows) {
    if (ctrl) {
      std::atomic_ref<std::uint8_t>(bank.xctrls[i].ctrl).store(*ctrl, std::memory_order_relaxed);
      settings.externalControllers[i].controller = *ctrl;
    }
    if (bias) {
      std::atomic_ref<std::int8_t>(bank.xctrls[i].offset).store(*bias, std::memory_order_relaxed);
      settings.externalControllers[i].offset = *bias;
    }
  }
}

} // namespace OM::Ui
