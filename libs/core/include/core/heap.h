#pragma once
// The memory the allocator hands out, on 2 MiB pages once a large workbook is on its way.
// A new 4 KiB page costs this program tens of microseconds on the machines it runs on, and
// opening a large file writes hundreds of megabytes of new cells: on huge pages the same
// memory faults once per 2 MiB.

namespace core::heap {

// From now on, for the rest of the process: each allocator heap is made whole at once
// (64 MiB) rather than a few pages at a time, blocks up to 32 MiB come from the heaps
// (and are reused after being freed) rather than from mappings of their own, and what
// `advise` is called for is backed by huge pages. Cheap to call again.
void prefer_huge_pages() noexcept;

// Backs the heap the calling thread allocates from with huge pages, once per heap; does
// nothing until prefer_huge_pages has been called. Workers call it as they start a piece.
void advise() noexcept;

}  // namespace core::heap
