// Delimiter detection on the first 10,000 characters of the decoded text.
//
// The sample is split into records once per candidate, with the reader's own quoting: a
// field that starts with a double quote runs to its closing quote, across line boundaries,
// and a delimiter inside it does not count. Then, in this order:
//  1. Consistency: the candidate whose count per record is the same in the most records
//     wins. Its most common count must be above zero, and the records with that count less
//     all other records must be more than nine in ten of the records.
//  2. Among candidates equally consistent, a clean split beats one that is not: clean when
//     no double quote stands where the reader's quoting does not expect one, that is inside
//     an unquoted value or after the closing quote of a value (text follows it before the
//     candidate or the record's end).
//  3. Quote evidence, among candidates equally consistent and clean alike, or among all when
//     none is consistent enough (a file with some short rows): fields quoted cleanly under
//     the candidate (the closing quote followed by the candidate or the record's end) count
//     for it, quoted fields with text after the closing quote against; only records holding
//     the candidate are heard. Without consistency the evidence must be positive.
//  4. The earlier of comma, tab, semicolon, pipe.
// Nothing decided gives the comma. Empty lines are no records, and a record cut off by the
// end of the sample is left out: its count is partial and would make a consistent file look
// inconsistent.
//
// Consistency comes first because a value may hold any character: a comma-separated file
// whose values hold semicolons (03-1234-5678;12) or a tab-separated file with one value
// holding a comma still has exactly one candidate with the same count in every record.
//
// Cleanliness comes before quote evidence because values made of delimiters and doubled
// quotes (x;"";"";z) can look like cleanly quoted fields to a candidate that splits inside
// them, but never all of them: two candidates that both split cleanly split alike, into the
// same records, with double quotes only in records that are one quoted field. The first
// double quote of a record, if not at its start, would have to follow both candidates.
// So a file whose records hold the same number of commas and whose double quotes all stand
// where the reader expects them (every extraction) is read as comma-separated whatever its
// values hold.

#include "read/sniffer.h"

#include "text/line_boundary.h"
#include "text/utf8.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra {

namespace {

constexpr std::array<char32_t, 4> CANDIDATES{U',', U'\t', U';', U'|'}; // in order of preference

struct Sample {
    std::u32string chars;
    // The text goes on after the sample.
    bool text_goes_on = false;
    // ... and not with a line boundary: the sample's last record may be incomplete.
    bool cut_inside_line = false;
};

Sample sample_of(std::string_view text) {
    Sample sample;
    std::size_t pos = 0;
    while (pos < text.size() && sample.chars.size() < DELIMITER_SAMPLE_CHARS)
        sample.chars.push_back(next_code_point(text, pos));
    sample.text_goes_on = pos < text.size();
    if (sample.text_goes_on)
        sample.cut_inside_line = !is_line_boundary(next_code_point(text, pos));
    return sample;
}

// What one candidate makes of the sample's records.
class RecordTally {
  public:
    void end_record(std::size_t delimiters, std::int64_t quote_evidence, bool clean) {
        ++records_;
        quote_evidence_ += quote_evidence;
        clean_ = clean_ && clean;
        for (auto& [count, records] : histogram_) {
            if (count == delimiters) {
                ++records;
                return;
            }
        }
        histogram_.emplace_back(delimiters, 1);
    }

    [[nodiscard]] std::size_t records() const noexcept { return records_; }
    [[nodiscard]] std::int64_t quote_evidence() const noexcept { return quote_evidence_; }
    // No record holds a double quote inside an unquoted value or after a closing quote.
    [[nodiscard]] bool clean() const noexcept { return clean_; }

    // The records with the most common count less all other records, when that count is
    // above zero and the margin is more than nine in ten of the records; nullopt otherwise.
    [[nodiscard]] std::optional<std::size_t> consistent_margin() const noexcept {
        std::pair<std::size_t, std::size_t> mode{0, 0};
        for (const auto& entry : histogram_) {
            if (entry.second > mode.second)
                mode = entry;
        }
        const std::size_t others = records_ - mode.second;
        if (mode.first == 0 || mode.second <= others)
            return std::nullopt;
        const std::size_t margin = mode.second - others;
        if (10 * margin <= 9 * records_)
            return std::nullopt;
        return margin;
    }

