/*
 * Takes the name template up to its first brace and trims white space at the end, so "Piano {key}"
 * gives "Piano"; a template without a brace is returned untrimmed.
 */
#include <om/sampler/result.h>

namespace OM::Sampling {

std::string Result::baseName() const {
  const std::string& p = settings.nameTemplate;
  std::string out = p.substr(0, p.find('{'));
  if (p.find('{') == std::string::npos) return out;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r' ||
                          out.back() == '\f' || out.back() == '\v'))
    out.pop_back();
  return out;
}

} // namespace OM::Sampling
