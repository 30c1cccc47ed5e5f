/*
 * Assembles the setup page from a row of reload and save buttons and a set of tabs, and implements
 * the log and about views that two of the tabs hold. The tabs are appended in a fixed order, and
 * their pages are recorded in the same order so that they can be looked up by tab number.
 * Switching tabs tells the log feed whether its view is shown. The about view runs the update
 * check, whose answer may come after the view is gone, so it is reached through a weak pointer.
 * Listeners hold raw pointers to child widgets and are dropped before the children.
 */
#include <om/ui/panels/setup/setuppanel.h>

#include <om/ui/commands/items.h>
#include <om/ui/core/settingsfile.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/states.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/panels/setup/autolist.h>
#include <om/ui/panels/setup/placeslist.h>
#include <om/ui/panels/setup/programlist.h>
#include <om/ui/panels/setup/xcontrollist.h>

#include <om/settings/settings.h>

#include <kvlib/version/fullversion.h>
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/scrollpane.h>

#include <algorithm>
#include <utility>

namespace OM::Ui::SetupPanel {

namespace {

KVLib::Ref<KVUi::Button> pushButton(const char* text, const char* tooltip) {
  auto b = KVLib::makeRef<KVUi::Button>(std::string(text), 0, 0x100000);
  if (tooltip) b->setTooltip(std::string(tooltip));
  return b;
}

KVLib::Ref<KVUi::Panel> stackPanel(std::uint32_t flags) {
  return KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(flags, 5.0, KVUi::Size(5, 5)), 3);
}

} // namespace

// --- log ---

LogView::LogView(const Editor& editor)
    : KVUi::TextView(std::string(), KVUi::StyleFlags::ReadOnly), m_feed(editor, [this](const std::string& t) { show(t); }) {
  // The view needs the keyboard focus for the clipboard keys installed below to reach it.
  setFocusable(true);
  setWordWrap(true);
  KVUi::TransferHandler::installClipboardKeys(*this);
}

LogView::~LogView() = default;

KVUi::Size LogView::computeMinimalSize() {
  KVUi::Size s = KVUi::TextView::computeMinimalSize();
  s.w = 0;  // narrower than the longest line: it wraps
  return s;
}

// Replaces the whole text, so the feed has to pass everything that should stay visible, not just
// the new lines.
void LogView::show(const std::string& text) {
  setText(text);
  // The bounds read below must already belong to the new text, or the view would scroll to the old
  // end.
  forceRecomputeTree(false);
  // The last line in view.
  const KVUi::Rect& b = bounds();
  const double w = b.x2 - b.x1, h = b.y2 - b.y1, line = 16;
  // Asks for a strip 16 high at the bottom: a height of 200 gives 184 to 200. With a height of 10
  // the maximum keeps the top at 0 instead of -6.
  scrollRectToVisible(KVUi::Rect{0, std::max(0.0, h - line), w, h});
}

// --- about ---

std::string AboutView::aboutText() {
  const KVLib::FullVersion& v = KVLib::moduleVersion();
  // Without a build time in the version data, the moment this source file was compiled is used.
  const std::string built = v.buildTime.empty() ? std::string(__DATE__ " " __TIME__) : v.buildTime;
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\n"; };
  line(v.productName + " " + v.versionText);
  line(v.vendorUrl.empty() ? std::string("https://ombrix.invalid/") : v.vendorUrl);
  line("");
  line("Copyright (c) " + v.companyName + " " + built.substr(built.size() >= 4 ? built.size() - 4 : 0));
  line("Built " + built);
  line("This software is provided \"as is\", without warranties or conditions of any kind.");
  line("It is distributed under the terms of its licence agreement.");
  line("");
  line("Built with the KVPlug plug-in toolkit.");
  line("KVPlug speaks VST 2.4, VST 3, CLAP and AAX through interface definitions of its own, and uses libogg, "
       "libvorbis, libFLAC, mpg123, FFTW, SQLite, libxml2, libcurl and uriparser.");
  line("Some DSP algorithms follow public DSP code collections.");
  line("The KVUi toolkit draws with cairo, pango and HarfBuzz.");
  // Added without the helper, so the text does not end in a line break.
  text += "This product is not affiliated with any other maker of plug-ins or hosts.";
  return text;
}

