// Object binding: a feed of nested, listed and optional members from XML and from JSON.
#include "../../kvlib/tests/bind_feed.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (feed::Mode mode : {feed::Mode::XML, feed::Mode::JSON}) {
    try {
      const feed::Channel channel = feed::read<feed::Channel>(text, mode);
      (void)feed::write(channel, mode);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
