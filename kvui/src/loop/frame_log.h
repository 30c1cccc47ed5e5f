// The log categories of the window layer, shared by its portable and platform files.
#pragma once

#include <kvlib/log/logger.h>

namespace KVUi {
KVLib::Logger& platformFrameLog();  // "PlatformFrame"
} // namespace KVUi
