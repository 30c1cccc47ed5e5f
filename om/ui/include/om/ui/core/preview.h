// The preview of browsed files: the file selected in the file panel, the library or a load dialog
// is loaded in the background and, when it fits the current target, installed there for the time
// being (a program file as the slot's program, a wave or wave-matrix file as the source of the
// selected region or matrix cell), so the keyboard plays it in context. The next file, a change of
// target, the start of any edit and every undo or redo take it back first. A wave file can also be
// auditioned alone through the plug-in's previewer. load() loads a file for good into the target.
//
// Targets by mode: 1 the current slot editor's slot (and, after that, its selected region), 2 the
// selected region, 3 the selected matrix cell; 0 follows none. Events: 'PRELSTAT' the target
// moved, 'PRELBEGI' a preview was installed, 'PRELEND ' every stop. UI thread only; the
// temporary changes of lists and mappings are made under the plug-in mutex, without undo.
#pragma once

#include <om/ui/core/editor.h>

#include <om/model/bank.h>
#include <om/model/mapping.h>
#include <om/model/programslot.h>

#include <kvlib/core/notifications.h>
#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvui/models/event.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace KVPlug {
class BasicPollSource;
}

namespace OM::Ui {

class SlotEditor;

class Preview {
public:
  struct Event : KVUi::Event::Object<Preview> {};
  using Events = KVUi::Event::Source<Event>;
  static constexpr std::uint64_t targetMoved = KVUi::Event::tag("PRELSTAT");
  static constexpr std::uint64_t installed = KVUi::Event::tag("PRELBEGI");
  static constexpr std::uint64_t ended = KVUi::Event::tag("PRELEND ");

  using Target = std::variant<std::monostate, ProgramSlot*, Mapping*>;

  // autoPlay is the setting "autoplayWavesInBrowser", read here, never written. Made by the
  // shared state, which it listens to.
  Preview(Editor& editor, Editor::Impl& shared, const bool& autoPlay);
  // Drops what is installed without taking it back: the model goes with the editor.
  ~Preview();
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // The "Preview load selected" switch; a change takes back what is installed.
  void setEnabled(bool enabled);
  bool enabled() const noexcept;
  void setMode(int mode);
  // The mode while enabled, else 0.
  int mode() const noexcept;

  // The file the user selected, or none. True when a background load started or the file is
  // the one selected already.
  bool select(const std::optional<KVLib::URL>& url);
  bool select(const KVLib::VFS::ItemRef& item);
  // Loads the file for good into the target, one undo step; the installed preview's objects are
  // reused when it is that file.
  void load(const KVLib::URL& url);

  // Auditions the selected wave from the frame on, loading it first when needed.
  void play(std::uint32_t start);
  bool isPlaying() const noexcept;
  void stopPlaying();
  float& volume();

  // Whether a preview is installed.
  bool previewing() const noexcept;
  // Takes back what is installed; 'PRELEND ' in any case.
  void stop();

  Target target() const noexcept;
  SlotEditor* targetEditor() const noexcept;
  const std::optional<KVLib::URL>& url() const noexcept;
  const LoadResult& item() const noexcept;

  Events& source() noexcept;
  KVPlug::BasicPollSource& pollSource() noexcept;

  class Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace OM::Ui
