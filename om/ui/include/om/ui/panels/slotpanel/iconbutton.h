// The program icon's button in the slot strip: enabled while the slot has a program; a single
// picture file (png, jpg, bmp) dropped on it becomes the program's icon, one undo step "Assign
// Icon". UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/components/transferhandler.h>
#include <kvui/widgets/button.h>

#include <cstdint>
#include <string_view>

namespace OM::Ui {

class ProgramIconButton : public KVUi::Button {
public:
  explicit ProgramIconButton(SlotEditor& editor);
  ~ProgramIconButton() override;

  // A 32-pixel picture inside an inset of 3; it never stretches.
  KVUi::Size computeMinimalSize() override { return {38, 38}; }
  std::uint8_t stretch() override { return 0; }

  // Whether the name ends in one of the picture types taken, in any case.
  static bool isPictureFile(std::string_view path);

private:
  SlotEditor& m_editor;
  KVLib::NotificationBinder::Handle m_programs;
};

} // namespace OM::Ui
