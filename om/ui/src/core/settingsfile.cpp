#include <om/ui/core/settingsfile.h>

#include <om/ui/core/product.h>
#include <om/ui/core/states.h>

#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace OM::Ui {

namespace {

template <class T> void storeRelaxed(T& to, T value) noexcept {
  std::atomic_ref<T>(to).store(value, std::memory_order_relaxed);
}

} // namespace

void reloadSettings(const Editor& editor) {
  Settings& settings = editor.settings();
  Ombrix& plugin = pluginOf(editor);
  settings.reload();
  {
    ProductLock lock(editor.root());
    Bank& bank = plugin.editedBank();
    storeRelaxed(bank.programChangeMode, settings.programChangeMode);
    storeRelaxed(bank.useBankSelect, settings.useBankSelect);
    for (std::size_t i = 0; i < bank.xctrls.size(); ++i) {
      storeRelaxed(bank.xctrls[i].ctrl, settings.externalControllers[i].controller);
      storeRelaxed(bank.xctrls[i].offset, settings.externalControllers[i].offset);
    }
    for (std::size_t i = 0; i < bank.automationOffsets.size(); ++i)
      storeRelaxed(bank.automationOffsets[i], settings.automationOffsets[i]);
  }
  plugin.applyQualitySettings();
  editor.notify(State::Settings, EditorTags::editChange);
}

void saveSettings(const Editor& editor) {
  Settings& settings = editor.settings();
  {
    ProductLock lock(editor.root());
    const Bank& bank = pluginOf(editor).bank();
    settings.programChangeMode = bank.programChangeMode;
    settings.useBankSelect = bank.useBankSelect;
    for (std::size_t i = 0; i < bank.xctrls.size(); ++i)
      settings.externalControllers[i] = {bank.xctrls[i].ctrl, bank.xctrls[i].offset};
    std::copy(bank.automationOffsets.begin(), bank.automationOffsets.end(), settings.automationOffsets.begin());
  }
  settings.save();
}

std::span<const std::uint32_t> processingThreadChoices() {
  static const std::vector<std::uint32_t> choices = [] {
    std::vector<std::uint32_t> v(std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint32_t(i + 1);
    return v;
  }();
  return choices;
}

std::size_t processingThreadChoice(std::uint32_t count, std::size_t choices) {
  return count >= 1 && count <= choices ? std::size_t(count - 1) : noChoice;
}

std::uint32_t processingThreadsAt(std::size_t index) {
  return std::uint32_t(std::min<std::size_t>(index + 1, 128));
}

std::size_t dfdBufferChoice(std::uint64_t size) {
  for (std::size_t i = 0; i < std::size(dfdBufferSizes); ++i)
    if (dfdBufferSizes[i] == size) return i;
  return noChoice;
}

} // namespace OM::Ui
