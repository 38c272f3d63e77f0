#include "cli/commands.h"
#include "cli/options.h"

#include "core/csv_data.h"
#include "core/text.h"
#include "core/utf8.h"
#include "extract/export.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: kelvra-cli extract FILE -o OUT [--header-mode header|duplicate|data]"
    " [--encoding utf-8|utf-8-bom|cp932] [--extra-checks] (--column INDEX | --blank NAME)...\n"
    "  Writes the chosen columns of FILE to OUT in the order given, as the extraction dialog\n"
    "  does: comma-separated, CR LF line ends, UTF-8 without byte-order mark (the default),\n"
    "  UTF-8 after the byte-order mark EF BB BF (for spreadsheet programs), or CP932.\n"
    "  --column 3    the source column of 0-based index 3, named by the header mode\n"
    "                (a column given twice is written once)\n"
    "  --blank NAME  a column named NAME that is empty in every data record\n"
    "  --extra-checks  also run X001-X007 while reading (the output does not depend on them)\n"
    "  OUT \"-\" is standard output. OUT is touched only once the file is complete, so a\n"
    "  refused or failed export leaves it as it was (see README: output files).\n"
    "  Exit status: 0 written, 1 CP932 cannot represent some character (the list on stderr,\n"
    "  OUT untouched), 2 unreadable file, bad usage or failed write.\n";

// A source column by index, or a blank column's trimmed name.
using Column = std::variant<std::size_t, std::string>;

struct ExtractOptions {
    std::string file;
    std::string out;
    HeaderMode header_mode = HeaderMode::header;
    OutputEncoding encoding = OutputEncoding::utf8;
    std::vector<Column> columns;
    bool extra_checks = false;
};

[[nodiscard]] std::optional<std::size_t> parse_index(std::string_view text) {
    std::size_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// Reads one of this command's own options; false when the argument is none of them.
bool read_option(ArgumentReader& reader, ExtractOptions& options) {
    if (reader.output(options.out))
        return true;
    std::string value;
    if (reader.option("--encoding", value)) {
        if (value == "utf-8")
            options.encoding = OutputEncoding::utf8;
        else if (value == "utf-8-bom")
            options.encoding = OutputEncoding::utf8_bom;
        else if (value == "cp932")
            options.encoding = OutputEncoding::cp932;
        else
            reader.fail("--encoding takes utf-8, utf-8-bom or cp932, not '" + value + "'");
        return true;
    }
    if (reader.option("--column", value)) {
        if (const auto index = parse_index(value))
            options.columns.emplace_back(*index);
        else
            reader.fail("--column takes a 0-based column index, not '" + value + "'");
        return true;
    }
    if (reader.option("--blank", value)) {
        // Trimmed as the blank-column dialog trims the typed name.
        std::string name = is_valid_utf8(value) ? trim_white_space(value) : std::string{};
        if (name.empty())
            reader.fail("--blank takes a name in UTF-8 that is not only white space");
        options.columns.emplace_back(std::move(name));
        return true;
    }
    return false;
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
        const bool present = std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return item.is_original() && item.column == index;
        });
        if (!present)
            items.push_back(
                ExtractionItem::original(index, column_name(data, index, options.header_mode)));
    }
    return std::nullopt;
}

// The extraction once the arguments are known.
int extract(const ExtractOptions& options, std::ostream& err) {
    const std::shared_ptr<const CsvData> data =
        load_or_report(options.file, err, options.extra_checks).data;
    if (data == nullptr)
        return EXIT_FAILURE_;
    std::vector<ExtractionItem> items;
    if (const auto reason = build_items(options, *data, items))
        return usage_error(err, "extract", *reason, USAGE);

    const ExportResult result =
        export_extraction(*data, items, options.header_mode, options.encoding, options.out);
    switch (result.kind) {
    case ExportResult::Kind::written:
        return EXIT_CLEAN;
    case ExportResult::Kind::refused:
        // The refusal text exactly as the window shows it; nothing was written.
        err << result.message.toStdString();
        return EXIT_FINDINGS;
    case ExportResult::Kind::failed:
        print_failure(err, options.out, result.message.toStdString());
        return EXIT_FAILURE_;
    case ExportResult::Kind::cancelled: // no progress hook is given, so nothing stops the write
        break;
    }
    return EXIT_FAILURE_;
}

} // namespace

int run_extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ExtractOptions options;
    ArgumentReader reader(args);
    while (!reader.at_end()) {
        if (reader.header_mode(options.header_mode) || reader.positional(options.file) ||
            reader.flag("--extra-checks", options.extra_checks) || read_option(reader, options))
            continue;
        if (reader.help()) {
            out << USAGE;
            return EXIT_CLEAN;
        }
        reader.reject();
    }
    reader.require_file(options.file);
    if (options.out.empty())
        reader.fail("-o OUT is missing");
    if (options.columns.empty())
        reader.fail("no output column: give --column INDEX or --blank NAME at least once");
    if (reader.error())
        return usage_error(err, "extract", *reader.error(), USAGE);

    return run_guarded(options.file, err, [&] { return extract(options, err); });
}

} // namespace kelvra::cli
