/*
 * Groups waves into matrices by the tokens of their names. The action at a token's position adds
 * it to the matrix name, makes it the X or Y key, or drops it. The waves are first gathered in
 * nested maps sorted by TokenKeyLess, and each key's rank in that order then becomes its column or
 * row. Cell positions can therefore only be assigned once all waves have been read.
 */
#include <om/tokens/matrixgen.h>

#include <om/presets/nametokens.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace OM {

namespace {

// An empty key counts as 0 and a sign alone is no number, while "+5" and "05" both read as 5.
std::optional<std::int64_t> wholeNumber(std::string_view key) {
  if (key.empty()) return 0;
  std::size_t i = key[0] == '+' || key[0] == '-' ? 1 : 0;
  if (i == key.size()) return std::nullopt;
  for (std::size_t j = i; j < key.size(); ++j)
    if (key[j] < '0' || key[j] > '9') return std::nullopt;
  // Digits beyond the 32-bit range read as the nearest limit.
  std::int64_t v = 0;
  // Stopping once v passes 2^32 keeps the next multiplication far inside 64 bits; leading zeros
  // don't stop it. "99999999999" stops at 9999999999 and is clamped to 2147483647.
  for (std::size_t j = i; j < key.size() && v <= std::int64_t(1) << 32; ++j) v = v * 10 + (key[j] - '0');
  if (key[0] == '-') v = -v;
  return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

bool bytesLess(std::string_view a, std::string_view b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

using Column = std::map<std::string, KVLib::Ref<Wave>, TokenKeyLess>;
using Grid = std::map<std::string, Column, TokenKeyLess>;

} // namespace

// Numbers sort by value and before text: "2", "10", "A". Equal values fall through to the byte
// order, so "01" and "1" stay separate keys.
bool TokenKeyLess::operator()(std::string_view a, std::string_view b) const noexcept {
  const auto na = wholeNumber(a), nb = wholeNumber(b);
  if (na && nb && *na != *nb) return *na < *nb;
  if (na.has_value() != nb.has_value()) return na.has_value();
  return bytesLess(a, b);
}

std::vector<KVLib::Ref<WaveMatrix>> MatrixGenerator::generate(const std::vector<KVLib::Ref<Wave>>& waves,
                                                             const WaveMatrix* templ) const {
  using Action = MatrixGenOptions::TokenAction;
  std::unordered_map<std::string, Grid> matrices;
  for (const auto& wave : waves) {
    const auto tokens = tokenize(wave->name());
    std::string name, x, y;
    for (std::size_t i = 0; i < tokens.size() && i < tokenActions.size(); ++i) {
      switch (tokenActions[i]) {
        case Action::Matrix:
          if (!name.empty() && separator != NameTokenSeparator::None) name += char(separator);
          name += tokens[i];
          break;
        case Action::XAxis: x = tokens[i]; break;
        case Action::YAxis: y = tokens[i]; break;
        case Action::Ignore: break;
      }
    }
    if (name.empty()) name = "New Matrix";
    // A later wave with the same name, X and Y key replaces the earlier one.
    matrices[name][x][y] = wave;
  }

  if (templ == WaveMatrix::none()) templ = nullptr;
  std::vector<KVLib::Ref<WaveMatrix>> out;
  for (const auto& [name, grid] : matrices) {
    auto m = useTemplateMatrix && templ ? KVLib::makeRef<WaveMatrix>(*templ) : KVLib::makeRef<WaveMatrix>();
    m->setName(std::string(name));
    // A key's position is its rank among the matrix's keys on that axis (Y keys over all of its
    // X keys), so every wave has a cell of its own, whatever keys the other matrices have.
    std::map<std::string, std::size_t, TokenKeyLess> yRank;
    for (const auto& [xKey, column] : grid)
      for (const auto& [yKey, wave] : column) yRank.emplace(yKey, 0);
    std::size_t r = 0;
    // Ranks are given only after all keys are in: 10, 2 and A become 2 at 0, 10 at 1, A at 2.
    for (auto& [key, rank] : yRank) rank = r++;
    // One axis with over 255 keys ends the whole call, so no matrix is returned.
    if (grid.size() > 255 || yRank.size() > 255) throw std::length_error("Too many keys on a matrix axis");
    m->setColumnCount(grid.size(), false);
    m->setRowCount(yRank.size(), false);
    std::size_t x = 0;
    for (const auto& [xKey, column] : grid) {
      for (const auto& [yKey, wave] : column) m->cell(x, yRank.at(yKey)).setWave(wave);
      ++x;
    }
    out.push_back(std::move(m));
  }
  return out;
}

} // namespace OM
