#include "cli/commands.h"
#include "cli/input.h"
#include "cli/options.h"
#include "cli/terminal_text.h"

#include "extract/export.h"
#include "platform/save_file.h"
#include "read/csv_data.h"
#include "repair/repair.h"
#include "text/text.h"
#include "text/utf8.h"

#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::cli {

namespace {

// A source column by index, or a blank column's trimmed name.
using Column = std::variant<std::size_t, std::string>;

struct ExtractOptions {
    CommonOptions common;
    std::string out;
    OutputEncoding encoding = OutputEncoding::utf8;
    std::vector<Column> columns;
    std::optional<RepairRules> repairs; // set by --fix
    OutputLineEnd line_end = OutputLineEnd::crlf;
    std::string changes; // --changes FILE; empty for none
};

// "kelvra-cli extract: unknown rule 'x' in --fix (rules: mojibake, ..., spaces, all)".
[[nodiscard]] std::string unknown_rule_text(std::string_view unknown) {
    std::string text = "unknown rule '" + std::string(unknown) + "' in --fix (rules: ";
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        text += info.name;
        text += ", ";
    }
    text += ALL_REPAIR_RULES_NAME;
    text += ')';
    return text;
}

[[nodiscard]] std::optional<std::size_t> parse_index(std::string_view text) {
    std::size_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// Takes one of this command's own options into `options`.
void take_option(CommandCall& call, const Argument& argument, ExtractOptions& options) {
    switch (argument.option) {
    case Option::output:
        options.out = argument.value;
        break;
    case Option::encoding:
        options.encoding = argument.chosen<OutputEncoding>();
        break;
    case Option::fix: {
        std::string_view unknown;
        if (const auto rules = parse_repair_rules(argument.value, &unknown)) {
            // A second --fix adds its rules.
            options.repairs = options.repairs.value_or(RepairRules{});
            *options.repairs |= *rules;
        } else {
            call.fail(unknown_rule_text(unknown));
        }
        break;
    }
    case Option::line_end:
        options.line_end = argument.chosen<OutputLineEnd>();
        break;
    case Option::changes:
        if (argument.value.empty())
            call.fail("--changes FILE is empty");
        options.changes = argument.value;
        break;
    case Option::column:
        if (const auto index = parse_index(argument.value))
            options.columns.emplace_back(*index);
        else
            call.fail("--column takes a 0-based column index, not '" + argument.value + "'");
        break;
    case Option::blank: {
        // Trimmed as the blank-column dialog trims the typed name.
        std::string name =
            is_valid_utf8(argument.value) ? trim_white_space(argument.value) : std::string{};
        if (name.empty())
            call.fail("--blank takes a name in UTF-8 that is not only white space");
        options.columns.emplace_back(std::move(name));
        break;
    }
    default:
        break;
    }
}

// The extraction items in command-line order, as the dialog would hold them; the reason when
// an index lies outside the file.
[[nodiscard]] std::optional<std::string> build_items(const ExtractOptions& options,
                                                     const CsvData& data,
                                                     std::vector<ExtractionItem>& items) {
    for (const Column& column : options.columns) {
        if (const auto* name = std::get_if<std::string>(&column)) {
            items.push_back(ExtractionItem::blank(*name));
            continue;
        }
        const std::size_t index = std::get<std::size_t>(column);
        if (index >= data.column_count())
            return "--column " + std::to_string(index) + " is outside the file, which has " +
                   std::to_string(data.column_count()) + " columns";
        // A column given twice is written twice, as asked: a layout that another program
        // expects may repeat a column.
        items.push_back(
            ExtractionItem::original(index, column_name(data, index, options.common.header_mode)));
    }
    return std::nullopt;
}

// The window's refusal text, each line ended, with the names and characters it quotes shown as
// inspect shows text: a column name may hold a line feed or an escape sequence.
void print_refusal(std::ostream& err, std::span<const Cp932Failure> failures,
                   std::span<const ExtractionItem> items) {
    // The explanation is this program's own text, lines and all.
    err << cp932_refusal_message({}, items) << '\n';
    for (const Cp932Failure& failure : failures)
        err << terminal_text(cp932_detail_line(failure, items)) << '\n';
}

// The extraction once the arguments are known.
int extract(const ExtractOptions& options, const CommandEntry& command, std::ostream& err) {
    const std::shared_ptr<const CsvData> data =
        load_or_report(options.common.file, err, options.common.extra_checks, options.common.choice)
            .data;
    if (data == nullptr)
        return EXIT_FAILURE_;
    std::vector<ExtractionItem> items;
    if (const auto reason = build_items(options, *data, items))
        return usage_error(err, command, *reason);

    const ExtractionOptions extraction{options.repairs.value_or(RepairRules{}), options.line_end};
    const ExportResult result =
        export_extraction(*data, items, options.common.header_mode, options.encoding, options.out,
                          {}, extraction, options.changes);
    switch (result.kind) {
    case ExportResult::Kind::written:
        if (options.repairs) {
            for (const RepairSummaryLine& line : repair_summary(result.counts))
                err << "kelvra-cli: " << line.label << ": " << repaired_values_text(line.count)
                    << '\n';
        }
        return EXIT_CLEAN;
    case ExportResult::Kind::refused:
        // Nothing was written.
        print_refusal(err, result.failures, items);
        return EXIT_FINDINGS;
    case ExportResult::Kind::failed:
        print_failure(err, result.change_log_failed ? options.changes : options.out,
                      result.message);
        return EXIT_FAILURE_;
    case ExportResult::Kind::cancelled: // no progress hook is given, so nothing stops the write
        break;
    }
    return EXIT_FAILURE_;
}

} // namespace

int run_extract(CommandCall& call) {
    ExtractOptions options;
    const auto ended = call.read_arguments(
        [&](const Argument& argument) { take_option(call, argument, options); },
        [&] {
            if (options.out.empty())
                call.fail("-o OUT is missing");
            if (options.columns.empty())
                call.fail("no output column: give --column INDEX or --blank NAME at least once");
            if (!options.changes.empty() &&
                (options.changes == options.out ||
                 (options.out != "-" && output_is_source(options.changes, options.out))))
                call.fail("--changes and -o name the same file");
        });
    if (ended)
        return *ended;
    options.common = call.common();
    return run_guarded(options.common.file, call.err,
                       [&] { return extract(options, call.command, call.err); });
}

} // namespace kelvra::cli
