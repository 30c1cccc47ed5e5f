// The instance ids of the live plug-in objects of the process: a host that duplicates a whole
// state would otherwise give two instances one folder beside the project, and each save would
// remove the other's files.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace OM {

class LiveInstanceIds {
public:
  void add(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    m_ids.insert(id);
  }
  void remove(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    if (auto at = m_ids.find(id); at != m_ids.end()) m_ids.erase(at);
  }
  // Moves an instance from one id to another unless a live instance carries it already.
  bool take(const std::string& from, const std::string& to) {
    const std::lock_guard lock(m_mutex);
    if (from == to) return true;
    if (m_ids.contains(to)) return false;
    if (auto at = m_ids.find(from); at != m_ids.end()) m_ids.erase(at);
    m_ids.insert(to);
    return true;
  }

private:
  std::mutex m_mutex;
  std::multiset<std::string> m_ids;
};

LiveInstanceIds& liveInstanceIds();

} // namespace OM