AboutView::AboutView(Editor& editor, const Services& services) : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3) {
  m_text = KVLib::makeRef<KVUi::TextView>(std::string(), KVUi::StyleFlags::ReadOnly);
  setStyleId("about");
  setStyleClasses({"setup-panel"});
  m_text->setFocusable(true);
  m_text->setTextWidth(80);
  m_text->setWordWrap(true);
  KVUi::TransferHandler::installClipboardKeys(*m_text);
  add(KVLib::Ref<KVUi::Component>(m_text));
  auto row = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  row->add(KVLib::makeRef<KVUi::HSpacer>(1));
  auto check = pushButton("Check for updates", nullptr);
  check->addStyleClass("checkupdates");
  m_check = static_cast<KVUi::Button*>(row->add(std::move(check)));
  row->add(KVLib::makeRef<KVUi::HSpacer>(10));
  add(std::move(row));
  m_text->setText(aboutText());

  // The result comes back weakly held: a page gone first never hears it.
  using Checker = UpdateCheck<Services::CheckResult>;
  // The check function needs the checker that is still being made, so it captures this shared box,
  // which is filled once make() has returned. A strong pointer in it would let the checker keep
  // itself alive through its own function.
  auto self = std::make_shared<std::weak_ptr<Checker>>();
  KVUi::Button* button = m_check;
  // Copied, so that a later check does not depend on the services reference outliving the
  // constructor.
  auto start = services.checkForUpdates;
  Editor* e = &editor;
  m_checker = Checker::make(
      [start, self, button](Checker::Done done) {
        if (!start) {  // no check to run: ends at once, telling nothing
          button->setEnabled(true);
          return done(Services::CheckResult(std::any()));
        }
        start([self, button, done = std::move(done)](Services::CheckResult result) {
          // Must come before the button is touched: once the page has gone, the raw button pointer
          // may be dangling.
          if (!self->lock()) return;
          // Enabled before the result is passed on, so the button does not wait for whatever
          // done() sets off, such as a message.
          button->setEnabled(true);
          done(std::move(result));
        });
      },
      [e](const std::string& title, const std::string& text) {
        WindowServices::Question q;
        q.title = title;
        q.text = text;
        q.icon = WindowServices::Icon::information;
        q.buttons = {"OK"};
        e->window().ask(q);
      },
      KVLib::moduleVersion().versionText);
  *self = m_checker;
  m_action = m_check->addActionListener([this] {
    if (!m_checker->enabled()) return;
    // Disabled before the check starts, because a check without a service ends at once and enables
    // the button again. In the other order the button could stay disabled.
    m_check->setEnabled(false);
    m_checker->press();
  });
}

// Drops the press listener first, then the checker. Losing the checker lets the weak pointer
// expire, and a late result is then ignored.
AboutView::~AboutView() {
  m_action = {};
  m_checker.reset();
}

// --- the page ---

