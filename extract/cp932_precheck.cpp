/*
 * Finds the characters that CP932 cannot represent before anything is written, and words them for
 * the user. The full check scans the item names first and then the rows in order, feeding a
 * collector that appends each failure to one list and drops repeats within the row. The message
 * functions turn that list into text and look names up by the item index stored in each failure,
 * so they need the same items as the check. A shorter check answers yes or no for a single row and
 * leaves the names out.
 */
#include "extract/cp932_precheck.h"

#include "text/cp932.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kelvra {

namespace {

[[nodiscard]] bool is_ascii8(const char* p) noexcept {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    return (chunk & 0x8080808080808080ull) == 0;
}

// Collects the failures of one row (or of the names) and drops repeats within it; failures of
// different rows never repeat each other, so the memory for repeats stays per row.
class FailureCollector {
  public:
    // Keeps a reference to the caller's list, which must outlive the collector.
    FailureCollector(std::vector<Cp932Failure>& out, RepairRules repairs)
        : out_(out), repairs_(repairs) {}

    // Must run before the scans of a row. The set has to be emptied here: its keys hold no row, so
    // old ones would hide the same failure in the new row, and record() takes an empty set as the
    // sign to fill it.
    void start_row(std::optional<std::size_t> row) {
        row_ = row;
        row_begin_ = out_.size();
        if (!seen_.empty())
            seen_ = {};
    }

    // Records every unrepresentable character of `value`, as the writer writes it, for item
    // `item`.
    void scan(std::string_view value, std::size_t item) {
        // The repairs are applied first, so a character that they replace is not reported.
        const std::string_view text =
            repairs_.empty() ? value : repair_value(value, repairs_, scratch_).text;
        std::size_t pos = 0;
        const std::size_t size = text.size();
        while (pos < size) {
            // Every ASCII character has a code of its own.
            if (pos + 8 <= size && is_ascii8(text.data() + pos)) {
                pos += 8;
                continue;
            }
            // Moves pos past one whole character, so the eight-byte test above always starts at a
            // character boundary.
            const char32_t cp = next_code_point(text, pos);
            if (!cp932_representable(cp))
                record(item, cp);
        }
    }

  private:
    // Up to this many failures in one row a linear look-up beats hashing.
    static constexpr std::size_t LINEAR_LIMIT = 32;

    [[nodiscard]] static std::uint64_t key(std::size_t item, char32_t cp) noexcept {
        // Code points need at most 21 bits (0x10FFFF is below 2^21), so the item number sits above
        // them without overlap.
        return (static_cast<std::uint64_t>(item) << 21) | cp;
    }

    void record(std::size_t item, char32_t cp) {
        const std::size_t in_row = out_.size() - row_begin_;
        // The first 32 failures of a row are compared one by one. The next candidate loads those
        // 32 into the set, and from then on each new failure enters the set and the list together.
        if (in_row < LINEAR_LIMIT) {
            for (std::size_t i = row_begin_; i < out_.size(); ++i)
                if (out_[i].item == item && out_[i].character == cp)
                    return;
        } else {
            if (seen_.empty())
                for (std::size_t i = row_begin_; i < out_.size(); ++i)
                    seen_.insert(key(out_[i].item, out_[i].character));
            if (!seen_.insert(key(item, cp)).second)
                return;
        }
        out_.push_back({row_, item, cp});
    }

    std::vector<Cp932Failure>& out_;
    RepairRules repairs_;
    RepairScratch scratch_;
    std::optional<std::size_t> row_;
    // An index and not an iterator, since out_ may reallocate as it grows.
    std::size_t row_begin_ = 0;
    std::unordered_set<std::uint64_t> seen_;
};

// For each item, the first item with an equal name: failures are told apart by name.
[[nodiscard]] std::vector<std::size_t> first_items_by_name(std::span<const ExtractionItem> items) {
    // For the names A, B, A the result is 0, 1, 0, so a character missing in both items named A is
    // reported once per row. The map's keys are views into the names of items.
    std::vector<std::size_t> first(items.size());
    std::unordered_map<std::string_view, std::size_t> by_name;
    for (std::size_t i = 0; i < items.size(); ++i)
        first[i] = by_name.try_emplace(items[i].name, i).first->second;
    return first;
}

void append_code(std::string& out, char32_t cp) {
    // Enough for "U+", eight hex digits and the final NUL; %04X pads short codes, so 0xA5 becomes
    // U+00A5.
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(cp));
    out.append(digits, static_cast<std::size_t>(length));
}

