/*
 * Routes the global operator new and delete through malloc and free, with one shared countdown
 * that decides when allocations fail. Throwing forms turn a null into std::bad_alloc; nothrow
 * forms return it.
 */
#include "support/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// How many more allocations succeed; a huge number while none fail.
constexpr std::size_t no_failure = static_cast<std::size_t>(-1);
std::size_t allocations_left = no_failure;
std::size_t allocations_made = 0;

void* allocate(std::size_t size) noexcept
{
    // Refused requests count too, as this precedes the check.
    ++allocations_made;
    if (allocations_left == 0)
        return nullptr;
    // The sentinel is never decremented, so unlimited stays unlimited; a count of 2 lets two
    // requests through, then stays at 0.
    if (allocations_left != no_failure)
        --allocations_left;
    // malloc(0) may return null, which callers here would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

void fail_every_allocation()
{
    allocations_left = 0;
}

void fail_allocations_after(std::size_t count)
{
    allocations_left = count;
}

std::size_t allow_allocations()
{
    allocations_left = no_failure;
    std::size_t made = allocations_made;
    allocations_made = 0;
    return made;
}

void* operator new(std::size_t size)
{
    return allocate_or_throw(size);
}

void* operator new[](std::size_t size)
{
    return allocate_or_throw(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// Runs when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
