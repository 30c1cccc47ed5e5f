// The log categories of the animator and the tooltip support.
#pragma once

#include <kvlib/log/logger.h>

namespace KVUi {
KVLib::Logger& animatorLog();        // "Animator"
KVLib::Logger& tooltipSupportLog();  // "TooltipSupport"
} // namespace KVUi
