// The standard texts moved below the parameter layer; kept for units that include them here.
#pragma once

#include "names/stdtexts.h"
