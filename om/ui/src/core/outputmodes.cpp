#include <om/ui/core/outputmodes.h>

#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>
#include <om/settings/settings.h>

#include <stdexcept>

namespace OM::Ui {

KVUi::Value BusModeModel::valueOf(std::int64_t n) const {
  if (n < 0 || n > 1) throw std::out_of_range("invalid array<T, N> subscript");
  return KVUi::Value(SettingValue<BusModeParam>{BusModeParam::list_type::values[std::size_t(n)]});
}

void BusModeModel::readOnly() { throw std::runtime_error("read-only value"); }

OutputModes::OutputModes(const Editor& editor, Arrange arrange) : m_editor(editor), m_arrange(std::move(arrange)) {
  if (!m_arrange) m_arrange = [](KVPlug::AudioPlugin::Bus& bus, KVPlug::BusMode mode) { return bus.setArrangement(mode); };
  Settings& settings = editor.settings();
  const auto buses = pluginOf(editor).buses(KVPlug::AudioPlugin::Output);
  for (std::size_t i = 0; i < buses.size(); ++i) {
    // Found at each access: a reload may rebuild the list.
    auto locate = [&settings, i]() -> std::uint8_t& {
      if (settings.outputs.size() <= i) settings.outputs.resize(i + 1, 2);
      return settings.outputs[i];
    };
    m_rows.push_back({buses[i].name, std::make_shared<BusModeModel>(buses[i]),
                      std::make_shared<SettingModel<BusModeParam, std::uint8_t>>(editor, locate),
                      buses[i].supportedModes.count() > 1});
  }
}

bool OutputModes::click(std::size_t output) {
  const Row& row = m_rows.at(output);
  if (!row.switchable) return false;
  KVPlug::AudioPlugin::Bus& bus = pluginOf(m_editor).buses(KVPlug::AudioPlugin::Output)[output];
  const KVPlug::BusModeSet& set = bus.supportedModes;
  const auto stored = KVPlug::BusMode(row.stored->read());
  int at = -1;
  try {
    at = KVPlug::busModePosition(stored);
  } catch (const std::out_of_range&) {
  }
  int next = -1;
  if (at >= 0 && set.test(std::size_t(at)))
    for (int p = at + 1; p < int(set.size()) && next < 0; ++p)
      if (set.test(std::size_t(p))) next = p;
  for (int p = 0; p < int(set.size()) && next < 0; ++p)  // wrap, or a stored layout not supported
    if (set.test(std::size_t(p))) next = p;
  const KVPlug::BusMode mode = KVPlug::busModeAt(next);
  // Only the page's two layouts can be stored; a bus that cycles through others keeps its byte.
  if (BusModeParam::list_type::index(mode) < BusModeParam::count)
    row.stored->setValue(KVUi::Value(SettingValue<BusModeParam>{mode}));
  return m_arrange(bus, mode);
}

} // namespace OM::Ui
