/*
 * Turns the properties of a loaded record into display text: its basic facts, the description of
 * one column, and labels for the header mode, issue columns and reading notices. The functions
 * keep no state and only read the record, so they can be called in any order. Counts pass through
 * one shared formatter, so they look alike throughout.
 */
#include "results/facts.h"

#include "platform/paths.h"
#include "text/text.h"

namespace kelvra {

namespace {

std::string separated(std::uint64_t count) {
    return fmt_number(static_cast<std::int64_t>(count));
}

} // namespace

std::string encoding_fact_text(const CsvData& data) {
    std::string text(encoding_display_name(data.encoding(), data.had_bom()));
    // The mark tells a chosen encoding from one that was not chosen.
    if (data.encoding_chosen())
        text += CHOSEN_MARK;
    return text;
}

std::string delimiter_fact_text(const CsvData& data) {
    std::string text = delimiter_display_name(data.delimiter());
    if (data.delimiter_chosen())
        text += CHOSEN_MARK;
    return text;
}

// Labels and values are paired by position, so reordering BASIC_FACT_LABELS means reordering these
// entries too.
std::array<Fact, BASIC_FACT_LABELS.size()> basic_facts(const CsvData& data,
                                                       std::optional<std::uint64_t> file_size) {
    return {Fact{BASIC_FACT_LABELS[0], file_name(data.path()), true},
            Fact{BASIC_FACT_LABELS[1], file_size ? separated(*file_size) + " bytes" : "不明"},
            Fact{BASIC_FACT_LABELS[2], encoding_fact_text(data)},
            Fact{BASIC_FACT_LABELS[3], delimiter_fact_text(data)},
            Fact{BASIC_FACT_LABELS[4], separated(data.row_count())},
            Fact{BASIC_FACT_LABELS[5], separated(data.data_row_count())},
            Fact{BASIC_FACT_LABELS[6], separated(data.column_count())}};
}

// `column` is zero-based and must exist in the record, since it indexes the counts directly.
// Column 0 gives "1" and then "0".
std::array<std::string, 5> structure_row(const CsvData& data, std::size_t column, HeaderMode mode) {
    return {std::to_string(column + 1), std::to_string(column), column_name(data, column, mode),
            separated(data.column_non_empty()[column]), separated(data.column_blank(column))};
}

std::string_view header_mode_label(HeaderMode mode) noexcept {
    switch (mode) {
    case HeaderMode::duplicate:
        return "1行目を複製してタイトル代わりに使用";
    case HeaderMode::data:
        return "1行目から本文として使用";
    case HeaderMode::header:
        break;
    }
    return "項目名として使用";
}

// Negative columns stand for the whole row and get a dash; index 0 is shown as "1".
std::string issue_column_text(std::int64_t column) {
    return column < 0 ? std::string("—") : std::to_string(column + 1);
}

std::vector<Notice> reading_notices(const CsvData& data) {
    return notice_lines(data.notices());
}

} // namespace kelvra
