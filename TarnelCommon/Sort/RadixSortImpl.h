#pragma once

// The radix sort over any allocator. RadixSort's public operations use the
// default allocator; tests use this form to exercise a failing allocation.
#include "Base/Allocator.h"
#include "Sort/RadixSort.h"

namespace Tarnel
{
bool radixSort(SortData* data, int n, AllocatorBase& allocator);
bool radixSort(unsigned* keys, int n, AllocatorBase& allocator);
} // namespace Tarnel
