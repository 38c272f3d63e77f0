// Report fuzzer: a record read from fuzzed bytes, with fuzzed window state, always gives a
// well-formed document: valid UTF-8, balanced known elements, and no markup character left
// unescaped in any text taken from the file.

#include "fuzz_check.h"
#include "read/reader.h"
#include "report/report.h"
#include "text/utf8.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvra;

namespace {

// The options come from the first bytes of the input; the rest is the file.
ReportOptions take_options(std::string_view& bytes, std::uint64_t& file_size) {
    ReportOptions options;
    // Gives 0 once the input is used up, so even an empty input yields complete options. Each byte
    // taken is also removed from what is later read as the file.
    const auto take = [&]() -> unsigned {
        if (bytes.empty())
            return 0;
        const auto b = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        return b;
    };
    // One byte sets several options, whose bits overlap. For example, 0x84 is 132: 132 % 3 picks
    // mode value 0, bit 2 turns on problem_only, 132 >> 3 is 16 and 16 % 10 + 1 gives 7 preview
    // rows, and the top bit asks for the huge size.
    const unsigned flags = take();
    options.header_mode = static_cast<HeaderMode>(flags % 3);
    options.problem_only = (flags & 0x04) != 0;
    options.preview_rows = 1 + static_cast<int>((flags >> 3) % 10);
    const bool huge_size = (flags & 0x80) != 0;
    const unsigned ignored = take() % 8;
    for (unsigned i = 0; i < ignored; ++i) {
        const auto code = static_cast<Check>(1 + take() % 7);
        const unsigned column = take();
        // C001 concerns a whole row, so its key has column -1, though its column byte is consumed
        // all the same. Other columns run from 0 to 15 and may lie beyond the record's width.
        options.ignored.insert({code, code == Check::C001 ? -1 : std::int64_t(column % 16)});
    }
    // Measured after the option bytes are removed. The huge variant adds 2^40 so that the report
    // also has to show a size far beyond the real input.
    file_size = huge_size ? (std::uint64_t{1} << 40) + bytes.size() : bytes.size();
    return options;
}

bool is_known_element(std::string_view name) {
    static const std::vector<std::string_view> names = {
        "html", "head", "meta",  "title",  "style", "body",   "div", "h1",       "h2",
        "p",    "span", "table", "thead",  "tbody", "tr",     "th",  "td",       "section",
        "code", "ul",   "li",    "strong", "br",    "footer", "b",   "colgroup", "col"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// `source_has_cr`: the file holds a CR, which a quoted value keeps and the report shows.
void check_document(std::string_view doc, bool source_has_cr) {
    FUZZ_CHECK(is_valid_utf8(doc));
    FUZZ_CHECK(doc.starts_with("<!DOCTYPE html>\n"));
    FUZZ_CHECK(doc.ends_with("</html>\n"));
    FUZZ_CHECK(source_has_cr || doc.find('\r') == std::string_view::npos);
    std::vector<std::string_view> open;
    // Skips the doctype line, which is not an element and would fail the name test.
    std::size_t pos = doc.find('\n') + 1;
    while (pos < doc.size()) {
        const char c = doc[pos];
        if (c == '<') {
            // A tag is taken to end at the first '>', so a raw one inside an attribute would cut
            // it short and leave the remainder to be checked as text.
            const std::size_t close = doc.find('>', pos);
            FUZZ_CHECK(close != std::string_view::npos);
            std::string_view tag = doc.substr(pos + 1, close - pos - 1);
            const bool end = tag.starts_with('/');
            if (end)
                tag.remove_prefix(1);
            const std::string_view name = tag.substr(0, tag.find(' '));
            FUZZ_CHECK(is_known_element(name));
            if (end) {
                // An end tag must close the element opened last, so crossed nesting fails as well
                // as a missing start.
                FUZZ_CHECK(!open.empty() && open.back() == name);
                open.pop_back();
            } else if (name != "meta" && name != "br" && name != "col") {
                // The void elements meta, br and col have no end tag and therefore never go on the
                // stack.
                open.push_back(name);
            }
            pos = close + 1;
            if (name == "style" && !end) {
                // CSS may hold quotes and '>' that the text rules forbid, so it is skipped. The
                // position stops on the end tag itself, which the next pass takes off the stack.
                pos = doc.find("</style>", pos);
                FUZZ_CHECK(pos != std::string_view::npos);
            }
            continue;
        }
        FUZZ_CHECK(c != '>' && c != '"' && c != '\'');
        if (c == '&') {
            // Only these five escapes are accepted. The scan then moves on by one character and
            // reads the rest of the escape as plain text.
            const std::string_view rest = doc.substr(pos);
            FUZZ_CHECK(rest.starts_with("&amp;") || rest.starts_with("&lt;") ||
                       rest.starts_with("&gt;") || rest.starts_with("&quot;") ||
                       rest.starts_with("&#x27;"));
        }
        ++pos;
    }
    FUZZ_CHECK(open.empty());
}

// Works in a single pass, so the '&' of an escape it has written is not escaped again: "<&"
// becomes "&lt;&amp;". Bytes of multi-byte UTF-8 characters match no case and are copied
// unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The file's name is in the title, and in mode data every filled value of row 1 is a cell of
// the preview: each escaped, nothing dropped.
void check_texts(std::string_view doc, const CsvData& data, const ReportOptions& options) {
    // The title shows the name without its directory and extension.
    FUZZ_CHECK(doc.find("<title>" + escaped("fuzz<&'\">") + " - CSV解析レポート</title>") !=
               std::string_view::npos);
    if (options.header_mode != HeaderMode::data || options.problem_only || data.row_count() == 0)
        return;
    // At least one preview row is always requested, so row 1 is expected in the preview whatever
    // the options.
    for (const std::string_view value : data.row(1))
        if (!value.empty())
            FUZZ_CHECK(doc.find("<td>" + escaped(value) + "</td>") != std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::uint64_t file_size = 0;
    // Has to come before the read, since it shortens bytes to the part that serves as the file.
    const ReportOptions options = take_options(bytes, file_size);
    // The name holds all five characters that need escaping, so each report tests them whatever
    // the input contains.
    const ReadResult result = read_csv_bytes("dir/fuzz<&'\">.csv", std::string(bytes));
    if (!result.ok())
        return 0;
    std::ostringstream out;
    build_report(*result.data, options, file_size, out);
    check_document(out.str(), bytes.find('\r') != std::string::npos);
    check_texts(out.str(), *result.data, options);
    return 0;
}
