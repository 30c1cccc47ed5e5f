// Declaration values: variables and the properties read so far.
#include <kvui/skin/attribute.h>

#include <boost/regex.hpp>

#include <stdexcept>

namespace KVUi {

std::string Skin::Attribute::resolveVariable(const std::string& token, const Skin::Context& context) {
  static const boost::regex reference("var\\(--(\\w+)\\)", boost::regex::perl);
  if (token.find("var(") == std::string::npos) return token;
  std::string out;
  auto last = token.cbegin();
  for (boost::sregex_iterator it(token.begin(), token.end(), reference), end; it != end; ++it) {
    const auto name = (*it).str(1);
    const std::string* value = nullptr;
    if (auto v = context.variables.find(name); v != context.variables.end()) value = &v->second;
    for (std::size_t i = 0; !value && i < context.imports.size(); ++i) {
      const auto& vars = context.imports[i]->context()->variables;
      if (auto v = vars.find(name); v != vars.end()) value = &v->second;
    }
    if (!value) throw std::runtime_error("Unknown variable:" + name);
    out.append(last, (*it)[0].first);
    out += *value;
    last = (*it)[0].second;
  }
  out.append(last, token.cend());
  return out;
}

void Skin::Attribute::parse(Skin::Context& context, const std::string& property, std::vector<std::string> tokens,
                            std::vector<std::unique_ptr<Attribute>>& out) {
  if (property.size() > 2 && property.compare(0, 2, "--") == 0) {
    const auto name = property.substr(2);
    if (tokens.size() != 1) throw std::runtime_error("Syntax error: variable must be singular: " + name);
    context.defineVariable(name, tokens.front());
    return;
  }
  for (auto& t : tokens) t = resolveVariable(t, context);

  if (property == "style") {
    static const std::pair<const char*, std::uint32_t> words[] = {
        {"doubleclick", StyleFlags::EditOnDoubleClick}, {"shift", StyleFlags::EditOnShiftClick},
        {"lowercase", StyleFlags::Lowercase}, {"uppercase", StyleFlags::Uppercase}};
    StyleFlags flags;
    for (const auto& t : tokens)
      for (const auto& [w, bit] : words)
        if (t == w) flags.flags += bit;
    if (flags.flags) out.push_back(std::make_unique<AttributeImpl<StyleFlags>>(styleFlags, flags));
  }
}

} // namespace KVUi
