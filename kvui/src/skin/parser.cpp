// The statements of the skin language: comments, imports, rules, selectors and declarations.
#include <kvui/skin/attribute.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/textstream.h>
#include <kvlib/log/logger.h>

#include "scanners.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace KVUi {
namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isNameChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One compound of a selector, as the pattern
//   \s*([\w-]+|\*)?(?:#([\w-]+))?(?:\.([\w\.-]+))?(?::([:\w-]+))?\s*(<)?\s*
// matches it from a position: each component is optional and starts with its own character, so the
// greedy choice at each one is the match.
struct Compound {
  // The views point into the scanned text, which must outlive them. A component that is absent is
  // nullopt and never an empty view.
  std::optional<std::string_view> type, id, classes, pseudo;
  bool child = false;
  std::size_t end = 0;
};

// For "button#ok.big:over < label" from 0 this gives type button, id ok, classes big, pseudo over,
// child set and end 21, the index of "label".
Compound scanCompound(std::string_view t, std::size_t i) {
  const std::size_t n = t.size();
  Compound c;
  auto run = [&](std::size_t from, auto accept) {
    std::size_t j = from;
    while (j < n && accept(t[j])) ++j;
    return j;
  };
  i = run(i, isBlank);
  if (std::size_t j = run(i, isNameChar); j > i) {
    c.type = t.substr(i, j - i);
    i = j;
  } else if (i < n && t[i] == '*') {
    c.type = t.substr(i, 1);
    ++i;
  }
  auto marked = [&](char mark, auto accept) -> std::optional<std::string_view> {
    // A mark counts only with an accepted character behind it; otherwise i stays where it is and
    // the component is absent.
    if (i + 1 >= n || t[i] != mark || !accept(t[i + 1])) return std::nullopt;
    const std::size_t j = run(i + 1, accept);
    const auto name = t.substr(i + 1, j - i - 1);
    i = j;
    return name;
  };
  c.id = marked('#', isNameChar);
  c.classes = marked('.', [](char ch) { return isNameChar(ch) || ch == '.'; });
  c.pseudo = marked(':', [](char ch) { return isNameChar(ch) || ch == ':'; });
  i = run(i, isBlank);
  if (i < n && t[i] == '<') {
    c.child = true;
    i = run(i + 1, isBlank);
  }
  c.end = i;
  return c;
}

// Keeps empty pieces, so "a..b" gives "a", "" and "b". On the last piece at is npos, and substr
// clamps the huge count to the rest.
std::vector<std::string> cut(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto at = text.find(sep, from);
    out.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// The two low bits are states and the others belong to the element; parseSelector splits them with
// 0x03. An unknown name gives 0 and is ignored there.
std::uint8_t pseudoBit(const std::string& name) {
  static const std::pair<const char*, std::uint8_t> names[] = {
      {"over", 0x01}, {"active", 0x02}, {"first-child", 0x04}, {"last-child", 0x08},
      {"bidirectional", 0x10}, {"horizontal", 0x20}, {"vertical", 0x40}};
  for (const auto& [n, bit] : names)
    if (name == n) return bit;
  return 0;
}

// Specificity in the low 24 bits decides first and the state byte only breaks ties: "button:over"
// and "button:active" both weigh 257, so active (2) goes before over (1).
bool higher(const Skin::Selector& a, const Skin::Selector& b) {
  const auto sa = a.priority & 0xFFFFFFu, sb = b.priority & 0xFFFFFFu;
  if (sa != sb) return sa > sb;
  return (a.priority >> 24) > (b.priority >> 24);
}

} // namespace

// Reads the compounds from left to right but stores them reversed, so that elements begins with
// the rightmost one. "#bar < button.big:over" has one type, two class-like parts and one id: 1 +
// 512 + 65536 = 66049, with state 1 in the top byte.
Skin::Selector Skin::parseSelector(const std::string& text) {
  struct Level {
    Element element;
    std::uint8_t states = 0;
  };
  std::vector<Level> compounds;
  std::uint32_t types = 0, classes = 0, ids = 0;
  const std::string_view all(text);
  for (std::size_t at = 0;;) {
    const Compound m = scanCompound(all, at);
    // No progress means empty text or a character that no component accepts; without this exit the
    // loop would never end.
    if (m.end == at) break;
    StyleSelector::TypeName type;
    StyleSelector::IdName id;
    StyleSelector::ClassSet set;
    std::uint8_t pseudo = 0;
    if (m.type && *m.type != "*") {
      type = StyleSelector::TypeName(std::string(*m.type));
      ++types;
    }
    if (m.id) {
      id = StyleSelector::IdName(std::string(*m.id));
      ++ids;
    }
    if (m.classes) {
      std::vector<StyleSelector::ClassName> names;
      for (auto& piece : cut(std::string(*m.classes), '.')) {
        ++classes;
        if (!piece.empty()) names.emplace_back(piece);
      }
      // unique drops only neighbours that are equal, so the names must be sorted first.
      std::sort(names.begin(), names.end(),
                [](const auto& a, const auto& b) { return a.handle() < b.handle(); });
      names.erase(std::unique(names.begin(), names.end()), names.end());
      set = StyleSelector::ClassSet(std::move(names));
    }
    if (m.pseudo)
      for (auto& piece : cut(std::string(*m.pseudo), ':'))
        if (auto bit = pseudoBit(piece)) {
          pseudo |= bit;
          ++classes;
        }
    at = m.end;
    const bool anchored = m.child || at == all.size();
    compounds.push_back({Element(std::move(type), std::move(id), std::move(set), anchored,
                                 static_cast<std::uint8_t>(pseudo & ~0x03u)),
                         static_cast<std::uint8_t>(pseudo & 0x03u)});
    if (at == all.size()) break;
  }
  if (compounds.empty()) throw std::invalid_argument("could not create selector pattern: " + text);
  // The loop anchors the last compound only when it reaches the end of the text; this covers a
  // scan that stopped earlier.
  compounds.back().element.setAnchored(true);
  Selector s;
  // The mask keeps a carry out of the state byte. 256 class-like parts weigh as much as one id.
  // Only the last compound's states enter the priority.
  const std::uint32_t specificity = (types + 256u * classes + 65536u * ids) & 0xFFFFFFu;
  s.priority = specificity | (std::uint32_t(compounds.back().states) << 24);
  for (auto it = compounds.rbegin(); it != compounds.rend(); ++it) s.elements.push_back(std::move(it->element));
  s.text = text;
  return s;
}

// With badbit in the mask a read error throws instead of passing for the end of the text. An
// ordinary end of file does not throw.
void Skin::parse(std::istream& in, bool importDefault) {
  in.exceptions(std::ios::badbit);
  parse(SkinScan::removeComments(in), importDefault, true);
}

void Skin::parse(std::string_view source, bool importDefault) {
  // Without a byte-order mark the text stream passes the bytes through unchanged: spare it the
  // character-by-character reads.
  const auto first = source.empty() ? 0 : static_cast<unsigned char>(source.front());
  // These are the first bytes of the UTF-8 and the two UTF-16 byte-order marks. Only such sources
  // take the way through the text stream.
  if (first != 0xEF && first != 0xFE && first != 0xFF) {
    parse(SkinScan::removeComments(source), importDefault, true);
    return;
  }
  KVLib::IO::ByteInStream bytes(source.data(), static_cast<std::int64_t>(source.size()));
  KVLib::IO::ucinstream in(bytes);
  parse(in, importDefault);
}

// Expects text without comments but with their line feeds kept, or the rule lines come out wrong.
// The unnamed bool only tells this overload from the public ones. Rules appended before an
// exception stay in the context.
void Skin::parse(const std::string& text, bool importDefault, bool) {
  KVLib::Logger::ScopedTimer timer("Skin::init : " + m_context->baseUrl.text() + " " + name());
  auto& ctx = *m_context;
  // Cached lists point into the rule list, which is about to grow.
  ctx.matchCache.clear();
  // The guard clears the cache again on the way out, also on an exception, since lists cached
  // meanwhile would not know the rules added here.
  struct Clear {
    Context& c;
    ~Clear() { c.matchCache.clear(); }
  } clear{ctx};

  // Imports first, all of them found before any is carried out.
  std::vector<SkinScan::Match> imports;
  for (std::size_t from = 0; auto m = SkinScan::findImport(text, from);) {
    imports.push_back(*m);
    from = m->whole.pos + m->whole.len;
  }
  std::size_t importEnd = 0;
  for (const auto& m : imports) {
    // A complete rule between the statements would be skipped without a word.
    const std::string_view gap(text.data() + importEnd, m.whole.pos - importEnd);
    if (SkinScan::findRule(gap, 0))
      throw std::runtime_error("Syntax error: @include statements must preceed all other directives");
    importEnd = m.whole.pos + m.whole.len;
  }
  for (const auto& m : imports) {
    const auto name = std::string(m.groups[0].len ? m.groups[0].in(text) : m.groups[1].in(text));
    if (name.empty()) continue;
    if (name == "@default") {
      ctx.addImport(LookAndFeel::defaultSkin());
      continue;
    }
    // ctx.parsing holds the URLs of the skins now being read, pushed and popped by the Skin
    // constructor. A cycle such as a, b, a is caught, while importing one file twice in a row is
    // allowed.
    const auto url = ctx.resolve(name);
    if (std::find(ctx.parsing.begin(), ctx.parsing.end(), url.text()) != ctx.parsing.end())
      throw std::runtime_error("Recursive @import: " + url.text());
    if (ctx.parsing.size() > maxImportDepth) throw std::runtime_error("@import nested too deeply: " + url.text());
    // Constructing the skin on the shared context is what appends its rules, ahead of this
    // source's own. The handle itself is not needed afterwards.
    KVLib::Ref<Skin> imported(new Skin(url, m_context));
  }
  // Imported skins run through here too, with the same context, so the innermost one may already
  // have added the default skin. The test for an empty list keeps the outer ones from repeating
  // that.
  if (importDefault && ctx.imports.empty()) ctx.addImport(LookAndFeel::defaultSkin());

  int line = 1;
  // Marks how far line feeds have been counted, so that no stretch is counted twice. Starting at 0
  // includes the lines of the import section.
  std::size_t counted = 0;
  for (std::size_t from = importEnd; auto m = SkinScan::findRule(text, from);) {
    from = m->whole.pos + m->whole.len;
    line += static_cast<int>(std::count(text.begin() + counted, text.begin() + m->whole.pos, '\n'));
    counted = m->whole.pos;
    Rule rule;
    rule.source = m_name;
    rule.text = std::string(m->whole.in(text));
    rule.line = line;
    for (const auto& piece : SkinScan::splitSelectors(m->groups[0].in(text))) {
      auto s = parseSelector(piece);
      // Keeps the selectors in falling priority; upper_bound places equal ones behind each other
      // in source order.
      rule.selectors.insert(std::upper_bound(rule.selectors.begin(), rule.selectors.end(), s,
                                             [](const Selector& a, const Selector& b) { return higher(a, b); }),
                            std::move(s));
    }
    const std::string_view block = m->groups[1].in(text);
    // A declaration is reported only up to its semicolon, so text after the last semicolon of the
    // block yields nothing.
    for (std::size_t at = 0; auto d = SkinScan::findDeclaration(block, at);) {
      at = d->whole.pos + d->whole.len;
      Attribute::parse(ctx, std::string(d->groups[0].in(block)), SkinScan::tokens(d->groups[1].in(block)),
                       rule.declarations);
    }
    ctx.rules.push_back(std::move(rule));
  }
}

} // namespace KVUi
