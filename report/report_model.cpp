#include "report/report_model.h"

#include "platform/paths.h"
#include "results/attribution.h"
#include "text/text.h"

#include <algorithm>
#include <array>

namespace kelvra {

namespace {

// The reference that replaces one byte, or an empty view for a byte that stays.
std::string_view reference_for(char c) noexcept {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#x27;";
    default:
        return {};
    }
}

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

} // namespace

void append_escaped(std::string& out, std::string_view value) {
    // Copy runs of plain bytes whole; the five characters are ASCII, so no UTF-8 sequence is
    // ever split.
    static constexpr auto special = [] {
        std::array<bool, 256> table{};
        for (const char c : {'&', '<', '>', '"', '\''})
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!special[static_cast<unsigned char>(value[i])])
            continue;
        out.append(value.data() + run, i - run);
        out.append(reference_for(value[i]));
        run = i + 1;
    }
    out.append(value.data() + run, value.size() - run);
}

std::string esc(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    append_escaped(out, value);
    return out;
}

std::string default_report_name(std::string_view source_path) {
    return file_stem(file_name(source_path)) + "_解析レポート.html";
}

std::string default_report_path(std::string_view source_path) {
    const std::string folder = parent_folder(source_path);
    const std::string name = default_report_name(source_path);
    if (folder.empty())
        return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

namespace {

void prefetch(const char* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address; // only a hint: without it the rows are read when they are visited
#endif
}

} // namespace

void prefetch_rows(const CsvData& data, std::size_t from) noexcept {
    const AscendingNumbers& numbers = data.issue_row_numbers();
    const std::size_t to = std::min(numbers.size(), from + PREFETCH_BATCH);
    for (std::size_t i = from; i < to; ++i) {
        const char* const text = data.row_address(numbers[i]);
        // A row of the usual business file spans two or three cache lines.
        prefetch(text);
        prefetch(text + 64);
        prefetch(text + 128);
    }
}

std::vector<IssueCount> active_report_items(std::vector<IssueCount> tally,
                                            const std::set<IssueKey>& ignored) {
    std::erase_if(tally, [&](const IssueCount& item) { return ignored.contains(item.key); });
    return tally;
}

std::vector<IssueCount> active_report_items(const CsvData& data, const ReportOptions& options) {
    return active_report_items(Attribution(data, options.header_mode).tally(), options.ignored);
}

std::string omission_text(std::uint64_t left_out, std::uint64_t total, std::string_view unit) {
    std::string text = "…ほか ";
    text.append(fmt_number(static_cast<std::int64_t>(left_out)))
        .append(" ")
        .append(unit)
        .append("（全 ")
        .append(fmt_number(static_cast<std::int64_t>(total)))
        .append(" ")
        .append(unit)
        .append("）は省略しました。");
    return text;
}

namespace {

// "C002: 列番号3 / 1,234件": one active item in the verdict's detail line.
void append_item_text(std::string& out, const IssueCount& item) {
    out += check_code(item.key.code);
    out += ": 列番号" + issue_column_text(item.key.column) + " / " +
           fmt_number(static_cast<std::int64_t>(item.count)) + "件";
}

// The items' texts joined by U+3000, or, when they take more than `budget` bytes, those that
// fit with the note of the rest. Builds no more than `budget` bytes of them.
void append_items(ReportVerdict& verdict, std::span<const IssueCount> items, std::size_t budget) {
    const std::string note = omission_text(items.size(), items.size(), "項目");
    const std::size_t reserve = IDEOGRAPHIC_SPACE.size() + note.size(); // the longest note
    const std::size_t start = verdict.detail.size();
    std::size_t fitting_bytes = 0; // the longest run of items that leaves room for the note
    std::size_t fitting_items = 0;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (n != 0)
            verdict.detail += IDEOGRAPHIC_SPACE;
        append_item_text(verdict.detail, items[n]);
        const std::size_t used = verdict.detail.size() - start;
        if (used + reserve <= budget) {
            fitting_bytes = used;
            fitting_items = n + 1;
        }
        if (used > budget) {
            verdict.detail.resize(start + fitting_bytes);
            if (fitting_items != 0)
                verdict.detail += IDEOGRAPHIC_SPACE;
            verdict.detail += omission_text(items.size() - fitting_items, items.size(), "項目");
            verdict.items_cut = true;
            break;
        }
    }
    verdict.item_bytes = verdict.detail.size() - start;
}

} // namespace

ReportVerdict report_verdict(const CsvData& data, std::span<const IssueCount> active_items,
                             std::size_t item_budget) {
    ReportVerdict verdict;
    if (active_items.empty()) {
        verdict.status_class = "ok";
        verdict.title = "✓ 検品上の確認事項はありません";
        verdict.detail =
            "全 " + fmt_number(static_cast<std::int64_t>(data.row_count())) + " 行を確認しました。";
        // The column count is the one number of the report shown without separators.
        verdict.detail +=
            data.mismatch_count() == 0
                ? " 列数も " + std::to_string(data.column_count()) + " 列で統一されています。"
                : std::string(" 列数不一致の行があります。");
    } else {
        verdict.status_class = "warning";
        verdict.title = "⚠ 確認が必要なデータがあります";
        append_items(verdict, active_items, item_budget);
    }
    if (data.mismatch_count() != 0) {
        const bool c001_active =
            std::any_of(active_items.begin(), active_items.end(),
                        [](const IssueCount& item) { return item.key.code == Check::C001; });
        if (c001_active) {
            verdict.detail += IDEOGRAPHIC_SPACE;
            verdict.detail += "列数不一致：" +
                              fmt_number(static_cast<std::int64_t>(data.mismatch_count())) + "行";
        } else {
            verdict.detail += "（列数不一致は無視設定されています）";
        }
    }
    return verdict;
}

std::vector<std::size_t> report_preview_rows(const CsvData& data, const ReportOptions& options) {
    const auto limit = static_cast<std::size_t>(std::clamp(options.preview_rows, 0, 10));
    const bool header = options.header_mode == HeaderMode::header;
    std::vector<std::size_t> numbers;
    if (options.problem_only) {
        const Attribution attribution(data, options.header_mode);
        const auto& with_findings = data.issue_row_numbers();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < with_findings.size() && kept < limit; ++i) {
            if (!attribution.has_findings_at(i))
                continue;
            ++kept;
            // Row 1 is dropped after the limit: it uses up a place without being shown.
            if (!(header && with_findings[i] == 1))
                numbers.push_back(with_findings[i]);
        }
        return numbers;
    }
    const std::size_t first = header && data.row_count() > 0 ? 1 : 0;
    const std::size_t end = std::min(data.row_count(), first + limit);
    for (std::size_t index = first; index < end; ++index)
        numbers.push_back(index + 1);
    return numbers;
}

int report_row_digits(const CsvData& data) {
    int digits = 1;
    for (std::size_t n = std::max<std::size_t>(1, data.row_count()); n >= 10; n /= 10)
        ++digits;
    return digits;
}

} // namespace kelvra
