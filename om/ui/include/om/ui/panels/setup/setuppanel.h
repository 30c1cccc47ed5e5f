// The setup page of the editor: "Reload settings" and "Save settings" over ten tabs (settings,
// outputs, the bank's performances and programs, places, external controllers, automation,
// library, log, about). What only the root knows (its skins, its update check, the library page)
// comes in as Services; without them the skin list is empty, the check button does nothing and
// the library tab is an empty page. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/outputmodes.h>
#include <om/ui/core/settingspage.h>
#include <om/ui/core/setupfeeds.h>
#include <om/ui/panels/editing.h>

#include <omengine/curveref.h>

#include <kvlib/core/refcount.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/textview.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace OM {
class Settings;
}

namespace OM::Ui::SetupPanel {

struct Services {
  // The update check's result: no newer build, or the root's own answer (a newer build it
  // announces, or the failure it logs).
  using CheckResult = std::variant<std::monostate, std::any>;
  using CheckDone = std::function<void(CheckResult)>;

  // The library tab's page; empty or giving null: an empty page.
  std::function<KVLib::Ref<KVUi::Component>()> library;
  // Starts the root's asynchronous check; done is called later on the UI thread.
  std::function<void(CheckDone)> checkForUpdates;
  // The skins the root found, the one it shows, and a switch to another that answers whether
  // that skin (not a fallback) is loaded now.
  std::function<std::vector<std::string>()> skinNames;
  std::function<std::string()> skinName;
  std::function<bool(const std::string&)> applySkin;
};

// The settings tab: a label and one or two controls per setting, each gesture one undo step of
// the settings (the skin list excepted: a skin change is not undoable).
class SettingsPanel : public KVUi::Panel, public WidgetController<Settings, Editor> {
public:
  SettingsPanel(Editor& editor, const Services& services);
  ~SettingsPanel() override;

  const SettingsPage& page() const noexcept { return *m_page; }
  // Rows counted from 1 below the heading: the row's label and its first control.
  KVUi::Component& control(std::size_t row) const { return *m_controls.at(row - 1); }
  KVUi::Component& label(std::size_t row) const { return *m_labels.at(row - 1); }
  std::size_t rowCount() const noexcept { return m_controls.size(); }
  // The browse buttons of the peak folder and palette rows.
  KVUi::Button& peaksBrowse() const noexcept { return *m_peaksBrowse; }
  KVUi::Button& paletteBrowse() const noexcept { return *m_paletteBrowse; }
  KVUi::Dropdown& skinList() const { return dropdown(skinRow); }
  // The velocity curve row's change, as its curve editor applies it: the settings take the
  // changed curve (their own type), within the editor's edit of the settings.
  void changeCurve(const std::function<void(KVLib::Ref<OMEngine::VelocityCurve>&)>& change);
  KVUi::Dropdown& dfdList() const { return dropdown(dfdRow); }
  KVUi::Dropdown& threadList() const { return dropdown(threadsRow); }

  static constexpr std::size_t curveRow = 27, peaksFolderRow = 42, skinRow = 44, paletteRow = 49, dfdRow = 55, threadsRow = 56;

private:
  KVUi::Dropdown& dropdown(std::size_t row) const { return static_cast<KVUi::Dropdown&>(control(row)); }
  void addRow(std::string_view label, std::vector<KVLib::Ref<KVUi::Component>> controls);
  KVLib::Ref<KVUi::Component> makeControl(const SettingsPage::Row& row, std::size_t number, const Services& services);
  KVLib::Ref<KVUi::Component> browseRow(std::size_t number, const SettingsPage::Row& row);
  void browsePeaks();
  void browsePalette();
  void chooseSkin();
  void chooseDfd();
  void chooseThreads();

  std::unique_ptr<SettingsPage> m_page;
  int m_row = 1;
  std::vector<KVUi::Component*> m_labels, m_controls;
  KVUi::Button* m_peaksBrowse = nullptr;
  KVUi::Button* m_paletteBrowse = nullptr;
  // The curve editor edits the engine's curve type: a copy of the settings' curve, made again
  // whenever the settings hold another one.
  KVLib::Ref<OMEngine::VelocityCurve>& curve();
  KVLib::Ref<OMEngine::VelocityCurve> m_curve;
  const void* m_curveSource = nullptr;
  // The root's skin switch, kept for the skin list's listener.
  std::function<bool(const std::string&)> m_applySkin;
  bool m_resyncing = false;
  std::vector<KVUi::Event::Registration> m_registrations;
};

// The log tab's text: the editor's log, fetched whole on idle ticks while the tab is shown.
class LogView : public KVUi::TextView {
public:
  explicit LogView(const Editor& editor);
  ~LogView() override;

  KVUi::Size computeMinimalSize() override;
  // As wide as the page: lines wrap at its width.
  std::uint8_t stretch() override { return 1; }
  LogFeed& feed() noexcept { return m_feed; }

private:
  void show(const std::string& text);

  LogFeed m_feed;
};

// The about tab: the product's text and "Check for updates", one check at a time.
class AboutView : public KVUi::Panel {
public:
  AboutView(Editor& editor, const Services& services);
  ~AboutView() override;

  KVUi::TextView& text() const noexcept { return *m_text; }
  KVUi::Button& checkButton() const noexcept { return *m_check; }
  // The about text, lines joined with line ends.
  static std::string aboutText();

private:
  KVLib::Ref<KVUi::TextView> m_text;
  KVUi::Button* m_check = nullptr;
  std::shared_ptr<UpdateCheck<Services::CheckResult>> m_checker;
  KVUi::Event::Registration m_action;
};

// The setup page itself.
class Panel : public KVUi::Panel {
public:
  enum Tab : std::uint64_t {
    SettingsTab, OutputsTab, PerformancesTab, ProgramsTab, PlacesTab,
    XControlsTab, AutomationTab, LibraryTab, LogTab, AboutTab
  };

  Panel(Editor& editor, Services services);
  ~Panel() override;

  KVUi::TabbedPane& tabs() const noexcept { return *m_tabs; }
  KVUi::Button& reloadButton() const noexcept { return *m_reload; }
  KVUi::Button& saveButton() const noexcept { return *m_save; }
  // The page in a tab, through its scroll pane where it has one.
  KVUi::Component& page(Tab tab) const;
  LogView& logView() const noexcept { return *m_log; }

  // The buttons' actions: reload asks first ("Reload settings"); save asks nothing.
  void reload();
  void save();

private:
  Editor& m_editor;
  Services m_services;
  KVUi::Button* m_reload = nullptr;
  KVUi::Button* m_save = nullptr;
  KVUi::TabbedPane* m_tabs = nullptr;
  LogView* m_log = nullptr;
  std::vector<KVUi::Component*> m_pages;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui::SetupPanel

namespace OM::Ui {

// The outputs tab: per output bus its name, the layout it has ("Plugin") and the layout the
// settings keep ("Settings"); a click on a switchable current layout moves both to the next.
class OutputEditor : public KVUi::Panel {
public:
  explicit OutputEditor(Editor& editor);
  ~OutputEditor() override;

  const OutputModes& modes() const noexcept;
  // Row of an output (from 0): its current and stored pictures.
  KVUi::Component& currentPicture(std::size_t output) const { return *m_current.at(output); }
  KVUi::Component& storedPicture(std::size_t output) const { return *m_stored.at(output); }

private:
  std::unique_ptr<OutputModes> m_modes;
  std::vector<KVUi::Component*> m_current, m_stored;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui
