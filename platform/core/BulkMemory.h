#pragma once
// Memory for large arrays that are filled at once, such as the rows of a large table. Memory
// the process has not used before is slow to touch the first time, page by page; here a large
// block takes huge pages where the system offers them and is touched first on a few threads at
// once, before the array is built in it. Small arrays take ordinary memory.
#include <cstddef>
#include <new>

namespace platform {

// Blocks from this size on are bulk blocks.
inline constexpr size_t kBulkBlock = size_t{4} << 20;

// A block of at least bytes, touched; never null (std::bad_alloc).
void* AllocateBulk(size_t bytes);
// The same, untouched: its pages are taken as they are first written, huge ones where the system
// offers them. For an array reserved for more than it may come to hold.
void* ReserveBulk(size_t bytes);
void FreeBulk(void* block);

// An allocator for std::vector and the like that takes bulk blocks for large arrays, from Take
// (AllocateBulk or ReserveBulk).
template <class T, void* (*Take)(size_t)> struct BasicBulkAllocator {
    using value_type = T;
    template <class U> struct rebind { using other = BasicBulkAllocator<U, Take>; };
    BasicBulkAllocator() = default;
    template <class U> BasicBulkAllocator(const BasicBulkAllocator<U, Take>&) noexcept {}

    T* allocate(size_t n) {
        if (n > ~size_t{0} / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) >= kBulkBlock)
            return static_cast<T*>(Take(n * sizeof(T)));
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) >= kBulkBlock)
            FreeBulk(p);
        else
            ::operator delete (p, std::align_val_t{alignof(T)});
    }
    template <class U> bool operator==(const BasicBulkAllocator<U, Take>&) const noexcept { return true; }
};

// Bulk blocks touched before the array is built in them.
template <class T> using BulkAllocator = BasicBulkAllocator<T, AllocateBulk>;
// For an array reserved for more than it may hold: its bulk blocks are not touched, so that only
// the part it fills takes memory.
template <class T> using ReservedBulkAllocator = BasicBulkAllocator<T, ReserveBulk>;

} // namespace platform
