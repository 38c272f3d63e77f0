// Delimiter detection on the first 10,000 characters of the decoded text.
//
// Two kinds of evidence, in this order:
//  1. Quoted values standing next to a delimiter-like character (`;"b,c";`, `"a"<TAB>` at a
//     line start, `,"c"` at a line end). The candidate seen most often that way wins.
//  2. Without such evidence, the count of each candidate per line: a candidate whose most
//     common count (less the lines that differ from it) covers enough of the lines is taken,
//     judged on the first 10 lines, then 20, and so on.
// Ties go to the earlier of comma, tab, semicolon, pipe; no decision gives the comma.
//
// Every line boundary of the reader (CR LF, CR, U+2028 ...) counts as a line end here, so a
// file gives the same delimiter whatever its line ends are.

#include "core/reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

namespace {

constexpr std::size_t SAMPLE_CHARS = 10000;
constexpr std::array<char32_t, 4> CANDIDATES{U',', U'\t', U';', U'|'}; // in order of preference
constexpr std::size_t NO_MATCH = static_cast<std::size_t>(-1);

using Counts = std::array<std::size_t, CANDIDATES.size()>;

std::optional<std::size_t> candidate_index(char32_t c) noexcept {
    for (std::size_t i = 0; i < CANDIDATES.size(); ++i) {
        if (CANDIDATES[i] == c)
            return i;
    }
    return std::nullopt;
}

bool is_line_boundary(char32_t c) noexcept {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Decodes one code point; a truncated or stray byte counts as one character of its own.
char32_t next_char(std::string_view text, std::size_t& pos) noexcept {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (b0 < 0xC0 || pos + length > text.size()) {
        ++pos;
        return b0;
    }
    char32_t cp = b0 & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    pos += length;
    return cp;
}

// The sample with every line boundary turned into one '\n'. When the cut falls inside a line
// that line is left out: its counts are partial and would make a consistent file look
// inconsistent (a sample of three long lines would lose one line in three).
std::u32string sample_of(std::string_view text) {
    std::u32string sample;
    std::size_t pos = 0;
    std::size_t taken = 0;
    while (pos < text.size() && taken < SAMPLE_CHARS) {
        const char32_t c = next_char(text, pos);
        ++taken;
        if (!is_line_boundary(c)) {
            sample.push_back(c);
            continue;
        }
        if (c == U'\r' && taken < SAMPLE_CHARS && pos < text.size() && text[pos] == '\n') {
            ++pos;
            ++taken;
        }
        sample.push_back(U'\n');
    }
    if (pos < text.size() && !sample.empty() && sample.back() != U'\n') {
        std::size_t next = pos;
        if (is_line_boundary(next_char(text, next)))
            return sample; // the cut fell exactly at a line's end
        const std::size_t last_end = sample.rfind(U'\n');
        if (last_end != std::u32string::npos)
            sample.resize(last_end + 1);
    }
    return sample;
}

// Characters that can be part of a word: letters, digits and the underscore. Outside ASCII
// the common symbol and punctuation blocks are excluded, Japanese ones in detail.
bool is_word_char(char32_t c) noexcept {
    if (c < 0x80)
        return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
               c == U'_';
    struct Range {
        char32_t first, last;
    };
    static constexpr Range NON_WORD[] = {
        {0x80, 0xA9},     {0xAB, 0xB1},     {0xB4, 0xB4},       {0xB6, 0xB8},     {0xBB, 0xBB},
        {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},       {0x300, 0x36F},   {0x2000, 0x206F},
        {0x20A0, 0x20FF}, {0x2190, 0x245F}, {0x249C, 0x24E9},   {0x2500, 0x2775}, {0x2794, 0x2BFF},
        {0x3000, 0x3004}, {0x3008, 0x3020}, {0x302A, 0x3030},   {0x3036, 0x3037}, {0x303D, 0x303F},
        {0x3099, 0x309C}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB},   {0x3200, 0x321F}, {0x322A, 0x3247},
        {0x3250, 0x3250}, {0x3260, 0x327F}, {0x328A, 0x32B0},   {0x32C0, 0x33FF}, {0xD800, 0xF8FF},
        {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40},
        {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF}, {0x1F000, 0x1FAFF},
    };
    for (const Range& range : NON_WORD) {
        if (c < range.first)
            return true;
        if (c <= range.last)
            return false;
    }
    return true;
}

bool is_quote(char32_t c) noexcept {
    return c == U'"' || c == U'\'';
}

// A character that may stand as a delimiter beside a quoted value.
bool is_separator(char32_t c) noexcept {
    return c != U'\n' && !is_quote(c) && !is_word_char(c);
}

// Finds the quoted-value patterns. Searches move forward only, so each kind of closing
// remembers where it was last found (or that it is absent from some point on).
class QuoteEvidence {
  public:
    explicit QuoteEvidence(const std::u32string& s) : s_(s) {}

