// A test program's own allocation functions, which refuse every request of
// `refusedFrom` bytes or more (none unless set; 0 refuses all) by throwing
// std::bad_alloc, as a machine without that much memory does. Included by
// exactly one source of the program: the functions replace the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace mervaxo::testing {

inline std::size_t refusedFrom = SIZE_MAX;

inline void *allocateOrRefuse(std::size_t size)
{
    if (size >= refusedFrom)
        throw std::bad_alloc();
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

}  // namespace mervaxo::testing

void *operator new(std::size_t size) { return mervaxo::testing::allocateOrRefuse(size); }
void *operator new[](std::size_t size) { return mervaxo::testing::allocateOrRefuse(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return mervaxo::testing::allocateOrRefuse(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept
{
    return operator new(size, t);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
