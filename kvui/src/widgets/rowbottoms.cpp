#include <kvui/widgets/rowbottoms.h>

#include <algorithm>

namespace KVUi {

void RowBottoms::clear() noexcept {
  m_flat = true;
  m_bottoms.clear();
  m_pitches.clear();
  m_nodes.clear();
  m_free.clear();
  m_root = kNil;
}

std::uint32_t RowBottoms::make(double pitch) {
  // xorshift: priorities only need to be spread, not secret.
  m_seed ^= m_seed << 13;
  m_seed ^= m_seed >> 17;
  m_seed ^= m_seed << 5;
  Node n;
  n.pitch = n.sum = pitch;
  n.priority = m_seed;
  if (!m_free.empty()) {
    const std::uint32_t i = m_free.back();
    m_free.pop_back();
    m_nodes[i] = n;
    return i;
  }
  m_nodes.push_back(n);
  return std::uint32_t(m_nodes.size() - 1);
}

void RowBottoms::update(std::uint32_t i) noexcept {
  Node& n = m_nodes[i];
  n.count = 1;
  n.sum = 0;
  if (n.left != kNil) {
    n.count += m_nodes[n.left].count;
    n.sum += m_nodes[n.left].sum;
  }
  n.sum += n.pitch;
  if (n.right != kNil) {
    n.count += m_nodes[n.right].count;
    n.sum += m_nodes[n.right].sum;
  }
}

// A balanced subtree of the pitches in order, in O(count): the highest priority of each range
// goes to its middle, so that the heap order holds and merges stay balanced.
std::uint32_t RowBottoms::build(const double* pitches, std::uint64_t count) {
  if (count == 0) return kNil;
  std::vector<std::uint32_t> ids(count);
  for (std::uint64_t i = 0; i < count; ++i) ids[i] = make(pitches[i]);
  struct Range {
    std::uint64_t lo, hi;
    std::uint32_t* slot;
  };
  std::uint32_t root = kNil;
  // Breadth first, so that the order is by depth: parents before children.
  std::vector<Range> todo{{0, count, &root}};
  std::vector<std::uint32_t> order;
  order.reserve(count);
  for (std::size_t head = 0; head < todo.size(); ++head) {
    const Range r = todo[head];
    if (r.lo >= r.hi) continue;
    const std::uint64_t mid = r.lo + (r.hi - r.lo) / 2;
    const std::uint32_t id = ids[mid];
    *r.slot = id;
    order.push_back(id);
    todo.push_back({r.lo, mid, &m_nodes[id].left});
    todo.push_back({mid + 1, r.hi, &m_nodes[id].right});
  }
  // The largest priorities to the shallowest nodes: every parent outranks its children.
  std::vector<std::uint32_t> priorities;
  priorities.reserve(count);
  for (std::uint32_t id : order) priorities.push_back(m_nodes[id].priority);
  std::sort(priorities.begin(), priorities.end(), [](std::uint32_t a, std::uint32_t b) { return a > b; });
  for (std::size_t i = 0; i < order.size(); ++i) m_nodes[order[i]].priority = priorities[i];
  for (auto it = order.rbegin(); it != order.rend(); ++it) update(*it);
  return root;
}

void RowBottoms::split(std::uint32_t t, std::uint64_t k, std::uint32_t& a, std::uint32_t& b) noexcept {
  if (t == kNil) {
    a = b = kNil;
    return;
  }
  Node& n = m_nodes[t];
  const std::uint64_t leftCount = n.left == kNil ? 0 : m_nodes[n.left].count;
  if (k <= leftCount) {
    std::uint32_t l;
    split(n.left, k, a, l);
    m_nodes[t].left = l;
    b = t;
  } else {
    std::uint32_t r;
    split(n.right, k - leftCount - 1, r, b);
    m_nodes[t].right = r;
    a = t;
  }
  update(t);
}

std::uint32_t RowBottoms::merge(std::uint32_t a, std::uint32_t b) noexcept {
  if (a == kNil) return b;
  if (b == kNil) return a;
  if (m_nodes[a].priority >= m_nodes[b].priority) {
    const std::uint32_t r = merge(m_nodes[a].right, b);
    m_nodes[a].right = r;
    update(a);
    return a;
  }
  const std::uint32_t l = merge(a, m_nodes[b].left);
  m_nodes[b].left = l;
  update(b);
  return b;
}

void RowBottoms::release(std::uint32_t t) {
  std::vector<std::uint32_t> todo;
  if (t != kNil) todo.push_back(t);
  while (!todo.empty()) {
    const std::uint32_t i = todo.back();
    todo.pop_back();
    if (m_nodes[i].left != kNil) todo.push_back(m_nodes[i].left);
    if (m_nodes[i].right != kNil) todo.push_back(m_nodes[i].right);
    m_free.push_back(i);
  }
}

void RowBottoms::toTree() {
  if (!m_flat) return;
  std::vector<double> pitches = std::move(m_pitches);
  m_bottoms.clear();
  m_pitches.clear();
  m_nodes.clear();
  m_free.clear();
  m_nodes.reserve(pitches.size());
  m_root = build(pitches.data(), pitches.size());
  m_flat = false;
}

double RowBottoms::operator[](std::uint64_t i) const noexcept {
  if (m_flat) return m_bottoms[std::size_t(i)];
  double sum = 0;
  std::uint32_t t = m_root;
  while (t != kNil) {
    const Node& n = m_nodes[t];
    const std::uint64_t leftCount = n.left == kNil ? 0 : m_nodes[n.left].count;
    if (i < leftCount) {
      t = n.left;
      continue;
    }
    if (n.left != kNil) sum += m_nodes[n.left].sum;
    sum += n.pitch;
    if (i == leftCount) return sum;
    i -= leftCount + 1;
    t = n.right;
  }
  return sum;
}

std::uint64_t RowBottoms::lowerBound(double y) const noexcept {
  if (m_flat) return std::uint64_t(std::lower_bound(m_bottoms.begin(), m_bottoms.end(), y) - m_bottoms.begin());
  std::uint64_t index = 0;
  double before = 0;
  std::uint32_t t = m_root;
  std::uint64_t found = size();
  while (t != kNil) {
    const Node& n = m_nodes[t];
    const double leftSum = n.left == kNil ? 0 : m_nodes[n.left].sum;
    const std::uint64_t leftCount = n.left == kNil ? 0 : m_nodes[n.left].count;
    if (before + leftSum + n.pitch >= y) {
      // This row's bottom is not above y: the answer is here or to the left.
      found = index + leftCount;
      t = n.left;
    } else {
      before += leftSum + n.pitch;
      index += leftCount + 1;
      t = n.right;
    }
  }
  return found;
}

void RowBottoms::assign(const double* pitches, std::uint64_t count) {
  clear();
  m_pitches.assign(pitches, pitches + count);
  m_bottoms.resize(std::size_t(count));
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) m_bottoms[i] = sum += pitches[i];
}

void RowBottoms::insert(std::uint64_t index, const double* pitches, std::uint64_t count) {
  if (count == 0) return;
  toTree();
  const std::uint32_t added = build(pitches, count);
  std::uint32_t a, b;
  split(m_root, index, a, b);
  m_root = merge(merge(a, added), b);
}

void RowBottoms::erase(std::uint64_t first, std::uint64_t last) {
  if (first >= last) return;
  toTree();
  std::uint32_t a, mid, b;
  split(m_root, last, mid, b);
  split(mid, first, a, mid);
  release(mid);
  m_root = merge(a, b);
}

std::vector<double> RowBottoms::bottoms() const {
  if (m_flat) return m_bottoms;
  std::vector<double> out;
  out.reserve(size());
  // In order, summing as we go.
  std::vector<std::uint32_t> stack;
  std::uint32_t t = m_root;
  double sum = 0;
  while (t != kNil || !stack.empty()) {
    while (t != kNil) {
      stack.push_back(t);
      t = m_nodes[t].left;
    }
    t = stack.back();
    stack.pop_back();
    out.push_back(sum += m_nodes[t].pitch);
    t = m_nodes[t].right;
  }
  return out;
}

} // namespace KVUi