Panel::Panel(Editor& editor, Services services)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3), m_editor(editor),
      m_services(std::move(services)) {
  setStyleId("setup-panel");
  auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5, 5)), 1);
  m_reload = static_cast<KVUi::Button*>(row->add(pushButton("Reload settings", "Reload settings from disk")));
  m_save = static_cast<KVUi::Button*>(row->add(pushButton("Save settings", "Save settings to disk")));
  row->add(KVLib::makeRef<KVUi::HSpacer>(20));
  m_registrations.push_back(m_reload->addActionListener([this] { reload(); }));
  m_registrations.push_back(m_save->addActionListener([this] { save(); }));

  auto tabs = KVLib::makeRef<KVUi::TabbedPane>(nullptr, 8);
  m_tabs = tabs.get();
  // Appends the tab and records its page, so an index in m_pages equals the tab's index. For a
  // scrolled page the inner component is recorded, not the scroll pane around it.
  auto addTab = [this](KVLib::Ref<KVUi::Component> page, const char* title, const char* styleId, KVUi::Component* inner) {
    KVUi::Component* added = m_tabs->addTab(std::move(page), std::string(title), nullptr, m_tabs->tabCount());
    if (styleId) added->setStyleId(styleId);
    m_pages.push_back(inner ? inner : added);
  };
  auto scrolled = [&](KVLib::Ref<KVUi::Component> page, const char* title) {
    // Taken before the page is moved into the scroll pane, as the reference is given away there.
    KVUi::Component* inner = page.get();
    addTab(KVLib::makeRef<KVUi::ScrollPane>(std::move(page), 2), title, nullptr, inner);
  };
  scrolled(KVLib::makeRef<SettingsPanel>(editor, m_services), "Settings");
  scrolled(KVLib::makeRef<OutputEditor>(editor), "Outputs");
  addTab(KVLib::makeRef<ProgramList<Performance>>(editor), "Performances", "performances", nullptr);
  addTab(KVLib::makeRef<ProgramList<Program>>(editor), "Programs", "programs", nullptr);
  addTab(KVLib::makeRef<PlacesList>(editor), "Places", nullptr, nullptr);
  addTab(KVLib::makeRef<XControlList>(editor), "Ext. Controls", nullptr, nullptr);
  addTab(KVLib::makeRef<AutoList>(editor), "Automation", nullptr, nullptr);
  KVLib::Ref<KVUi::Component> library;
  if (m_services.library) library = m_services.library();
  // The service may be unset or return nothing. An empty panel keeps the tab in place, so Log and
  // About keep their indices.
  if (!library) library = KVLib::makeRef<KVUi::Panel>(nullptr, 3);
  addTab(std::move(library), "Library", nullptr, nullptr);

  // The log ticks only while its tab is shown.
  const std::uint64_t logIndex = m_tabs->tabCount();
  auto log = KVLib::makeRef<LogView>(editor);
  m_log = log.get();
  auto logPage = stackPanel(0x208);
  logPage->add(KVLib::makeRef<KVUi::ScrollPane>(std::move(log), 2));
  auto logRow = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  KVUi::Button* clear = static_cast<KVUi::Button*>(logRow->add(pushButton("Clear log", nullptr)));
  logRow->add(KVLib::makeRef<KVUi::HSpacer>(10));
  logPage->add(std::move(logRow));
  LogView* view = m_log;
  // The raw view pointer stays valid because the destructor clears the registrations before it
  // removes the tabs.
  m_registrations.push_back(clear->addActionListener([view] { view->feed().clear(); }));
  KVUi::TabbedPane* pane = m_tabs;
  m_registrations.push_back(m_tabs->selectionModel()->addListener([pane, view, logIndex](const KVUi::ListSelectionEvent&) {
    view->feed().setShown(pane->selectedIndex() == logIndex);
  }));
  logPage->setStyleClasses({"setup-panel"});
  addTab(std::move(logPage), "Log", "log", nullptr);
  addTab(KVLib::makeRef<AboutView>(editor, m_services), "About", nullptr, nullptr);

  add(std::move(row));
  add(std::move(tabs));
}

// Removing the tabs could still change the selection, and that listener uses the log view, so the
// listeners go first.
Panel::~Panel() {
  m_registrations.clear();
  removeAll();
}

// The tab's number is used directly as an index, so the order of the addTab() calls must match the
// Tab values. A number out of range throws.
KVUi::Component& Panel::page(Tab tab) const { return *m_pages.at(tab); }

// Saving asks nothing, but reloading discards changes, so a refused question returns before
// anything is read.
void Panel::reload() {
  if (!confirm(m_editor, "Reload settings", "Really reload settings? All changes will be lost.")) return;
  reloadSettings(m_editor);
}

void Panel::save() { saveSettings(m_editor); }

} // namespace OM::Ui::SetupPanel
