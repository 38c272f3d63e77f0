#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra {

// The decoded UTF-8 text of one file, held once for the life of its record. Move-only; the
// memory behind it is the reader's choice (memory of its own, or a read-only mapping of the
// source file), so nothing but view() may be assumed about it.
class TextBuffer {
  public:
    TextBuffer() = default;
    // Takes over a text already in memory (tests, standard input, small inputs).
    static TextBuffer from_string(std::string text) {
        TextBuffer buffer;
        buffer.owned_ = std::move(text);
        return buffer;
    }

    TextBuffer(TextBuffer&&) noexcept = default;
    TextBuffer& operator=(TextBuffer&&) noexcept = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    [[nodiscard]] std::string_view view() const noexcept { return owned_; }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }

  private:
    std::string owned_;
};

} // namespace kelvra
