#pragma once

// What reading a file noticed without failing: a quote that only the end of the file closes,
// UTF-8 damaged by a byte that made the file be read as CP932, and records ended by more than
// one kind of line end. Kept in the record; the window, the report and kelvra-cli all show
// the lines that notice_lines gives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// A quoted value still open at the end of the text: it took every line after its own.
struct UnclosedQuote {
    std::size_t row = 0;    // row number, 1-based
    std::size_t column = 0; // 1-based
    std::size_t line = 0;   // physical line of the opening quote, 1-based
    std::size_t lines = 0;  // physical lines from that one to the end of the file
};

// A file read as CP932 that is UTF-8 up to its first byte that UTF-8 does not allow.
struct DamagedUtf8 {
    unsigned char byte = 0;
    std::size_t line = 0; // physical line of that byte, 1-based
};

// How many records end in each kind of line end (line ends inside quoted values excluded).
enum class LineEnd : std::size_t { crlf, lf, cr };
inline constexpr std::size_t LINE_END_KINDS = 3;
using LineEndCounts = std::array<std::size_t, LINE_END_KINDS>;

struct ReadNotices {
    std::optional<UnclosedQuote> unclosed_quote;
    std::optional<DamagedUtf8> damaged_utf8;
    LineEndCounts record_ends{};

    [[nodiscard]] bool mixed_line_ends() const noexcept;
};

// One notice as shown: its kind ("unclosed_quote", "damaged_utf8", "mixed_line_ends"), its
// text, and the numbers in it by name for machine-readable output.
struct Notice {
    std::string_view kind;
    std::string text;
    std::vector<std::pair<std::string_view, std::uint64_t>> numbers;
};

// The notices that occurred, in a fixed order; empty for a file without any.
[[nodiscard]] std::vector<Notice> notice_lines(const ReadNotices& notices);

// Physical lines end in CR LF, LF or CR, as a text editor counts them; the rarer line
// boundaries of the parser do not start a line here.
[[nodiscard]] std::size_t count_line_ends(std::string_view text) noexcept;
// The physical line (1-based) holding byte `offset` of `text`.
[[nodiscard]] std::size_t line_of(std::string_view text, std::size_t offset) noexcept;

// For the content of a whole file that is not valid UTF-8: the first byte UTF-8 does not
// allow, when UTF-8 of three or more bytes (the form of every Japanese character) comes
// before it. Two-byte forms alone say nothing: CP932 half-width katakana such as ﾃｽ make them.
[[nodiscard]] std::optional<DamagedUtf8> find_damaged_utf8(std::string_view bytes);

// Where UTF-8 and CP932 stopped decoding a file that neither decodes:
// "UTF-8 は {L1} 行目（0x{h1}）、CP932 は {L2} 行目（0x{h2}）で読めなくなりました。"
[[nodiscard]] std::string decoding_failure_location(std::string_view bytes);

} // namespace kelvra