void append_detail_line(std::string& out, const Cp932Failure& failure,
                        std::span<const ExtractionItem> items) {
    out += "・";
    // The two combining marks are named instead of printed, because they would attach to the
    // bullet before them.
    if (failure.character == 0x3099) {
        out += "U+3099（結合濁点）";
    } else if (failure.character == 0x309A) {
        out += "U+309A（結合半濁点）";
    } else {
        append_utf8(out, failure.character);
        out += "（";
        append_code(out, failure.character);
        out += "）";
    }
    out += "  [";
    const std::string& name = items[failure.item].name;
    // A failure in a name has no row, so the row is dereferenced only in the other branch.
    if (failure.in_name()) {
        out += "項目名：";
    } else {
        out += std::to_string(*failure.row);
        out += "行目 / ";
    }
    out += name;
    out += "]";
}

} // namespace

std::vector<Cp932Failure> cp932_precheck(const CsvData& data, std::span<const ExtractionItem> items,
                                         RepairRules repairs) {
    std::vector<Cp932Failure> failures;
    FailureCollector collector(failures, repairs);
    const std::vector<std::size_t> first = first_items_by_name(items);

    collector.start_row(std::nullopt);
    for (std::size_t i = 0; i < items.size(); ++i)
        collector.scan(items[i].name, first[i]);

    std::vector<std::size_t> originals;
    // Names are checked for every item, but values only for the original ones; without any of
    // these no row needs to be read.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].is_original())
            originals.push_back(i);
    if (originals.empty())
        return failures;

    Row row;
    // Row numbers start at 1 and go into the message as they are. The same Row object is refilled
    // for each of them.
    for (std::size_t number = 1; number <= data.row_count(); ++number) {
        data.read_row(number, row);
        collector.start_row(number);
        for (const std::size_t i : originals)
            collector.scan(row.value_or_empty(items[i].column), first[i]);
    }
    return failures;
}

bool cp932_row_representable(const CsvData& data, std::span<const ExtractionItem> items,
                             std::size_t row_number, RepairRules repairs) {
    std::vector<Cp932Failure> failures;
    FailureCollector collector(failures, repairs);
    collector.start_row(row_number);
    const Row row = data.row(row_number);
    // Stops after the first item with a failure. The plain index i is enough here, as only the
    // emptiness of the list counts.
    for (std::size_t i = 0; i < items.size() && failures.empty(); ++i)
        if (items[i].is_original())
            collector.scan(row.value_or_empty(items[i].column), i);
    return failures.empty();
}

std::string cp932_detail_line(const Cp932Failure& failure, std::span<const ExtractionItem> items) {
    std::string line;
    append_detail_line(line, failure, items);
    return line;
}

std::string cp932_refusal_message(std::span<const Cp932Failure> failures,
                                  std::span<const ExtractionItem> items) {
    std::string text = "CP932では表現できない文字が含まれています。\n"
                       "\n"
                       "データを壊さないため、書き出しを中止しました。\n"
                       "Unicode（UTF-8）での保存をお勧めします。\n"
                       "\n"
                       "CP932で表現できない文字：";
    // A rough size per line that saves reallocations; longer lines still fit, as the string grows.
    text.reserve(text.size() + failures.size() * 48);
    for (const Cp932Failure& failure : failures) {
        text += '\n';
        append_detail_line(text, failure, items);
    }
    return text;
}

} // namespace kelvra