  private:
    std::vector<std::pair<std::size_t, std::size_t>> histogram_; // count, records with it
    std::size_t records_ = 0;
    std::int64_t quote_evidence_ = 0;
    bool clean_ = true;
};

// Splits the sample into records with `delimiter` as the reader would and tallies them.
RecordTally tally(const Sample& sample, char32_t delimiter) {
    const std::u32string& s = sample.chars;
    const std::size_t n = s.size();
    const auto ends_field = [&](std::size_t i) {
        return i == n || s[i] == delimiter || is_line_boundary(s[i]);
    };

    struct Record {
        std::size_t delimiters = 0;
        std::int64_t evidence = 0;
        bool clean = true;
    };
    std::vector<Record> records;
    bool last_cut_off = false;
    std::size_t i = 0;
    while (i < n) {
        if (is_line_boundary(s[i])) { // an empty line
            ++i;
            continue;
        }
        Record record;
        for (;;) { // one field per turn
            if (i < n && s[i] == U'"') {
                ++i;
                bool closed = false;
                while (i < n && !closed) {
                    if (s[i] != U'"')
                        ++i;
                    else if (i + 1 < n && s[i + 1] == U'"')
                        i += 2;
                    else {
                        closed = true;
                        ++i;
                    }
                }
                if (!closed) { // the sample ends inside the quotes
                    last_cut_off = sample.text_goes_on;
                    break;
                }
                record.evidence += ends_field(i) ? 1 : -1;
                record.clean = record.clean && ends_field(i);
            }
            for (; !ends_field(i); ++i)
                record.clean = record.clean && s[i] != U'"';
            if (i == n) {
                last_cut_off = sample.cut_inside_line;
                break;
            }
            ++i;
            if (s[i - 1] != delimiter)
                break; // a line boundary
            ++record.delimiters;
        }
        records.push_back(record);
    }
    // A lone record is judged even when incomplete: it is all there is.
    if (last_cut_off && records.size() > 1)
        records.pop_back();

    RecordTally result;
    for (const Record& record : records)
        result.end_record(record.delimiters, record.delimiters > 0 ? record.evidence : 0,
                          record.clean);
    return result;
}

} // namespace

char detect_delimiter(std::string_view text) {
    const Sample sample = sample_of(text);
    std::optional<std::size_t> consistent;
    std::size_t best_margin = 0;
    std::size_t best_records = 1;
    std::int64_t best_evidence = 0;
    bool best_clean = false;
    std::optional<std::size_t> quoted; // the best by quote evidence alone
    std::int64_t most_evidence = 0;
    for (std::size_t c = 0; c < CANDIDATES.size(); ++c) {
        const RecordTally t = tally(sample, CANDIDATES[c]);
        if (t.quote_evidence() > most_evidence) {
            quoted = c;
            most_evidence = t.quote_evidence();
        }
        const auto margin = t.consistent_margin();
        if (!margin)
            continue;
        // Margins compared as shares of each candidate's own records (quoting may join lines
        // differently for each candidate): margin / records against best_margin / best_records.
        const std::size_t left = *margin * best_records;
        const std::size_t right = best_margin * t.records();
        const bool better_quoted =
            t.clean() != best_clean ? t.clean() : t.quote_evidence() > best_evidence;
        if (!consistent || left > right || (left == right && better_quoted)) {
            consistent = c;
            best_margin = *margin;
            best_records = t.records();
            best_evidence = t.quote_evidence();
            best_clean = t.clean();
        }
    }
    const std::optional<std::size_t> chosen = consistent ? consistent : quoted;
    return chosen ? static_cast<char>(CANDIDATES[*chosen]) : ',';
}

} // namespace kelvra
