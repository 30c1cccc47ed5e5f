#include <kvplug/param/parameterhost.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace KVPlug {

namespace {

std::int64_t nowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

const PluginMutex::Site*& PluginMutex::callerSite() noexcept {
  thread_local const Site* site = nullptr;
  return site;
}

void PluginMutex::begin(const Site& site) noexcept {
  m_timed = site;
  m_since = nowNs();
}

void PluginMutex::end() noexcept {
  const std::int64_t held = nowNs() - m_since;
  const Site site = m_timed;
  m_timed = {};
  // A caller's name is one literal, so its pointer alone finds it; the same text from another
  // unit still joins its record.
  Record* r = nullptr;
  for (std::size_t i = 0; i < m_recordCount && !r; ++i) {
    Record& c = m_records[i];
    if (c.site.line == site.line && (c.site.name == site.name || std::strcmp(c.site.name, site.name) == 0)) r = &c;
  }
  if (!r) {
    r = &m_records[std::min(m_recordCount, holdCallers)];
    if (m_recordCount < holdCallers) {
      r->site = site;
      ++m_recordCount;
    } else {
      r->site = {"(others)", 0};
    }
  }
  r->longest = std::max(r->longest, held);
  r->total += held;
  ++r->count;
}

std::vector<PluginMutex::Hold> PluginMutex::holds() {
  std::vector<Record> records;
  {
    std::lock_guard lock(*this);
    const std::size_t n = m_recordCount + (m_records[holdCallers].count > 0 ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) records.push_back(m_records[i < m_recordCount ? i : holdCallers]);
  }
  std::vector<Hold> out;
  for (const Record& r : records) {
    std::string caller = r.site.name ? r.site.name : "";
    if (r.site.line) caller += ":" + std::to_string(r.site.line);
    out.push_back({std::move(caller), r.longest, r.total, r.count});
  }
  std::sort(out.begin(), out.end(), [](const Hold& a, const Hold& b) { return a.longest > b.longest; });
  return out;
}

void PluginMutex::clearHolds() {
  std::lock_guard lock(*this);
  m_records = {};
  m_recordCount = 0;
}

} // namespace KVPlug
