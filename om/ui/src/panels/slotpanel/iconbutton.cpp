/*
 * Lets the user drop a picture file on a button to give the slot's current program an icon. The
 * drop handler accepts a single local file with a known picture ending and passes it to
 * assignIcon(). The button is enabled only while the slot has a program other than
 * Program::none().
 */
#include <om/ui/panels/slotpanel/iconbutton.h>

#include <om/ui/commands/items.h>
#include <om/ui/transfer/handlers.h>

#include <om/model/program.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

namespace {

// One picture file of the URL-list flavour, else none.
class IconDrop : public KVUi::TransferHandler {
public:
  explicit IconDrop(SlotEditor& editor) : m_editor(editor) {}

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    return picture(support) ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  }
  KVUi::Transfer import(KVUi::TransferSupport& support) override {
    // Examines the dropped data again instead of relying on an earlier canImport() call.
    const std::optional<KVLib::URL> url = picture(support);
    // Compares addresses, so the placeholder object for no program never gets an icon.
    if (!url || &m_editor.program() == Program::none()) return KVUi::Transfer::None;
    assignIcon(m_editor, KVLib::makeRef<Icon>(*url));
    return KVUi::Transfer::Copy;
  }

private:
  static std::optional<KVLib::URL> picture(const KVUi::TransferSupport& support) {
    if (!support.transferable) return std::nullopt;
    const std::vector<KVLib::URL> urls = droppedUrls(*support.transferable);
    // Two files at once are refused, as is any URL that is not a file.
    if (urls.size() != 1 || urls[0].scheme() != "file" || !ProgramIconButton::isPictureFile(urls[0].localPath()))
      return std::nullopt;
    return urls[0];
  }

  SlotEditor& m_editor;
};

} // namespace

ProgramIconButton::ProgramIconButton(SlotEditor& editor) : KVUi::Button(std::string(), 0, 0), m_editor(editor) {
  addStyleClass("icon-view");
  auto enable = [this] { setEnabled(!m_editor.programs().empty() && &m_editor.program() != Program::none()); };
  m_programs = editor.programs().listeners().bind([enable](auto&) { enable(); });
  // Sets the first state by hand; the listener covers later changes.
  enable();
  setTransferHandler(KVLib::makeRef<IconDrop>(editor));
}

ProgramIconButton::~ProgramIconButton() = default;

// Goes by the ending alone, ignoring case: "cover.PNG" passes, "cover.jpeg" does not. In
// "/a.b/cover" a slash follows the last dot, so the dot belongs to a folder and the answer is no.
bool ProgramIconButton::isPictureFile(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
  std::string type(path.substr(dot + 1));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  constexpr std::array<std::string_view, 3> types{"png", "jpg", "bmp"};
  return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace OM::Ui
