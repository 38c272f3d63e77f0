// Pages of memory and mapped files on POSIX systems: mmap and madvise.

#include "platform/text_buffer.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelvra {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t unit) noexcept {
    return (value + unit - 1) / unit * unit;
}

std::int64_t nanoseconds(const timespec& time) noexcept {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Huge pages pay off only where a region spans several of them.
bool wants_huge_pages(std::size_t length) noexcept {
    return length >= 4 * HUGE_PAGE;
}

} // namespace

std::size_t PageRegion::page_size() noexcept {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

PageRegion::~PageRegion() {
    if (base_ != nullptr)
        ::munmap(base_, length_);
    if (file_.held)
        ::close(file_.handle);
}

PageRegion PageRegion::allocate(std::size_t length) {
    if (length == 0)
        length = 1;
    if (length > SIZE_MAX - 2 * HUGE_PAGE)
        throw std::bad_alloc();
    const bool huge = wants_huge_pages(length);
    length = round_up(length, huge ? HUGE_PAGE : page_size());
    // Ask for one huge page more and trim both ends so that the region starts on a boundary
    // of one: the kernel only backs aligned 2 MB ranges with huge pages.
    const std::size_t asked = huge ? length + HUGE_PAGE : length;
    void* const mapped =
        ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    if (!huge)
        return {mapped, length};
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = round_up(address, HUGE_PAGE);
    if (aligned > address)
        ::munmap(mapped, aligned - address);
    const std::uintptr_t end = address + asked;
    if (end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* const base = reinterpret_cast<void*>(aligned);
    ::madvise(base, length, MADV_HUGEPAGE); // advice only: small pages still work
    return {base, length};
}

PageRegion PageRegion::map_file(platform::NativeHandle fd, std::size_t length) noexcept {
    if (length == 0)
        return {};
    // The stamp is taken before the first byte is read, so that every later write shows.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {};
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return {};
    void* const mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(own);
        return {};
    }
    PageRegion region(mapped, length);
    // The length mapped, not the size now: a file whose size moved since it was asked for
    // counts as changed.
    region.file_ = {true, own, static_cast<std::int64_t>(length), nanoseconds(status.st_mtim),
                    nanoseconds(status.st_ctim)};
    return region;
}

bool PageRegion::file_changed() const noexcept {
    if (!file_.held)
        return false;
    struct stat status {};
    if (::fstat(file_.handle, &status) != 0)
        return true;
    return status.st_size != file_.size || nanoseconds(status.st_mtim) != file_.modified_ns ||
           nanoseconds(status.st_ctim) != file_.changed_ns;
}

void PageRegion::grow(std::size_t length) {
    if (length <= length_)
        return;
    if (base_ == nullptr) {
        *this = allocate(length);
        return;
    }
    length = round_up(length, wants_huge_pages(length) ? HUGE_PAGE : page_size());
    void* const moved = ::mremap(base_, length_, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    base_ = moved;
    length_ = length;
    if (wants_huge_pages(length))
        ::madvise(base_, length_, MADV_HUGEPAGE);
}

void PageRegion::release(std::size_t from, std::size_t to) noexcept {
    const std::size_t page = page_size();
    const std::size_t first = round_up(from, page);
    const std::size_t last = std::min(to, length_) / page * page;
    if (base_ != nullptr && first < last)
        ::madvise(data() + first, last - first, MADV_DONTNEED);
}

} // namespace kelvra
