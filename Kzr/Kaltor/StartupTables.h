#pragma once

// The read-only name tables of the core library, built at load
// (StartupTables.cpp) and never changed afterwards, so that any number of
// threads may read them. Keys are lower case: readers lower-case a copy of
// the caller's name before the look-up.

#include <map>
#include <string>
#include <unordered_map>

#include <Kaltor.h>
