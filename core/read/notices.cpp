/*
 * Turns what a read noticed into lines for the user, and finds the places in a file that such
 * lines and decoding errors name. Places are physical lines: line_of counts the line ends before a
 * byte, and both the search for damaged UTF-8 and the text about a failed decoding get their line
 * numbers from it. The functions keep no state and work only on the notices or bytes they are
 * given.
 */
#include "read/notices.h"

#include "text/cp932.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>

namespace kelvra {

namespace {

std::string number(std::size_t value) {
    return fmt_number(static_cast<std::int64_t>(value));
}

} // namespace

// Zero counts are kinds that did not occur, so two non-zero entries are enough. Counts of 5, 0 and
// 1 are mixed; 5, 0 and 0 are not.
bool ReadNotices::mixed_line_ends() const noexcept {
    return std::count_if(record_ends.begin(), record_ends.end(),
                         [](std::size_t rows) { return rows != 0; }) > 1;
}

std::vector<Notice> notice_lines(const ReadNotices& notices) {
    std::vector<Notice> lines;
    if (const auto& quote = notices.unclosed_quote) {
        lines.push_back({"unclosed_quote",
                         number(quote->row) + " 行目の " + number(quote->column) +
                             " 列目（ファイルの " + number(quote->line) +
                             " 行目）で始まる引用符が閉じられず、末尾までの " +
                             number(quote->lines) + " 行が1つの値になっています。",
                         {{"row", quote->row},
                          {"column", quote->column},
                          {"line", quote->line},
                          {"lines", quote->lines}}});
    }
    if (const auto& damaged = notices.damaged_utf8) {
        lines.push_back({"damaged_utf8",
                         "UTF-8 として読めないバイト（0x" + hex_byte(damaged->byte) +
                             "）がファイルの " + number(damaged->line) +
                             " 行目にあるため、CP932 として読み込みました。それより前は UTF-8 "
                             "として読める内容です。文字化けしていないか確認してください。",
                         {{"byte", damaged->byte}, {"line", damaged->line}}});
    }
    if (notices.mixed_line_ends()) {
        static constexpr std::array<std::string_view, LINE_END_KINDS> names{"CR LF", "LF", "CR"};
        static constexpr std::array<std::string_view, LINE_END_KINDS> keys{"crlf", "lf", "cr"};
        Notice notice{"mixed_line_ends", "改行コードが混在しています：", {}};
        bool first = true;
        for (std::size_t k = 0; k < LINE_END_KINDS; ++k) {
            const std::size_t rows = notices.record_ends[k];
            // Added before the zero check, so the numbers hold all three kinds even when the text
            // names only two.
            notice.numbers.emplace_back(keys[k], rows);
            if (rows == 0)
                continue;
            // The separator depends on the first kind named, not on k: CR LF may have no rows and
            // be skipped.
            if (!first)
                notice.text += "、";
            notice.text += std::string(names[k]) + " " + number(rows) + " 行";
            first = false;
        }
        lines.push_back(std::move(notice));
    }
    return lines;
}

// Each CR LF is counted once as LF and once as CR, so the pairs are subtracted once. "a\r\nb\nc\r"
// has 2 LF, 2 CR and 1 pair, which gives 3.
std::size_t count_line_ends(std::string_view text) noexcept {
    const std::size_t lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t cr = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    std::size_t crlf = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2))
        ++crlf;
    return lf + cr - crlf;
}

std::size_t line_of(std::string_view text, std::size_t offset) noexcept {
    return 1 + count_line_ends(text.substr(0, std::min(offset, text.size())));
}

std::optional<DamagedUtf8> find_damaged_utf8(std::string_view bytes) {
    const std::size_t bad = utf8_invalid_offset(bytes);
    if (bad == std::string_view::npos)
        return std::nullopt;
    const std::string_view before = bytes.substr(0, bad);
    // Valid UTF-8 before `bad`: a byte from E0 up leads a sequence of three or four bytes.
    if (std::none_of(before.begin(), before.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE0; }))
        return std::nullopt;
    return DamagedUtf8{static_cast<unsigned char>(bytes[bad]), line_of(bytes, bad)};
}

std::string decoding_failure_location(std::string_view bytes) {
    const auto where = [&](std::size_t offset) {
        return number(line_of(bytes, offset)) + " 行目（0x" +
               hex_byte(static_cast<unsigned char>(bytes[offset])) + "）";
    };
    const std::size_t utf8 = utf8_invalid_offset(bytes);
    const std::size_t cp932 = cp932_invalid_offset(bytes);
    // Both offsets must exist before `where` indexes `bytes` with them. The empty result tells
    // decoding_failure_text to add no second line.
    if (utf8 == std::string_view::npos || cp932 == std::string_view::npos)
        return {};
    return "UTF-8 は " + where(utf8) + "、CP932 は " + where(cp932) + "で読めなくなりました。";
}

} // namespace kelvra
