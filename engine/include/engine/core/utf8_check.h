#pragma once
// The well-formedness checks behind IsValidUtf8, one per instruction set, so that tests and
// benchmarks can hold each against the byte walk. Every one takes any length (a vector check
// hands input too short for its blocks to a narrower one) and gives the same answer; a vector
// check may only run where the CPU has its instructions.

#include <cstddef>
#include <cstdint>

namespace engine::utf8_check {

bool Scalar(const uint8_t* bytes, size_t length);
bool Ssse3(const uint8_t* bytes, size_t length);
bool Avx2(const uint8_t* bytes, size_t length);

bool CpuHasSsse3();
bool CpuHasAvx2();

}  // namespace engine::utf8_check
