#pragma once
// Heap allocations (operator new calls) made so far by the program that links
// bench_allocation_count, which replaces operator new to count them.

namespace bench_support {

long AllocationCount();

}  // namespace bench_support
