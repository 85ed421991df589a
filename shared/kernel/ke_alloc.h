// Pool allocation for kernel code. Everything comes from non-paged pool without a tag, except
// the strings handed to the Plug and Play manager, which it frees itself (kxAllocPaged).
#pragma once

#include "platform/kernel.h"

#include <cstddef>

// Uninitialised memory, or null.
void* kxAlloc(size_t size) noexcept;

// The memory of every object created with new: zero-filled, a size of 0 taken as 1, null on
// failure.
void* kxAllocZeroed(size_t size) noexcept;

// Pool memory is aligned enough for every caller; the alignment is accepted for their sake.
void* kxAllocAligned(size_t size, size_t alignment, ULONG reserved) noexcept;

// Paged pool below DISPATCH_LEVEL; null at DISPATCH_LEVEL and above.
void* kxAllocPaged(size_t size) noexcept;

// Null does nothing in all three.
void kxFree(void* block, size_t size) noexcept;
void kxDelete(void* block) noexcept;
void kxFreeAligned(void* block) noexcept;
