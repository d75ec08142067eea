// What the replays of recorded core calls use beside the interface: the
// standard containers, allocation and limits they are written with, and the
// short type names of the interface (KaltorReplayNames.h).
#pragma once

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../KaltorReplayNames.h"