    // Candidate counts from the first pattern that occurs at all; nullopt when none does.
    std::optional<Counts> count() {
        for (const auto pattern : {&QuoteEvidence::separator_quoted_separator,
                                   &QuoteEvidence::line_start_quoted_separator,
                                   &QuoteEvidence::separator_quoted_line_end,
                                   &QuoteEvidence::line_start_quoted_line_end}) {
            Counts counts{};
            bool matched = false;
            std::size_t pos = 0;
            while (pos < s_.size()) {
                char32_t delimiter = 0;
                const std::size_t end = (this->*pattern)(pos, delimiter);
                if (end == NO_MATCH) {
                    ++pos;
                    continue;
                }
                matched = true;
                if (const auto index = candidate_index(delimiter))
                    ++counts[*index];
                pos = end;
            }
            if (matched)
                return counts;
        }
        return std::nullopt;
    }

  private:
    enum class Closing : char32_t { line_end = 0x110000, any_separator };

    // Position of the quote that opens a value after a separator (and one optional space)
    // at `pos`.
    [[nodiscard]] std::size_t opening_after_separator(std::size_t pos) const noexcept {
        if (!is_separator(s_[pos]))
            return NO_MATCH;
        if (pos + 1 < s_.size() && is_quote(s_[pos + 1]))
            return pos + 1;
        if (pos + 2 < s_.size() && s_[pos + 1] == U' ' && is_quote(s_[pos + 2]))
            return pos + 2;
        return NO_MATCH;
    }

    // Position of a quote that opens a line at `pos` (or right after a '\n' at `pos`).
    [[nodiscard]] std::size_t opening_at_line_start(std::size_t pos) const noexcept {
        if ((pos == 0 || s_[pos - 1] == U'\n') && is_quote(s_[pos]))
            return pos;
        if (s_[pos] == U'\n' && pos + 1 < s_.size() && is_quote(s_[pos + 1]))
            return pos + 1;
        return NO_MATCH;
    }

    // The first quote `quote` at or after `from` followed by `closing`: a given character, any
    // separator, or the line's end.
    std::size_t find_closing(char32_t quote, char32_t closing, std::size_t from) {
        Memo& memo = memos_[(std::uint64_t{quote} << 32) | closing];
        if (from >= memo.from && (memo.found == NO_MATCH || memo.found >= from))
            return memo.found;
        std::size_t found = NO_MATCH;
        for (std::size_t j = from; j < s_.size(); ++j) {
            if (s_[j] == quote && closes(j + 1, closing)) {
                found = j;
                break;
            }
        }
        memo = {from, found};
        return found;
    }

    [[nodiscard]] bool closes(std::size_t next, char32_t closing) const noexcept {
        if (closing == static_cast<char32_t>(Closing::line_end))
            return next == s_.size() || s_[next] == U'\n';
        if (next == s_.size())
            return false;
        if (closing == static_cast<char32_t>(Closing::any_separator))
            return is_separator(s_[next]);
        return s_[next] == closing;
    }

    // ;"b,c";  -- the same separator on both sides.
    std::size_t separator_quoted_separator(std::size_t pos, char32_t& delimiter) {
        const std::size_t open = opening_after_separator(pos);
        if (open == NO_MATCH)
            return NO_MATCH;
        const std::size_t close = find_closing(s_[open], s_[pos], open + 1);
        if (close == NO_MATCH)
            return NO_MATCH;
        delimiter = s_[pos];
        return close + 2;
    }

    // "a,b"<TAB>  at the start of a line.
    std::size_t line_start_quoted_separator(std::size_t pos, char32_t& delimiter) {
        const std::size_t open = opening_at_line_start(pos);
        if (open == NO_MATCH)
            return NO_MATCH;
        const std::size_t close =
            find_closing(s_[open], static_cast<char32_t>(Closing::any_separator), open + 1);
        if (close == NO_MATCH)
            return NO_MATCH;
        delimiter = s_[close + 1];
        std::size_t end = close + 2;
        if (end < s_.size() && s_[end] == U' ')
            ++end;
        return end;
    }

