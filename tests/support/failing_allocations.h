// Allocations made to fail on demand, in this test process: every global
// operator new goes through here, and fails, as when memory has run out,
// once a test has said so. Until then each one only counts.
#pragma once

#include <cstddef>

// From now on every allocation fails.
void fail_every_allocation();

// The allocation after `count` more succeeds fails, and every one after it.
void fail_allocations_after(std::size_t count);

// Allocations succeed again; how many were made since the last call.
std::size_t allow_allocations();
