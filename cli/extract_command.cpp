#include "cli/commands.h"

#include "core/csv_data.h"
#include "core/reader.h"
#include "core/text.h"
#include "core/utf8.h"
#include "extract/export.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::cli {

namespace {

constexpr std::string_view USAGE =
    R"(usage: kelvra-cli extract FILE -o OUT [--header-mode header|duplicate|data]
                         [--encoding utf-8|cp932] (--column INDEX | --blank NAME)...

Writes the chosen columns of FILE to OUT, in the order given: --column INDEX copies the
0-based source column (named by the header mode; a column given twice is written once),
--blank NAME adds a column that is empty in every data record. OUT is replaced only once it
is completely written. Exit status: 0 written; 1 CP932 cannot represent some character (the
reasons on stderr, OUT untouched); 2 bad arguments, unreadable FILE or failed write.
)";

// A source column by index, or a blank column's name as given.
using Column = std::variant<std::size_t, std::string>;

struct Options {
    std::string file;
    std::string out;
    HeaderMode header_mode = HeaderMode::header;
    Encoding encoding = Encoding::utf8;
    std::vector<Column> columns;
    bool help = false;
};

[[nodiscard]] std::optional<std::size_t> parse_index(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Parses the arguments; returns the reason when they are not usable.
[[nodiscard]] std::optional<std::string> parse(const std::vector<std::string>& args,
                                               Options& options) {
    bool file_seen = false;
    bool out_seen = false;
    bool positional_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (positional_only || arg.empty() || arg[0] != '-' || arg == "-") {
            if (file_seen)
                return "more than one FILE: '" + arg + "'";
            options.file = arg;
            file_seen = true;
            continue;
        }
        if (arg == "--") {
            positional_only = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return std::nullopt;
        }
        // "--name value" or "--name=value".
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const bool takes_value = name == "-o" || name == "--output" || name == "--header-mode" ||
                                 name == "--encoding" || name == "--column" || name == "--blank";
        if (!takes_value)
            return "unknown option '" + arg + "'";
        if (!value) {
            if (i + 1 >= args.size())
                return "option '" + name + "' needs a value";
            value = args[++i];
        }
        if (name == "-o" || name == "--output") {
            if (out_seen)
                return "more than one -o OUT";
            options.out = *value;
            out_seen = true;
        } else if (name == "--header-mode") {
            if (!parse_header_mode(*value, options.header_mode))
                return "unknown header mode '" + *value + "' (header, duplicate or data)";
        } else if (name == "--encoding") {
            if (*value == "utf-8")
                options.encoding = Encoding::utf8;
            else if (*value == "cp932")
                options.encoding = Encoding::cp932;
            else
                return "unknown encoding '" + *value + "' (utf-8 or cp932)";
        } else if (name == "--column") {
            const std::optional<std::size_t> index = parse_index(*value);
            if (!index)
                return "--column needs a 0-based column index, not '" + *value + "'";
            options.columns.emplace_back(*index);
        } else {
            if (!is_valid_utf8(*value))
                return "--blank NAME is not valid UTF-8";
            std::string trimmed = trim_white_space(*value);
            if (trimmed.empty())
                return "--blank needs a name that is not only white space";
            options.columns.emplace_back(std::move(trimmed));
        }
    }
    if (!file_seen)
        return "missing FILE";
    if (!out_seen || options.out.empty())
        return "missing -o OUT";
    if (options.columns.empty())
        return "no output columns: give --column INDEX or --blank NAME at least once";
    return std::nullopt;
}

int usage_error(std::ostream& err, std::string_view reason) {
    err << "kelvra-cli extract: " << reason << "\n\n" << USAGE;
    return EXIT_FAILURE_;
}

// The extraction items in command-line order, as the dialog would hold them.
[[nodiscard]] std::optional<std::string> build_items(const Options& options, const CsvData& data,
                                                     std::vector<ExtractionItem>& items) {
    for (const Column& column : options.columns) {
        if (const auto* name = std::get_if<std::string>(&column)) {
            items.push_back(ExtractionItem::blank(*name));
            continue;
        }
        const std::size_t index = std::get<std::size_t>(column);
        if (index >= data.column_count())
            return "column " + std::to_string(index) + " is outside the file, which has " +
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

} // namespace

int run_extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    if (const auto reason = parse(args, options))
        return usage_error(err, *reason);
    if (options.help) {
        out << USAGE;
        return EXIT_CLEAN;
    }

    const ReadResult read = read_csv(options.file);
    if (!read.ok()) {
        err << "kelvra-cli extract: " << options.file << ": " << read.error.text << '\n';
        return EXIT_FAILURE_;
    }
    std::vector<ExtractionItem> items;
    if (const auto reason = build_items(options, *read.data, items))
        return usage_error(err, *reason);

    const ExportResult result =
        export_extraction(*read.data, items, options.header_mode, options.encoding,
                          QFile::decodeName(QByteArray::fromStdString(options.out)));
    switch (result.kind) {
    case ExportResult::Kind::written:
        return EXIT_CLEAN;
    case ExportResult::Kind::refused:
        // The refusal text exactly as the window shows it.
        err << result.message.toStdString();
        return EXIT_FINDINGS;
    case ExportResult::Kind::failed:
        err << "kelvra-cli extract: " << options.out << ": " << result.message.toStdString()
            << '\n';
        return EXIT_FAILURE_;
    }
    return EXIT_FAILURE_;
}

} // namespace kelvra::cli
