#pragma once
// 64-byte aligned storage for processing blocks and other large objects.

#include "platform/AlignedAlloc.h"

#include <cstddef>
#include <new>

/// Base that gives a class 64-byte aligned storage through new/delete. On
/// failure, "Memory allocation of size %d failed.\n" goes to standard error
/// and new yields null (the operators are noexcept, so a failed new-expression
/// gives null instead of throwing): callers check the result and carry on
/// without the object.
template <typename T>
struct AlignedNew {
    /// Large objects come zeroed from the system: the members a constructor
    /// leaves alone take memory only once the block writes them.
    static void* operator new(std::size_t size) noexcept { return storage(size); }
    static void* operator new[](std::size_t size) noexcept { return storage(size); }
    static void operator delete(void* p) noexcept { platform::alignedFree(p); }
    static void operator delete[](void* p) noexcept { platform::alignedFree(p); }

private:
    static void* storage(std::size_t size) noexcept {
        return size >= platform::kZeroedMappedFrom ? platform::alignedAllocZeroed(size)
                                                   : platform::alignedAlloc(size);
    }
};

/// Allocates an aligned array of `count` T, zeroed (trivial types only). Null on failure.
template <typename T>
T* alignedArray(std::size_t count) {
    return static_cast<T*>(platform::alignedAllocZeroed(count * sizeof(T)));
}
