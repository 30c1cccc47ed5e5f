// The generator of a "content" declaration: each component styled with it gets its own text
// background, laid out in the font, colour, insets and alignment of that component's style.
#pragma once

#include <kvui/skin/attribute.h>

#include <string>
#include <vector>

namespace KVUi::SkinContent {

// The declaration's text: each token without one leading and one trailing quote, empty ones
// skipped, joined by blanks; a piece of a backslash and hexadecimal digits is that code point.
std::string text(const std::vector<std::string>& tokens);
KVLib::Ref<Skin::BackgroundGenerator> generator(std::string text);

} // namespace KVUi::SkinContent