    // ,"c"  at the end of a line.
    std::size_t separator_quoted_line_end(std::size_t pos, char32_t& delimiter) {
        const std::size_t open = opening_after_separator(pos);
        if (open == NO_MATCH)
            return NO_MATCH;
        const std::size_t close =
            find_closing(s_[open], static_cast<char32_t>(Closing::line_end), open + 1);
        if (close == NO_MATCH)
            return NO_MATCH;
        delimiter = s_[pos];
        return close + 1;
    }

    // A whole line in quotes: evidence of quoting but of no delimiter.
    std::size_t line_start_quoted_line_end(std::size_t pos, char32_t& delimiter) {
        const std::size_t open = opening_at_line_start(pos);
        if (open == NO_MATCH)
            return NO_MATCH;
        const std::size_t close =
            find_closing(s_[open], static_cast<char32_t>(Closing::line_end), open + 1);
        if (close == NO_MATCH)
            return NO_MATCH;
        delimiter = 0;
        return close + 1;
    }

    struct Memo {
        std::size_t from = NO_MATCH;
        std::size_t found = NO_MATCH;
    };
    const std::u32string& s_;
    std::map<std::uint64_t, Memo> memos_;
};

// The preferred candidate among those with the highest count; nullopt when all are zero.
std::optional<char> most_seen(const Counts& counts) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        if (counts[i] > counts[best])
            best = i;
    }
    if (counts[best] == 0)
        return std::nullopt;
    return static_cast<char>(CANDIDATES[best]);
}

// How often each per-line count of one candidate occurred, in order of first occurrence.
class CountHistogram {
  public:
    void add(std::size_t count) {
        for (auto& [value, lines] : entries_) {
            if (value == count) {
                ++lines;
                return;
            }
        }
        entries_.push_back({count, 1});
    }
    // The most common count (the first one on a tie) with the number of its lines less the
    // lines of every other count; nullopt when the candidate never occurred.
    [[nodiscard]] std::optional<std::pair<std::size_t, std::int64_t>> mode() const {
        if (entries_.empty() || (entries_.size() == 1 && entries_[0].first == 0))
            return std::nullopt;
        std::size_t best = 0;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            total += static_cast<std::int64_t>(entries_[i].second);
            if (entries_[i].second > entries_[best].second)
                best = i;
        }
        const auto lines = static_cast<std::int64_t>(entries_[best].second);
        return std::pair{entries_[best].first, lines - (total - lines)};
    }

  private:
    std::vector<std::pair<std::size_t, std::size_t>> entries_;
};

// The candidate with the most consistent count per line, judged on growing chunks of lines.
std::optional<char> consistent_delimiter(const std::u32string& sample) {
    std::vector<std::u32string_view> lines;
    std::size_t begin = 0;
    while (begin <= sample.size()) {
        std::size_t end = sample.find(U'\n', begin);
        if (end == std::u32string::npos)
            end = sample.size();
        if (end > begin)
            lines.emplace_back(sample.data() + begin, end - begin);
        begin = end + 1;
    }
    if (lines.empty())
        return std::nullopt;

    const std::size_t chunk = std::min<std::size_t>(10, lines.size());
    std::array<CountHistogram, CANDIDATES.size()> histograms;
    std::size_t done = 0;
    for (std::size_t iteration = 1; done < lines.size(); ++iteration) {
        const std::size_t until = std::min(done + chunk, lines.size());
        for (; done < until; ++done) {
            for (std::size_t c = 0; c < CANDIDATES.size(); ++c)
                histograms[c].add(static_cast<std::size_t>(
                    std::count(lines[done].begin(), lines[done].end(), CANDIDATES[c])));
        }
        const auto judged = static_cast<double>(std::min(chunk * iteration, lines.size()));
        // Lower the required share step by step from all lines to nine in ten; the first
        // step that admits a candidate decides, and all admitted there are tied.
        for (double consistency = 1.0; consistency >= 0.9; consistency -= 0.01) {
            std::optional<char> admitted;
            for (std::size_t c = 0; c < CANDIDATES.size() && !admitted; ++c) {
                const auto mode = histograms[c].mode();
                if (mode && mode->first > 0 && mode->second > 0 &&
                    static_cast<double>(mode->second) / judged >= consistency)
                    admitted = static_cast<char>(CANDIDATES[c]);
            }
            if (admitted)
                return admitted;
        }
    }
    return std::nullopt;
}

} // namespace

char detect_delimiter(std::string_view text) {
    const std::u32string sample = sample_of(text);
    if (const auto counts = QuoteEvidence(sample).count()) {
        if (const auto delimiter = most_seen(*counts))
            return *delimiter;
    }
    return consistent_delimiter(sample).value_or(',');
}

} // namespace kelvra
