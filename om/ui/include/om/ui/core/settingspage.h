// What the settings page shows, without its window: one row per setting in the page's order,
// each with its label, the kind of control and the value model that control shares. The
// program-change mode and bank-select rows edit the current bank's live values, and the
// settings follow them so that "Save settings" stores them; a move of the octave offset asks
// for the two automapping key rows to be repainted, as their note names depend on it. Controls
// over lists (velocity curve, skin, disk-streaming buffer, threads) have no model here.
#pragma once

#include <om/ui/core/settingmodels.h>

#include <kvui/models/event.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace OM::Ui {

class SettingsPage {
public:
  enum class Kind { Switch, Enumeration, Number, Key, Text, Curve, Skin, DfdBuffer, Threads };
  struct Row {
    std::string_view label;
    Kind kind;
    std::shared_ptr<KVUi::ValueModel> model;  // null for the list controls
  };
  // Rows are counted from 1, below the heading.
  static constexpr std::size_t programChangeRow = 29, bankSelectRow = 30, octaveOffsetRow = 25;
  static constexpr std::size_t lowKeyRow = 21, highKeyRow = 22;

  explicit SettingsPage(const Editor& editor);
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  const std::vector<Row>& rows() const noexcept { return m_rows; }
  const Row& row(std::size_t number) const { return m_rows.at(number - 1); }
  // The palette row's file chosen: one settings edit that takes the palette read from the file.
  // A file that does not read is reported through the plug-in and the palette stays.
  void choosePalette(const std::string& file);

  // Called with the row number of each key row to repaint.
  std::function<void(std::size_t)> repaintRow;

private:
  template <class P, class S> void add(std::string_view label, Kind kind, S& setting);
  void add(std::string_view label, Kind kind) { m_rows.push_back({label, kind, nullptr}); }

  Editor m_editor;
  std::vector<Row> m_rows;
  std::vector<KVUi::Event::Registration> m_listeners;
};

} // namespace OM::Ui
