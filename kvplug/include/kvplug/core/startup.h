// The start-up order moved below the waves, whose readers register in it; kept for includers.
#pragma once

#include <kvplug/startup/startup.h>
