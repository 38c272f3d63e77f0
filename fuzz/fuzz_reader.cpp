// Reader fuzzer: any bytes give either a complete, self-consistent record that matches the
// plain reference reading, or the failure the reference predicts.

#include "checks/checks.h"
#include "fuzz_check.h"
#include "read/reader.h"
#include "read/record_builder.h"
#include "read/sniffer.h"
#include "reference.h"
#include "results/attribution.h"
#include "tests/support/records.h"
#include "text/cp932.h"
#include "text/eucjp.h"
#include "text/utf16.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

using namespace kelvra;

namespace {

// Handles a read that failed by predicting the failure from the bytes alone, leaving at the first
// case that applies. The order matters: the little-endian UTF-32 mark FF FE 00 00 begins with the
// UTF-16 mark FF FE, so the UTF-32 case must be settled before the test for UTF-16 further down.
void check_failure(const ReadResult& result, std::string_view bytes) {
    // A UTF-32 mark is refused before anything is decoded, whatever follows it.
    if (const std::string utf32 = utf32_mark_failure(bytes); !utf32.empty()) {
        FUZZ_CHECK(result.error.kind == ReadError::Kind::decoding);
        FUZZ_CHECK(result.error.text == utf32);
        return;
    }
    const auto decoded = reference::decode(bytes);
    if (!decoded) {
        // After a UTF-16 mark only the start of the message is compared. For other bytes the whole
        // text must match, with the EUC-JP hint on a line of its own exactly when the bytes are
        // readable as EUC-JP.
        FUZZ_CHECK(result.error.kind == ReadError::Kind::decoding);
        if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
            FUZZ_CHECK(result.error.text.starts_with("'utf-16-"));
        else
            FUZZ_CHECK(result.error.text ==
                       decoding_failure_text(bytes) +
                           (eucjp_readable(bytes) ? "\n" + std::string(EUCJP_HINT_TEXT) : ""));
        FUZZ_CHECK(result.error.readable_as_eucjp == eucjp_readable(bytes));
        return;
    }
    // The text decodes, so only a value over the limit can make the read fail.
    FUZZ_CHECK(result.error.kind == ReadError::Kind::field_too_long);
    FUZZ_CHECK(result.error.text == "field larger than field limit (131072)");
    // The delimiter decides where values end and so how long they are, which is why it is detected
    // before the search for an over-long value.
    const char delimiter = detect_delimiter(decoded->text);
    bool too_long = false;
    // Lengths are taken on the reference's own values, before any conversion to UTF-8. A value of
    // exactly FIELD_LIMIT is still allowed.
    for (const auto& row : reference::parse(reference::split_lines(decoded->text), delimiter))
        for (const auto& value : row)
            too_long = too_long || value.size() > FIELD_LIMIT;
    FUZZ_CHECK(too_long);
}

// The record agrees with the reference reading of the same bytes.
void check_against_reference(const CsvData& data, std::string_view bytes) {
    const auto decoded = reference::decode(bytes);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(data.encoding() == decoded->encoding);
    FUZZ_CHECK(data.had_bom() == decoded->had_bom);
    FUZZ_CHECK(data.delimiter() == detect_delimiter(decoded->text));
    // The delimiter was just compared with the detected one, so both sides split the same text by
    // the same character.
    const auto rows = reference::parse(reference::split_lines(decoded->text), data.delimiter());
    FUZZ_CHECK(data.row_count() == rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Record rows are numbered from 1 and reference rows from 0.
        const Row row = data.row(r + 1);
        // The widths are compared first because the loop below uses one index for both rows.
        FUZZ_CHECK(row.size() == rows[r].size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            FUZZ_CHECK(rows[r][c].size() <= FIELD_LIMIT);
            FUZZ_CHECK(row[c] == reference::to_utf8(rows[r][c]));
        }
    }
}

// Counts, findings, attribution and tally are consistent with the values.
void check_record(const CsvData& data) {
    const char d = data.delimiter();
    // Detection may give only these four. Another character, such as the ':' of check_chosen, has
    // to be reported as chosen.
    FUZZ_CHECK(d == ',' || d == '\t' || d == ';' || d == '|' || data.delimiter_chosen());
    std::size_t widest = 0;
    for (std::size_t n = 1; n <= data.row_count(); ++n)
        widest = std::max(widest, data.row(n).size());
    FUZZ_CHECK(data.column_count() == widest);

    std::vector<std::size_t> filled(widest, 0);
    // The map keeps its keys sorted, and the tally is later compared with it entry by entry, so
    // the tally has to be in the same key order.
    std::map<IssueKey, std::size_t> keys; // rows per issue key, counted here
    std::size_t mismatches = 0;
    std::size_t issue_index = 0;
    std::size_t total = 0;
    const bool test_cp932 = data.tests_cp932();
    // Values that were decoded from CP932 are not tested for CP932.
    FUZZ_CHECK(test_cp932 == (data.encoding() != Encoding::cp932));
    const Attribution attribution(data, HeaderMode::header);
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        const Row row = data.row(n);
        std::vector<Finding> expected;
        // A row that differs from the widest one gets a single C001, placed before the findings of
        // its values. It belongs to no column, hence the key column -1. With rows of 3, 2 and 3
        // values, only row 2 is a mismatch.
        if (row.size() != widest) {
            ++mismatches;
            ++keys[{Check::C001, -1}];
            expected.push_back({Check::C001});
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string_view value = row[c];
            FUZZ_CHECK(is_valid_utf8(value));
            if (value.empty())
                continue;
            ++filled[c];
            // The last argument tells the check that this is the final value of its row.
            const unsigned bits = value_check_bits(value, test_cp932, c + 1 == row.size());
            // Expected findings run through the values from left to right and, within a value, in
            // the order of ALL_CHECKS. The comparison below depends on that order.
            for (const Check check : ALL_CHECKS) {
                if (bits & check_bit(check)) {
                    // The alternative reason is recorded for C004 alone; for other checks the bit
                    // is ignored.
                    expected.push_back({check, check == Check::C004 && (bits & ALT_REASON_BIT)});
                    ++keys[{check, static_cast<std::int64_t>(c)}];
                }
            }
        }
        const auto found = data.findings(n);
        // With both ends given, std::equal also fails when the lengths differ, so a missing or
        // extra finding is caught.
        FUZZ_CHECK(std::equal(found.begin(), found.end(), expected.begin(), expected.end()));
        if (!expected.empty()) {
            // The list of issue rows must name exactly the rows with findings, in ascending order;
            // issue_index walks it alongside the row loop.
            FUZZ_CHECK(issue_index < data.issue_row_numbers().size());
            FUZZ_CHECK(data.issue_row_numbers()[issue_index] == n);
            ++issue_index;
        }
        total += expected.size();
        for (const Finding& finding : found) {
            const auto columns = attribution.columns_for(n, finding.code);
            if (finding.code == Check::C001) {
                FUZZ_CHECK(columns == std::vector<std::int64_t>{-1});
                continue;
            }
            FUZZ_CHECK(!columns.empty());
            // The columns are zero-based, lie within this row and strictly ascend, so none appears
            // twice.
            for (std::size_t i = 0; i < columns.size(); ++i) {
                FUZZ_CHECK(columns[i] >= 0 && static_cast<std::size_t>(columns[i]) < row.size());
                FUZZ_CHECK(i == 0 || columns[i - 1] < columns[i]);
            }
        }
    }
    FUZZ_CHECK(issue_index == data.issue_row_numbers().size());
    FUZZ_CHECK(total == data.total_findings());
    FUZZ_CHECK(mismatches == data.mismatch_count());
    FUZZ_CHECK(filled == data.column_non_empty().values());
    // Rows are numbered from 1, so 0 and row_count() + 1 are the nearest numbers outside the
    // record and must give no columns.
    FUZZ_CHECK(attribution.columns_for(0, Check::C002).empty());
    FUZZ_CHECK(attribution.columns_for(data.row_count() + 1, Check::C003).empty());

