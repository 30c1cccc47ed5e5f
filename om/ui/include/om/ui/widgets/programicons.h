// The built-in program icons: 61 white pictograms on transparent, embedded as resources
// "icons/<name>@1x.png" (32 pixels) and "icons/<name>@2x.png" (64), drawn by scripts/make-icons.
// A program names one by the "res" URL of its plain name ("res://#music"), as program files
// store it; the editor tints it with the slot's colour.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>
#include <kvui/graphics/bitmap.h>

#include <array>
#include <map>
#include <string_view>

namespace OM::Ui::ProgramIcons {

// The names in the order the icons were drawn.
const std::array<std::string_view, 61>& names();
// The icon a program without one shows.
inline constexpr std::string_view defaultName = "music";
// "res://#" and the name.
KVLib::URL url(std::string_view name);
// Each built-in icon's picture (the size the display's scale asks for) by its URL, in the order
// of the URLs' texts, as the icon menu lists them; built once, on first use, from any thread.
const std::map<KVLib::URL, KVLib::Ref<KVUi::Bitmap>>& bitmaps();
// The picture of a built-in icon's URL; null for any other URL.
KVLib::Ref<KVUi::Bitmap> bitmap(const KVLib::URL& url);

} // namespace OM::Ui::ProgramIcons
