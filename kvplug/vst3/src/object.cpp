/*
 * Compares and prints 16-byte interface ids and logs interface queries. logQuery writes its trace
 * line to the one logger that vst3Log creates on first use.
 */
#include <kvplug/vst3/object.h>

#include <kvlib/log/logger.h>

#include <cstring>

namespace KVPlug::VST3 {

bool uidEqual(const char* a, const char* b) noexcept { return std::memcmp(a, b, 16) == 0; }

KVLib::Logger& vst3Log() {
  static KVLib::Logger log("vst3");
  return log;
}

std::string uidText(const char* uid) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    const auto b = static_cast<unsigned char>(uid[i]);
    // High half first: byte 0x4F becomes "4F". Bytes keep their memory order.
    s[std::size_t(2 * i)] = digits[b >> 4];
    s[std::size_t(2 * i + 1)] = digits[b & 15];
  }
  return s;
}

void logQuery(const void* object, const char* iid, const void* answer) noexcept {
  try {
    KVLib::Logger& log = vst3Log();
    // Checked before the id's text is built.
    if (!log.admits(KVLib::Logger::TRACE)) return;
    log.log(KVLib::Logger::TRACE, "{} QueryInterface {} -> {}", object, iid ? uidText(iid) : std::string("null"),
            answer);
  } catch (...) {
    // A failed trace line must not change the answer.
  }
}

} // namespace KVPlug::VST3
