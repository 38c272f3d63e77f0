// Pages of memory and mapped files on Windows: VirtualAlloc and views of file mappings.

#include "platform/text_buffer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kelvra {

namespace {

std::size_t round_up(std::size_t value, std::size_t unit) noexcept {
    return (value + unit - 1) / unit * unit;
}

// Size and the two times that a write moves, as the file's own handle tells them.
bool stamp_of(HANDLE file, std::int64_t& size, std::int64_t& modified, std::int64_t& changed) {
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER length{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileSizeEx(file, &length))
        return false;
    size = length.QuadPart;
    modified = basic.LastWriteTime.QuadPart;
    changed = basic.ChangeTime.QuadPart;
    return true;
}

} // namespace

std::size_t PageRegion::page_size() noexcept {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

PageRegion::~PageRegion() {
    if (base_ != nullptr) {
        if (file_.held)
            ::UnmapViewOfFile(base_);
        else
            ::VirtualFree(base_, 0, MEM_RELEASE);
    }
    if (file_.held)
        ::CloseHandle(file_.handle);
}

PageRegion PageRegion::allocate(std::size_t length) {
    length = round_up(std::max<std::size_t>(length, 1), page_size());
    void* const base = ::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr)
        throw std::bad_alloc();
    return {base, length};
}

PageRegion PageRegion::map_file(platform::NativeHandle file, std::size_t length) noexcept {
    if (length == 0)
        return {};
    // The stamp is taken before the first byte is read, so that every later write shows.
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    if (!stamp_of(file, size, modified, changed))
        return {};
    HANDLE own = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return {};
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* const view =
        mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, length) : nullptr;
    // The view keeps the mapping alive.
    if (mapping != nullptr)
        ::CloseHandle(mapping);
    if (view == nullptr) {
        ::CloseHandle(own);
        return {};
    }
    PageRegion region(view, length);
    // The length mapped, not the size now: a file whose size moved since it was asked for
    // counts as changed.
    region.file_ = {true, own, static_cast<std::int64_t>(length), modified, changed};
    return region;
}

bool PageRegion::file_changed() const noexcept {
    if (!file_.held)
        return false;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    if (!stamp_of(file_.handle, size, modified, changed))
        return true;
    return size != file_.size || modified != file_.modified_ns || changed != file_.changed_ns;
}

void PageRegion::grow(std::size_t length) {
    if (length <= length_)
        return;
    PageRegion larger = allocate(length);
    if (base_ != nullptr)
        std::memcpy(larger.data(), data(), length_);
    *this = std::move(larger);
}

void PageRegion::release(std::size_t from, std::size_t to) noexcept {
    const std::size_t page = page_size();
    const std::size_t first = round_up(from, page);
    const std::size_t last = std::min(to, length_) / page * page;
    if (base_ == nullptr || first >= last)
        return;
    // A view's pages are the file's, which the system drops by itself when memory is short.
    if (!file_.held)
        ::VirtualAlloc(data() + first, last - first, MEM_RESET, PAGE_READWRITE);
}

} // namespace kelvra
