// Extraction writer fuzzer: a record from fuzzed bytes and fuzzed items, mode and encoding.
// - The UTF-8 file parses back into exactly the expected records, and a bare value holds no
//   line boundary of the reader.
// - The CP932 pre-check passes exactly when the CP932 file can be written, and then that file
//   is the CP932 encoding of the UTF-8 one.
// - The pre-check's failures are exactly those of a plain re-implementation of its rules.

#include "extract/cp932_precheck.h"
#include "extract/csv_writer.h"
#include "fuzz_check.h"
#include "read/reader.h"
#include "repair/repair.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace kelvra;

namespace {

constexpr std::string_view NAMES[] = {"備考",   "id", "",         "a,b",          "\"q\"",
                                      "x\r\ny", "é",  "😀",        "\xE3\x82\x99", "\xE3\x80\x9C",
                                      "列 0",   " ",  "\xC2\xA5", "名前"};

struct Setup {
    HeaderMode mode = HeaderMode::header;
    OutputEncoding encoding = OutputEncoding::utf8;
    std::vector<ExtractionItem> items;
};

Setup take_setup(std::string_view& bytes) {
    const auto take = [&]() -> unsigned {
        if (bytes.empty())
            return 0;
        const auto b = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        return b;
    };
    Setup setup;
    const unsigned flags = take();
    setup.mode = static_cast<HeaderMode>(flags % 3);
    setup.encoding = (flags & 0x04) ? OutputEncoding::cp932 : OutputEncoding::utf8;
    const unsigned count = 1 + take() % 8;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned kind = take();
        const unsigned column = take() % 12;
        std::string name(NAMES[take() % std::size(NAMES)]);
        // Taken from the record's first row when the byte says so (done by the caller).
        if (kind & 1)
            setup.items.push_back(ExtractionItem::blank(std::move(name)));
        else
            setup.items.push_back(ExtractionItem::original(column, std::move(name)));
    }
    return setup;
}

// Parses the extraction file: CR LF after every record, quoted fields with doubled quotes.
std::vector<std::vector<std::string>> parse_written(std::string_view file) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::string field;
        if (file[pos] == '"') {
            ++pos;
            for (;;) {
                FUZZ_CHECK(pos < file.size());
                if (file[pos] == '"') {
                    if (pos + 1 < file.size() && file[pos + 1] == '"') {
                        field.push_back('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field.push_back(file[pos++]);
            }
        } else {
            while (pos < file.size() && file[pos] != ',' && file[pos] != '\r') {
                FUZZ_CHECK(file[pos] != '"' && file[pos] != '\n');
                field.push_back(file[pos++]);
            }
            // A bare value holds none of the reader's line boundaries.
            FUZZ_CHECK(field.find_first_of("\v\f\x1c\x1d\x1e") == std::string::npos);
            for (const std::string_view boundary : {"\u0085", "\u2028", "\u2029"})
                FUZZ_CHECK(field.find(boundary) == std::string::npos);
        }
        record.push_back(std::move(field));
        FUZZ_CHECK(pos < file.size());
        if (file[pos] == ',') {
            ++pos;
            continue;
        }
        FUZZ_CHECK(file.substr(pos, 2) == "\r\n");
        pos += 2;
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}

std::vector<std::vector<std::string>> expected_records(const CsvData& data, const Setup& setup) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> header;
    for (const auto& item : setup.items)
        header.push_back(item.name);
    records.push_back(std::move(header));
    const std::size_t first = setup.mode == HeaderMode::header ? 2 : 1;
    for (std::size_t n = first; n <= data.row_count(); ++n) {
        std::vector<std::string> record;
        for (const auto& item : setup.items)
            record.emplace_back(item.is_original() ? data.row(n).value_or_empty(item.column)
                                                   : std::string_view{});
        records.push_back(std::move(record));
    }
    return records;
}

// The pre-check's rules written out plainly.
std::vector<Cp932Failure> expected_failures(const CsvData& data,
                                            const std::vector<ExtractionItem>& items) {
    std::vector<Cp932Failure> failures;
    std::set<std::tuple<std::size_t, std::string, char32_t>> seen; // row 0: a name
    const auto first_with_name = [&](const std::string& name) {
        std::size_t i = 0;
        while (items[i].name != name)
            ++i;
        return i;
    };
    const auto scan = [&](std::string_view text, std::size_t row, const std::string& name) {
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t cp = next_code_point(text, pos);
            if (cp932_representable(cp) || !seen.insert({row, name, cp}).second)
                continue;
            failures.push_back({row == 0 ? std::nullopt : std::optional<std::size_t>(row),
                                first_with_name(name), cp});
        }
    };
    for (const auto& item : items)
        scan(item.name, 0, item.name);
    for (std::size_t n = 1; n <= data.row_count(); ++n)
        for (const auto& item : items)
            if (item.is_original())
                scan(data.row(n).value_or_empty(item.column), n, item.name);
    return failures;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Setup setup = take_setup(bytes);
    const ReadResult result = read_csv_bytes("fuzz.csv", std::string(bytes));
    if (!result.ok())
        return 0;
    const CsvData& record = *result.data;
    // In modes header and duplicate an original item is named after the first row's value.
    if (setup.mode != HeaderMode::data)
        for (auto& item : setup.items)
            if (item.is_original())
                item.name = column_name(record, item.column, setup.mode);

    WriteStatus status = WriteStatus::sink_failed;
    const std::string utf8 =
        extraction_bytes(record, setup.items, setup.mode, OutputEncoding::utf8, &status);
    FUZZ_CHECK(status == WriteStatus::written);
    FUZZ_CHECK(parse_written(utf8) == expected_records(record, setup));

    const auto failures = cp932_precheck(record, setup.items);
    FUZZ_CHECK(failures == expected_failures(record, setup.items));
    const std::string cp932 =
        extraction_bytes(record, setup.items, setup.mode, OutputEncoding::cp932, &status);
    if (failures.empty()) {
        FUZZ_CHECK(status == WriteStatus::written);
        std::string expected;
        FUZZ_CHECK(cp932_encode(utf8, expected));
        FUZZ_CHECK(cp932 == expected);
    } else {
        FUZZ_CHECK(status == WriteStatus::not_encodable);
        FUZZ_CHECK(is_valid_utf8(cp932_refusal_message(failures, setup.items)));
    }

    // With repairs (a set chosen by the input's size): the records hold the repaired names and
    // values, and the pre-check of the repaired values agrees with the encoder.
    const RepairRules rules = RepairRules::from_bits(static_cast<unsigned>(size % 128));
    const ExtractionOptions options{rules};
    const std::string repaired =
        extraction_bytes(record, setup.items, setup.mode, OutputEncoding::utf8, &status, options);
    FUZZ_CHECK(status == WriteStatus::written);
    std::vector<std::vector<std::string>> expected = expected_records(record, setup);
    RepairScratch scratch;
    for (auto& fields : expected)
        for (std::string& field : fields)
            field = std::string(repair_value(field, rules, scratch).text);
    FUZZ_CHECK(parse_written(repaired) == expected);
    const auto repaired_failures = cp932_precheck(record, setup.items, rules);
    const std::string repaired_cp932 =
        extraction_bytes(record, setup.items, setup.mode, OutputEncoding::cp932, &status, options);
    if (repaired_failures.empty()) {
        FUZZ_CHECK(status == WriteStatus::written);
        std::string encoded;
        FUZZ_CHECK(cp932_encode(repaired, encoded));
        FUZZ_CHECK(repaired_cp932 == encoded);
    } else {
        FUZZ_CHECK(status == WriteStatus::not_encodable);
    }
    return 0;
}
