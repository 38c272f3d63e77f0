#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra {

// A range of pages mapped into the process: memory of its own (anonymous) or a read-only
// mapping of a file. Unmapped when destroyed. Pages of anonymous memory cost nothing until
// they are first written, so a region may be sized for the worst case.
class PageRegion {
  public:
    PageRegion() = default;
    ~PageRegion();
    PageRegion(PageRegion&& other) noexcept;
    PageRegion& operator=(PageRegion&& other) noexcept;
    PageRegion(const PageRegion&) = delete;
    PageRegion& operator=(const PageRegion&) = delete;

    // Anonymous memory of at least `length` bytes, aligned to huge pages so that large
    // regions fault in 2 MB at a time. Throws std::bad_alloc when the system refuses it.
    [[nodiscard]] static PageRegion allocate(std::size_t length);
    // The first `length` bytes of the open file `file`, read-only; an empty region for an
    // empty file or one that cannot be mapped. The region keeps a handle of its own to the
    // file for file_changed().
    [[nodiscard]] static PageRegion map_file(platform::NativeHandle file,
                                             std::size_t length) noexcept;

    // Grows anonymous memory to at least `length` bytes, keeping its content (the region may
    // move). Throws std::bad_alloc when the system refuses it.
    void grow(std::size_t length);
    // Gives back the whole pages inside [from, to) (their content is lost): memory already
    // consumed stops counting while the rest of the region is still in use.
    void release(std::size_t from, std::size_t to) noexcept;

    // For a mapping of a file: whether another program wrote to the file, truncated or
    // extended it since it was mapped (or since `length` was asked for), as its size and its
    // modification and change times tell. A write that keeps the size and falls in the same
    // tick of the file system's clock as the one before may pass unseen. False for memory of
    // the process's own.
    [[nodiscard]] bool file_changed() const noexcept;

    // The size of the pages that release() gives back.
    [[nodiscard]] static std::size_t page_size() noexcept;

    [[nodiscard]] char* data() const noexcept { return static_cast<char*>(base_); }
    [[nodiscard]] std::size_t length() const noexcept { return length_; }

  private:
    // What the system told of a mapped file before its first byte was read.
    struct FileStamp {
        bool held = false; // `handle` is the region's own
        platform::NativeHandle handle{};
        std::int64_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
    };

    PageRegion(void* base, std::size_t length) noexcept : base_(base), length_(length) {}
    void* base_ = nullptr;
    std::size_t length_ = 0;
    FileStamp file_;
};

// The decoded UTF-8 text of one file, held once for the life of its record. Move-only; the
// memory behind it is the reader's choice (a string, memory of its own, or a read-only mapping
// of the source file), so nothing but view() may be assumed about it.
class TextBuffer {
  public:
    TextBuffer() = default;
    // Takes over a text already in memory (tests, standard input, small inputs).
    static TextBuffer from_string(std::string text) {
        TextBuffer buffer;
        buffer.owned_ = std::move(text);
        return buffer;
    }
    // Takes over a region whose first `size` bytes hold the text.
    static TextBuffer from_region(PageRegion region, std::size_t size) noexcept {
        TextBuffer buffer;
        buffer.region_ = std::move(region);
        buffer.region_size_ = size;
        return buffer;
    }

    TextBuffer(TextBuffer&&) noexcept = default;
    TextBuffer& operator=(TextBuffer&&) noexcept = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    [[nodiscard]] std::string_view view() const noexcept {
        return region_.data() != nullptr ? std::string_view(region_.data(), region_size_)
                                         : std::string_view(owned_);
    }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
    // Whether the text is a mapped file that another program changed since it was mapped
    // (PageRegion::file_changed): then the text may be any mixture of the file's contents.
    [[nodiscard]] bool source_changed() const noexcept { return region_.file_changed(); }

  private:
    std::string owned_;
    PageRegion region_;
    std::size_t region_size_ = 0;
};

} // namespace kelvra
