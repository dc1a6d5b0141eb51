#pragma once

#include <cstdint>

namespace qel::testing {

// The memory the program holds on the heap: every live block with the
// allocator's header in front of it. Needs CountedMemory.cpp linked into the
// test program, which replaces the global operator new and delete, so it
// runs in a program of its own.
std::int64_t liveHeapBytes();
// The most liveHeapBytes() has been since the last resetHeapPeak(), or since
// the program began.
std::int64_t heapPeakBytes();
void resetHeapPeak();

}  // namespace qel::testing
