// The program icon's menu button of the slot strip: its face shows the program's icon (a
// built-in one in the slot's colour, a picture file as it is, fitted to 32 points); its popup
// offers "<Browse...>" (the "Load Icon" dialog over "Image Files") and the 61 built-in icons,
// 12 to a column. Choosing one, or dropping one picture file on the button, is one undo step
// "Assign Icon". Off while the slot has no program. UI thread only; the slot editor outlives it.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/colormask.h>

#include <kvlib/core/notifications.h>
#include <kvui/transfer/filetypes.h>
#include <kvui/widgets/menu.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace OM::Ui {

class IconView : public KVUi::Menu {
public:
  // A built-in icon as an entry of the popup holds it: the picture alone, without a caption.
  struct Choice {
    KVLib::URL url;
    friend bool operator==(const Choice&, const Choice&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Choice&) { return out; }
  };
  // The side of the popup's pictures, in points: its rows are 22 high.
  static constexpr double pictureSide = 16;

  static constexpr const char* browseText = "<Browse...>";
  static constexpr std::uint64_t perColumn = 12;

  // How a chosen icon reaches the program: the slot editor's "Assign Icon" command.
  using Assign = std::function<void(SlotEditor&, KVLib::Ref<Icon>)>;

  IconView(SlotEditor& editor, std::uint32_t flags, Assign assign);
  ~IconView() override;

  // "Image Files": PNG, JPG and BMP images.
  static const KVUi::FilterGroup& imageFiles();
  // The URL the face shows: the program's icon's, or the default icon's.
  KVLib::URL shownUrl() const;
  // The tint of a built-in icon's face; null for a picture file.
  const KVLib::Ref<ColorMask>& mask() const noexcept { return m_mask; }

  void updateLabel(const KVUi::LabelValueEvent& e) override;
  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 0; }

private:
  void choose(const KVUi::Value& v);

  SlotEditor& m_editor;
  Assign m_assign;
  KVLib::Ref<ColorMask> m_mask;
  KVUi::Event::Registration m_maskChanged;
  KVLib::NotificationBinder::Handle m_programs;
};

} // namespace OM::Ui