    const auto& tally = attribution.tally();
    FUZZ_CHECK(tally.size() == keys.size());
    std::size_t i = 0;
    for (const auto& [key, count] : keys) {
        FUZZ_CHECK(tally[i].key == key && tally[i].count == count);
        ++i;
    }
    // Every column has a name to show in each mode, even where the first row is empty or too
    // short.
    for (std::size_t c = 0; c < data.column_count(); ++c)
        for (const HeaderMode mode : {HeaderMode::header, HeaderMode::duplicate, HeaderMode::data})
            FUZZ_CHECK(!column_name(data, c, mode).empty());
}

// Read in chunks of a few bytes on several threads, the record is the same.
void check_in_chunks(const CsvData& data, std::string_view bytes) {
    // The result is dereferenced below without a test, so check_against_reference, which checks
    // that the bytes decode, has to run first.
    const auto decoded = reference::decode(bytes);
    // Encoding and delimiter come from the first record, so only the division into chunks can make
    // a difference. The tiny minimum lets even short inputs be divided among the threads.
    const ReadResult chunked =
        record_from_text("fuzz.csv", decoded->text, data.encoding(), data.delimiter(),
                         {.threads = 5, .min_chunk_bytes = 3});
    FUZZ_CHECK(chunked.ok());
    const CsvData& other = *chunked.data;
    FUZZ_CHECK(other.row_count() == data.row_count());
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        const Row a = data.row(n);
        const Row b = other.row(n);
        FUZZ_CHECK(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    FUZZ_CHECK(other.column_non_empty() == data.column_non_empty());
    FUZZ_CHECK(other.issue_row_numbers() == data.issue_row_numbers());
    // Here i is a position in the list of issue rows, not a row number. The lists were found equal
    // above, so it stands for the same row in both records.
    for (std::size_t i = 0; i < data.issue_row_numbers().size(); ++i) {
        const auto a = data.findings_at(i);
        const auto b = other.findings_at(i);
        FUZZ_CHECK(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    for (const HeaderMode mode : {HeaderMode::header, HeaderMode::data})
        FUZZ_CHECK(other.tally(mode) == data.tally(mode));
    FUZZ_CHECK(other.mismatch_count() == data.mismatch_count());
}

// The same bytes read with a chosen byte encoding (and, for some, the delimiter ':'): the
// record of the codec's own decoding of the whole, or its failure.
void check_chosen(std::string_view bytes) {
    static constexpr InputEncoding CHOSEN[] = {InputEncoding::eucjp, InputEncoding::utf8_replace,
                                               InputEncoding::cp932};
    // The remainders by 3 and by 2 are independent, so sizes reach all six combinations. For
    // example, 7 bytes give utf8_replace with a detected delimiter, and 8 bytes give cp932 with
    // ':'.
    const InputEncoding chosen = CHOSEN[bytes.size() % 3];
    // A NUL leaves the delimiter to detection, as the comparison with detect_delimiter below
    // shows.
    const char delimiter = bytes.size() % 2 == 0 ? ':' : '\0';
    ReadOptions options;
    options.choice = {chosen, delimiter};
    const ReadResult result = read_csv_bytes("fuzz.csv", std::string(bytes), options);
    std::string text;
    bool decodes = true;
    if (chosen == InputEncoding::eucjp)
        decodes = eucjp_decode(bytes, text);
    else if (chosen == InputEncoding::cp932)
        decodes = cp932_decode(bytes, text);
    else
        text = utf8_for_display(bytes);
    if (!decodes) {
        FUZZ_CHECK(!result.ok() && result.error.kind == ReadError::Kind::decoding);
        return;
    }
    // Only the UTF-8 choice treats a leading mark as a mark. It is cut from the expected text,
    // since it would otherwise become part of the first value.
    const bool bom = chosen == InputEncoding::utf8_replace && text.starts_with("\xEF\xBB\xBF");
    if (bom)
        text.erase(0, 3);
    if (!result.ok()) {
        FUZZ_CHECK(result.error.kind == ReadError::Kind::field_too_long);
        return;
    }
    const CsvData& data = *result.data;
    // An encoding is chosen on every call, but a delimiter only for inputs of even size.
    FUZZ_CHECK(data.encoding_chosen() && data.delimiter_chosen() == (delimiter != '\0'));
    FUZZ_CHECK(data.had_bom() == bom);
    FUZZ_CHECK(data.delimiter() == (delimiter != '\0' ? delimiter : detect_delimiter(text)));
    const auto rows = reference::parse(reference::split_lines(text), data.delimiter());
    FUZZ_CHECK(data.row_count() == rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row row = data.row(r + 1);
        FUZZ_CHECK(row.size() == rows[r].size());
        for (std::size_t c = 0; c < row.size(); ++c)
            FUZZ_CHECK(row[c] == reference::to_utf8(rows[r][c]));
    }
    check_record(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Runs before the ordinary read because a failure there ends the function early, and bytes
    // that fail by default may still decode with a chosen encoding.
    check_chosen(bytes);
    const ReadResult result = read_csv_bytes("fuzz.csv", bytes);
    if (!result.ok()) {
        check_failure(result, bytes);
        return 0;
    }
    FUZZ_CHECK(result.data->path() == "fuzz.csv");
    // Comes before check_in_chunks, which relies on the decoding confirmed here.
    check_against_reference(*result.data, bytes);
    check_record(*result.data);
    check_in_chunks(*result.data, bytes);
    return 0;
}
