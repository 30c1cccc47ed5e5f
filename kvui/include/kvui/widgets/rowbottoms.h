// The bottoms of rows with their own heights, kept so that rows can come and go anywhere. Laid out
// all at once they are a plain array of bottoms (a bottom in O(1), the row at a height in
// O(log n)); the first insert or erase turns them into an implicit balanced tree of pitches (the
// gap above a row plus its height) whose nodes know their subtrees' row counts and pitch sums, so
// that a bottom, the row at a height, and inserting or erasing k rows cost O(log n) (plus k),
// where the array would move every bottom below the change. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace KVUi {

class RowBottoms {
public:
  std::uint64_t size() const noexcept {
    return m_flat ? m_bottoms.size() : m_root == kNil ? 0 : m_nodes[m_root].count;
  }
  bool empty() const noexcept { return size() == 0; }
  void clear() noexcept;
  // The bottom of row i (i < size()): the pitches of rows 0 … i.
  double operator[](std::uint64_t i) const noexcept;
  double front() const noexcept { return (*this)[0]; }
  double back() const noexcept {
    if (m_flat) return m_bottoms.empty() ? 0 : m_bottoms.back();
    return m_root == kNil ? 0 : m_nodes[m_root].sum;
  }
  // The first row whose bottom is not above y, or size() when there is none.
  std::uint64_t lowerBound(double y) const noexcept;

  void assign(const double* pitches, std::uint64_t count);
  // Rows [index, index + count) inserted before the row that was at index (index <= size()).
  void insert(std::uint64_t index, const double* pitches, std::uint64_t count);
  // Rows [first, last) removed (last <= size()).
  void erase(std::uint64_t first, std::uint64_t last);

  std::vector<double> bottoms() const;
  bool operator==(const RowBottoms& other) const { return bottoms() == other.bottoms(); }

private:
  static constexpr std::uint32_t kNil = 0xffffffffu;
  struct Node {
    double pitch = 0, sum = 0;
    std::uint32_t left = kNil, right = kNil, count = 1, priority = 0;
  };
  void toTree();
  std::uint32_t make(double pitch);
  std::uint32_t build(const double* pitches, std::uint64_t count);
  void update(std::uint32_t n) noexcept;
  void split(std::uint32_t t, std::uint64_t k, std::uint32_t& a, std::uint32_t& b) noexcept;
  std::uint32_t merge(std::uint32_t a, std::uint32_t b) noexcept;
  void release(std::uint32_t t);

  // The array form: bottoms and the pitches they were summed from.
  bool m_flat = true;
  std::vector<double> m_bottoms, m_pitches;
  std::vector<Node> m_nodes;
  std::vector<std::uint32_t> m_free;
  std::uint32_t m_root = kNil;
  std::uint32_t m_seed = 0x9e3779b9u;
};

} // namespace KVUi
