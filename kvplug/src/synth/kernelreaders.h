// Every level's frame and batch readers, for the kernels that play any level.
#pragma once

#include "kernelhermite.h"
#include "kernellinear.h"
#include "kernelnearest.h"
#include "kernelsinc.h"
