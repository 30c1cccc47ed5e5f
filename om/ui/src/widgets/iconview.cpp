#include <om/ui/widgets/iconview.h>

#include <om/ui/widgets/programicons.h>

#include <om/model/program.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/res/resource.h>
#include <kvlib/log/logger.h>
#include <kvplug/uix/flavours.h>
#include <kvplug/uix/polling.h>
#include <kvui/components/transferhandler.h>
#include <kvui/files/fileselector.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/widgets/label.h>

#include <any>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OM::Ui {

namespace {

const Program& programOf(const SlotEditor& editor) { return const_cast<SlotEditor&>(editor).program(); }

bool hasProgram(SlotEditor& editor) { return !editor.programs().empty() && &editor.program() != Program::none(); }

// The icon's URL, or the default icon's.
class IconModel : public KVUi::ValueModel {
public:
  IconModel(SlotEditor& editor, std::function<void(const KVUi::Value&)> chosen) : m_editor(editor), m_chosen(std::move(chosen)) {}
  KVUi::Value value() const override {
    const Program& p = programOf(m_editor);
    return KVUi::Value(p.icon ? p.icon->url() : ProgramIcons::url(ProgramIcons::defaultName));
  }
  KVUi::Value defaultValue() const override { return KVUi::Value(ProgramIcons::url(ProgramIcons::defaultName)); }
  void store(const KVUi::Value& v) override { m_chosen(v); }

private:
  SlotEditor& m_editor;
  std::function<void(const KVUi::Value&)> m_chosen;
};

// One picture file of the URL-list flavour, else nothing.
std::optional<KVLib::URL> droppedPicture(const KVUi::TransferSupport& support) {
  if (!support.transferable) return std::nullopt;
  const KVUi::DataFlavour& flavour = KVPlug::Uix::URLListFlavour::instance();
  if (!support.transferable->isDataFlavourSupported(flavour)) return std::nullopt;
  const auto urls = std::any_cast<std::vector<KVLib::URL>>(support.transferable->data(flavour));
  if (urls.size() != 1 || urls[0].scheme() != "file" || !IconView::imageFiles().matches(urls[0].localPath()))
    return std::nullopt;
  return urls[0];
}

class IconDrop : public KVUi::TransferHandler {
public:
  IconDrop(SlotEditor& editor, IconView::Assign assign) : m_editor(editor), m_assign(std::move(assign)) {}
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    return droppedPicture(support) ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  }
  KVUi::Transfer import(KVUi::TransferSupport& support) override {
    const auto url = droppedPicture(support);
    if (!url || !hasProgram(m_editor)) return KVUi::Transfer::None;
    m_assign(m_editor, KVLib::makeRef<Icon>(*url));
    return KVUi::Transfer::Copy;
  }

private:
  SlotEditor& m_editor;
  IconView::Assign m_assign;
};

KVLib::Logger& logger() {
  static KVLib::Logger log("OM::IconView");
  return log;
}

// The white pictogram would vanish on the popup's light ground: drawn in the popup's text
// colour, at the rows' size, from the 64-pixel picture.
KVLib::Ref<KVUi::Bitmap> popupPictureOf(std::string_view name) {
  const KVLib::Ref<KVUi::Bitmap> big =
      KVLib::makeRef<KVUi::Bitmap>(KVLib::ResourceID("icons/" + std::string(name) + "@2x.png"), 2);
  const double side = IconView::pictureSide;
  KVUi::Graphics g(side, side, 0, KVUi::Point(4, 4));
  {
    KVUi::Graphics::DrawScope d(g);
    g.clear(KVUi::Color(0, 0, 0, 0));
    // The 32-point picture at half its size.
    KVUi::Graphics::TransformScope half(g, KVUi::Matrix::scaling(side / 32, side / 32));
    ColorMask(big, KVUi::Color(40, 40, 44, 255)).paintRect(g, KVUi::Rect(0, 0, 32, 32), 0, 0);
  }
  return g.toBitmap();
}
// Every icon menu shows the same built-in pictures: each is decoded and drawn once, then shared.
KVLib::Ref<KVUi::Bitmap> popupPicture(const KVLib::URL& url) {
  static std::map<std::string, KVLib::Ref<KVUi::Bitmap>, std::less<>> drawn;
  const std::string name = KVLib::ResourceID(url).text();
  auto it = drawn.find(name);
  if (it == drawn.end()) it = drawn.emplace(name, popupPictureOf(name)).first;
  return it->second;
}

} // namespace

const KVUi::FilterGroup& IconView::imageFiles() {
  static const KVUi::FileTypes png{"PNG Images", {"png"}}, jpg{"JPG Images", {"jpg"}}, bmp{"BMP Images", {"bmp"}};
  static const KVUi::FilterGroup group("Image Files", {png, jpg, bmp});
  return group;
}

