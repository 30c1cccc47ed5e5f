// The control strip of one program slot, at the top of its slot view, in one grid: the program
// drop-down, the slot menu and the program buttons, then what belongs to the slot rather than its
// program (quality, velocity curve, polyphony, transpose and fine tune, colour, MIDI channel and
// its activity light, output, mute and solo, name, volume and pan, three effect sends). Every control edits the slot through a polled model, so changes
// made elsewhere (automation, undo, other panels) show on the next poll; a gesture on any control
// but mute and solo is one undo step of the slot. Stores the audio thread reads are made under
// the plug-in mutex. Programs dropped on the strip become the slot's. UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>

#include <om/automation/automationkeys.h>
#include <om/model/programslot.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/menu.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

class SlotEditor2 : public KVUi::Panel, public WidgetController<ProgramSlot, SlotEditor> {
public:
  // supplied: the view's toolbar, placed in the third row; slotTransfers: the view's slot
  // handler, asked before the strip's own drops of program files.
  SlotEditor2(SlotEditor& editor, KVLib::Ref<KVUi::Panel> supplied, KVLib::Ref<KVUi::TransferHandler> slotTransfers);
  ~SlotEditor2() override;

  // A control by its style id, the nth in placing order (the volume and pan dials share theirs
  // with their sliders; null past the last), or by its style class for the sends' (the k-th of
  // that class).
  KVUi::Component* control(const std::string& styleId, std::size_t nth = 0) const;
  KVUi::Component* sendControl(const std::string& styleClass, int send) const;
  const KVLib::Ref<KVUi::Menu>& slotMenu() const noexcept { return m_menu; }

  // The solo rule over the slots of the bank's current performance: soloing mutes (by solo) the
  // slots that play; releasing the last solo gives them back; a slot the user muted stays muted.
  static void setSolo(Editor& editor, ProgramSlot& slot, bool on);
  // Mute by the user (1) or playing (0).
  static void setMute(Editor& editor, ProgramSlot& slot, bool on);

private:
  // Into the grid at the cell, else after the last child.
  template <class W>
  W* place(KVLib::Ref<W> control, const char* styleId, const char* tip, bool watched, std::optional<KVUi::GridBagContraints> cell = std::nullopt);
  template <class W> void automate(W& widget, Mapped key);
  void onImport(Bank& dropped);

  // Whether the slot has a program, and whether it has changes to keep: the program buttons'
  // enabled states, evaluated on program selections and edits.
  struct Bindings {
    Bindings(std::function<bool()> program, std::function<bool()> changed) : hasProgram(std::move(program)), modified(std::move(changed)) {}
    KVUi::ChangeBinding<bool> hasProgram, modified;
  };

  KVLib::Ref<KVUi::Menu> m_menu;
  KVLib::NotificationBinder::Handle m_imports;
  std::vector<KVUi::Event::Registration> m_registrations;
  std::unique_ptr<Bindings> m_bindings;
};

} // namespace OM::Ui
