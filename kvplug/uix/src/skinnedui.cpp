/*
 * Loads the skin of a plugin editor, falls back when that fails, and offers debugging shortcuts. A
 * skin name is resolved to a file or a resource by resolveSkin(), loaded by loadSkin() and set on
 * a frame by applySkin(), which catches errors and retries with ever simpler choices. m_skin,
 * m_skinName and m_searchFolders carry the state between these steps. The shortcuts are added in
 * opened() only when an environment variable asks for them, and closing() drops the listeners and
 * the debugger.
 */
#include <kvplug/uix/skinnedui.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/registry.h>

#include <kvlib/core/env.h>
#include <kvlib/fs/directory.h>
#include <kvlib/fs/filename.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/res/resource.h>
#include <kvui/components/frame.h>
#include <kvui/debug/debugger.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include <fstream>
#include <ios>
#include <regex>
#include <stdexcept>

namespace KVPlug::Uix {

namespace {

// The wait cursor for one attempt, also when it fails.
class WaitCursor {
public:
  explicit WaitCursor(KVUi::Frame* frame) : m_frame(frame && frame->isOpen() ? frame : nullptr) {
    if (m_frame) m_frame->setCursor(1);
  }
  ~WaitCursor() {
    if (m_frame) m_frame->setCursor(0);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  KVUi::Frame* m_frame;
};

KVUi::KeyCode shortcut(char c, bool shift) {
  KVUi::KeyCode k;
  k.character = c;
  k.modifiers = std::uint16_t(KVUi::ButtonState::Control | (shift ? KVUi::ButtonState::Shift : 0));
  return k;
}

} // namespace

SkinnedUi::SkinnedUi(AudioPlugin* plugin, std::int32_t defaultKnobMode, KVLib::FS::Paths folders,
                     const std::string& skinName, bool searchFolders)
    : PluginEditorUi(plugin, defaultKnobMode), m_folders(std::move(folders)), m_skinName(skinName),
      m_defaultSkinName(skinName), m_searchFolders(searchFolders) {
  // These folders have to be added before scanSkins(), which walks m_folders as it stands at that
  // moment.
  if (const std::string extra = KVLib::getenv("KVUI_SKINS_PATHS"); !extra.empty())
    for (const std::string& folder : KVLib::FS::Paths(extra)) m_folders.add(folder);
  scanSkins();
}

SkinnedUi::~SkinnedUi() {
  // Dropped first, so that closing the debugger does not call back into an object being destroyed.
  // Errors are swallowed below because a destructor must not throw.
  m_debuggerClosed.reset();
  if (m_debugger) {
    try {
      m_debugger->close();
    } catch (...) {
    }
  }
}

// Walks the folders and their subfolders with a work list instead of recursion. The default skin
// is listed first whether or not a file of that name turns up. Entries are bare file names without
// a folder, so two files of the same name give two equal entries.
void SkinnedUi::scanSkins() {
  static const std::regex skinFile(".*\\.skin", std::regex::ECMAScript | std::regex::icase);
  std::vector<std::string> found{m_defaultSkinName};
  std::vector<std::string> work(m_folders.begin(), m_folders.end());
  while (!work.empty()) {
    const std::string folder = std::move(work.back());
    work.pop_back();
    for (KVLib::FS::DirectoryIterator it(folder), end; it != end; ++it) {
      if (it->type == KVLib::FS::DirectoryIterator::Entry::Folder)
        work.push_back(KVLib::FS::Filename::join(folder, it->name).str());
      else if (it->type == KVLib::FS::DirectoryIterator::Entry::File && std::regex_match(it->name, skinFile))
        found.push_back(it->name);
    }
  }
  skins = std::move(found);
}

void SkinnedUi::setSkinName(const std::string& name) {
  m_skinName = name;
  // Without this loadSkin() could return early and keep the skin of the old name. The new one is
  // loaded at the next applySkin(), not here.
  m_skin = nullptr;
  m_searchFolders = true;
}

// Tries the name as a path, then its file name in the skin folders if m_searchFolders allows it,
// and last takes it as a resource. The last step does not check that the resource exists, so a bad
// name shows up only when the skin is loaded.
KVLib::URL SkinnedUi::resolveSkin(const std::string& name) const {
  KVLib::FS::Filename file(name);
  if (!file.isFile() && m_searchFolders)
    if (auto found = m_folders.find(file.name(), KVLib::FS::Paths::FileOnly)) file = KVLib::FS::Filename(*found);
  if (!file.empty() && file.isFile()) return KVLib::URL::fromPath(file);
  return KVLib::ResourceID(name).url();
}

void SkinnedUi::loadSkin(bool force) {
  bool changed = false;
  // A file that has vanished does not count as changed, so the skin already loaded stays in use.
  if (m_skinFile && KVLib::FS::exists(m_skinFile->first))
    changed = KVLib::FS::stat(m_skinFile->first) != m_skinFile->second;
  if (m_skin && !force && !changed) return;
  const KVLib::URL url = resolveSkin(m_skinName);
  m_skin = KVLib::makeRef<KVUi::Skin>(url);
  if (url.scheme() == "file") {
    const std::string local = KVLib::FS::Filename(url).str();
    m_skinFile.emplace(local, KVLib::FS::stat(local));
  }
}

// Example without force, where every load fails: first the chosen name, then the default name with
// the folders searched, then the default name without them, and finally the built-in look. Each
// failure changes m_skinName or m_searchFolders, or returns, which is what ends the loop. With
// force the third try is left out. A fallback to the default name stays in m_skinName afterwards.
void SkinnedUi::applySkin(KVUi::Frame* frame, bool force) {
  if (!frame) return;
  m_searchFolders = true;
  for (;;) {
    try {
      WaitCursor wait(this->frame());
      loadSkin(force);
      frame->setSkin(m_skin);
      return;
    } catch (...) {
      reportException();
    }
    // If setSkin() threw, m_skin already holds the failing skin, and loadSkin() would hand it out
    // again instead of loading the next choice.
    m_skin = nullptr;
    if (m_skinName == m_defaultSkinName && m_searchFolders && !force) {
      m_searchFolders = false;
    } else if (m_skinName == m_defaultSkinName) {
      frame->setSkin(KVUi::LookAndFeel::skin());
      return;
    } else {
      m_skinName = m_defaultSkinName;
    }
  }
}

void SkinnedUi::reloadSkin(bool force) {
  applySkin(frame(), force);
  resizeToPreferred();
}

std::string SkinnedUi::dumpSkin(bool flag) {
  KVUi::Frame* f = frame();
  if (!f) return {};
  const AudioPlugin* p = plugin();
  const std::string name = p && p->info && !p->info->longName.empty() ? p->info->longName : std::string("plugin");
  KVLib::FS::TempFile file = KVLib::FS::TempFile::create(name + ".xml");
  const std::string path = file.name.absolute();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not open " + path);
    // m_skin is null after every load has failed; the frame then shows the built-in look, and that
    // is what gets printed.
    const KVLib::Ref<KVUi::Skin> skin = m_skin ? m_skin : KVUi::LookAndFeel::skin();
    skin->print(*f, out, flag);
    out.flush();
    if (!out) throw std::runtime_error("Could not write " + path);
  }
  file.keep();
  return path;
}

void SkinnedUi::toggleDebugger(KVUi::Frame& inspected) {
  // Must precede the close below: the old debugger's listener would otherwise queue a call that
  // clears m_debugger after the new one has been stored there. An open debugger is replaced by a
  // new one on the given frame, not just closed.
  m_debuggerClosed.reset();
  if (m_debugger) {
    KVLib::Ref<KVUi::Frame> old = std::move(m_debugger);
    old->close();
  }
  auto debugger = KVLib::makeRef<KVUi::Debugger>(&inspected);
  debugger->open();
  m_debugger = debugger;
  m_debuggerClosed = m_debugger->addListener(KVUi::Tags::frameClosed, [this](const KVUi::FrameEvent&) {
    // Released after the event: the frame is still firing it.
    if (KVUi::Frame* f = frame()) f->invokeLater([this] { m_debugger = nullptr; });
  });
}

void SkinnedUi::addListeners(KVUi::Frame& f) {
  f.addKeyedListener(shortcut('R', false), [this](KVUi::Component*) { reloadSkin(false); }, 1);
  f.addKeyedListener(shortcut('R', true), [this](KVUi::Component*) { reloadSkin(true); }, 1);
  f.addKeyedListener(shortcut('G', false), [this, &f](KVUi::Component*) { toggleDebugger(f); }, 1);
  f.addKeyedListener(shortcut('P', false), [this](KVUi::Component*) { dumpSkin(false); }, 1);
  f.addKeyedListener(shortcut('P', true), [this](KVUi::Component*) { dumpSkin(true); }, 1);
  // Calls itself for each popup, so the shortcuts also work there and in the popup's own popups.
  // The debugger's frame is left out.
  m_registrations.push_back(f.addListener(KVUi::Tags::framePopup, [this](const KVUi::FrameEvent& e) {
    auto* popup = dynamic_cast<KVUi::Frame*>(e.component);
    if (popup && popup != m_debugger.get()) addListeners(*popup);
  }));
}

void SkinnedUi::opened() {
  if (frame() && KVLib::isTrue(KVLib::getenv("KVUI_SKINS_DEBUG"))) addListeners(*frame());
}

void SkinnedUi::closing() {
  m_registrations.clear();
  // Reset before the close, so that no deferred call is queued on a frame that is itself closing.
  m_debuggerClosed.reset();
  if (m_debugger) {
    KVLib::Ref<KVUi::Frame> old = std::move(m_debugger);
    old->close();
  }
}

} // namespace KVPlug::Uix