IconView::IconView(SlotEditor& editor, std::uint32_t flags, Assign assign)
    : KVUi::Menu(std::make_shared<KVPlug::PollingValueModel<IconModel>>(&editor.pollSource(), editor,
                                                                          [this](const KVUi::Value& v) { choose(v); }),
                 0, flags | 0x1000),
      m_editor(editor), m_assign(std::move(assign)) {
  m_programs = KVLib::NotificationBinder::Handle(editor.programs().listeners().bind([this] { setEnabled(hasProgram(m_editor)); }));
  addStyleClass("icon-view");
  setEnabled(hasProgram(editor));
  setColumnLength(perColumn);
  add(KVUi::Menu::Item(KVUi::Value(std::string(browseText))));
  for (const auto& [url, bitmap] : ProgramIcons::bitmaps()) {
    if (url.scheme() != "res") continue;
    KVUi::Menu::Item item{KVUi::Value(Choice{url})};
    item.icon = popupPicture(url);
    add(item);
  }
  setTransferHandler(KVLib::makeRef<IconDrop>(editor, m_assign));
}

IconView::~IconView() {
  m_maskChanged = {};
  m_programs.reset();
}

KVLib::URL IconView::shownUrl() const {
  const Program& p = programOf(m_editor);
  return p.icon ? p.icon->url() : ProgramIcons::url(ProgramIcons::defaultName);
}

void IconView::choose(const KVUi::Value& v) {
  if (!hasProgram(m_editor)) return;
  const KVLib::URL* url = v.get<KVLib::URL>();
  if (const auto* choice = v.get<Choice>()) url = &choice->url;
  if (url) {
    m_assign(m_editor, KVLib::makeRef<Icon>(*url));
    return;
  }
  if (v.toString().empty()) return;
  KVUi::FileSelector::Options o(KVUi::FileSelector::Open);
  o.title = "Load Icon";
  for (const auto& t : imageFiles().types) o.types.push_back(t);
  if (!KVUi::FileSelector::run(o, nullptr) || o.results.empty()) return;
  try {
    m_assign(m_editor, KVLib::makeRef<Icon>(KVLib::URL::fromPath(o.results.back())));
  } catch (const std::exception& e) {
    logger().log(KVLib::Logger::WARN, "Could not assign the icon {}: {}", o.results.back(), std::string(e.what()));
  }
}

void IconView::updateLabel(const KVUi::LabelValueEvent& e) {
  const Program& p = programOf(m_editor);
  const KVLib::URL url = shownUrl();
  KVLib::Ref<KVUi::Bitmap> builtin = ProgramIcons::bitmap(url);
  const KVLib::Ref<KVUi::Bitmap> fallback = ProgramIcons::bitmap(ProgramIcons::url(ProgramIcons::defaultName));
  KVLib::Ref<KVUi::Background> face;
  m_maskChanged = {};
  m_mask = nullptr;
  if (builtin) {
    m_mask = KVLib::makeRef<ColorMask>(builtin, makeSlotValueModel(m_editor, m_editor.slot().color));
    m_maskChanged = m_mask->addChangeListener([this] { repaint(); });
    face = m_mask;
  } else if (p.icon && p.icon->image()) {
    try {
      const auto& image = *p.icon->image();
      KVLib::IO::ByteInStream in(image.bytes.data(), std::int64_t(image.bytes.size()));
      KVLib::Ref<KVUi::Background> picture = KVLib::makeRef<KVUi::Bitmap>(in, image.scale, url.text());
      const KVUi::Size box = fallback ? fallback->size() : KVUi::Size(32, 32);
      const KVUi::Size own = picture->preferredSize();
      face = own.w > box.w || own.h > box.h ? KVLib::Ref<KVUi::Background>(KVLib::makeRef<KVUi::SizedBackground>(picture, box)) : picture;
    } catch (const std::exception& error) {
      logger().log(KVLib::Logger::WARN, "Could not show the icon {}: {}", url.text(), std::string(error.what()));
    }
  }
  // An unreadable picture file shows the default icon, untinted.
  if (!face) face = fallback;
  KVUi::LabelValueEvent shown = e;
  shown.icon = face;
  KVUi::Menu::updateLabel(shown);
}

KVUi::Size IconView::computeMinimalSize() {
  const auto fallback = ProgramIcons::bitmap(ProgramIcons::url(ProgramIcons::defaultName));
  const KVUi::Size s = fallback ? fallback->size() : KVUi::Size(32, 32);
  return {s.w + 6, s.h + 6};
}

} // namespace OM::Ui
