// Reporting of the exception being handled, for the framework's own catch blocks.
#pragma once

namespace KVPlug::detail {

// Logs the exception being handled at WARN on the root category as "Exception : {}". Never
// throws, so destructors and worker loops may call it.
void reportCurrentException() noexcept;

} // namespace KVPlug::detail
