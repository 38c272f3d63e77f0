#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra {

// The checks, always processed in this order. Every per-check table is sized from the
// catalogue below; a check added here without its catalogue row fails to compile.
// C001 to C007 always run; X001 to X007, the extra checks, run after them only when asked for.
enum class Check : std::uint8_t {
    C001 = 1,
    C002,
    C003,
    C004,
    C005,
    C006,
    C007,
    X001,
    X002,
    X003,
    X004,
    X005,
    X006,
    X007
};

// What a check looks at. A row check concerns the row as a whole, so its issue key carries
// the column WHOLE_ROW_COLUMN; a value check tests one non-empty value and its key names that
// value's column.
enum class CheckScope : std::uint8_t { row, value };

inline constexpr std::int64_t WHOLE_ROW_COLUMN = -1;

// The quick look at a value's bytes that decides whether the check's test need run at all.
// Business files are mostly ASCII without question marks, so most values stop there.
enum class Prefilter : std::uint8_t {
    none,                  // row checks: they look at the field count only
    non_ascii_or_question, // a byte of 0x80 or above or a '?' (C002 to C006)
    last_field,            // the row's last field, whatever it holds (C007)
    // A first byte that can start a number, a formula or a space, or a byte outside printable
    // ASCII (the extra checks that look at one value alone).
    extra_candidate,
    // Every value of the column: the check holds against what the whole column holds, so it
    // is settled once the file is read (X002).
    whole_column,
};

// The seven checks that always run, and the extra ones behind their own switch.
enum class CheckGroup : std::uint8_t { standard, extra };

// Where a check's box sits in the check list's grid.
struct GridCell {
    int row;
    int column;
};

// One row of the check catalogue: what the check looks at, the prefilter it needs, where the
// check list shows it, the code, the reason recorded with a finding (C004 has a second one),
// the short name (check list, report), the list name (results list) and the report's
// description of the check.
struct CheckInfo {
    Check check;
    CheckScope scope;
    Prefilter prefilter;
    GridCell list_cell;
    std::string_view code;
    std::string_view reason;
    std::string_view alt_reason;
    std::string_view short_name;
    std::string_view list_name;
    std::string_view description;
    CheckGroup group = CheckGroup::standard;
};

inline constexpr std::array CHECK_CATALOGUE{
    CheckInfo{Check::C001,
              CheckScope::row,
              Prefilter::none,
              {0, 0},
              "C001",
              "列数が一致しません",
              {},
              "列数不一致",
              "列数不一致",
              "各行の列数が、CSV全体で想定される列構造と一致しているか確認します。"},
    CheckInfo{Check::C002,
              CheckScope::value,
              Prefilter::non_ascii_or_question,
              {0, 1},
              "C002",
              "全角数字・半角数字が混在しています",
              {},
              "全角数字・半角数字の混在",
              "全角数字・半角数字の混在",
              "1つのデータ内部で全角数字と半角数字が混在していないか確認します。 "
              "郵便番号や電話番号など、表記の統一が必要な項目では確認してください。 "
              "なお、混在そのものを一律に不正と判断するものではありません。"},
    CheckInfo{Check::C003,
              CheckScope::value,
              Prefilter::non_ascii_or_question,
              {0, 2},
              "C003",
              "半角カタカナが含まれています",
              {},
              "半角カタカナ",
              "半角カタカナ",
              "半角カタカナが含まれていないか確認します。 "
              "利用先のシステムによっては問題になる場合があります。"},
    CheckInfo{Check::C004,
              CheckScope::value,
              Prefilter::non_ascii_or_question,
              {0, 3},
              "C004",
              "文字化けを示す文字（�）が含まれています",
              "CP932では表現できない文字が含まれています",
              "文字コード",
              "CP932で扱えない可能性のある文字",
              "文字化けを示す文字や、CP932（Shift-JIS系）では表現できない文字が含まれてい"
              "ないか確認します。"},
    CheckInfo{Check::C005,
              CheckScope::value,
              Prefilter::non_ascii_or_question,
              {1, 0},
              "C005",
              "濁点・半濁点が分離しています",
              {},
              "濁点・半濁点の分離",
              "濁点・半濁点の分離",
              "「フ」＋濁点のように、濁点・半濁点が文字から分離した状態になっていないか確認"
              "します。"},
    CheckInfo{Check::C006,
              CheckScope::value,
              Prefilter::non_ascii_or_question,
              {1, 1},
              "C006",
              "「??」などの疑問符の連続が含まれています",
              {},
              "疑問符（?）の連続",
              "疑問符（?）の連続",
              "「??」などの疑問符の連続が含まれていないか確認します。"
              "文字コード変換などで元の文字が失われた可能性があるため、元データを確認してく"
              "ださい。"},
    CheckInfo{Check::C007,
              CheckScope::value,
              Prefilter::last_field,
              {1, 2},
              "C007",
              "行末に空白（半角・全角）が含まれています",
              {},
              "行末の空白（半角・全角）",
              "行末の空白（半角・全角）",
              "各行の最後に半角スペースまたは全角スペースが含まれていないか確認します。 "
              "行末の不要な空白は、データ連携先で別の値として扱われたり、目視では見つけにく"
              "かったりするため、確認を促します。"},
    CheckInfo{Check::X001,
              CheckScope::value,
              Prefilter::extra_candidate,
              {2, 0},
              "X001",
              "指数表記の数値です",
              {},
              "指数表記の数値",
              "指数表記の数値",
              "数値が「5.82876E+11」のような指数表記になっていないか確認します。 "
              "表計算ソフトで開いて保存すると、桁の多い数値が指数表記に置き換わり、元の値が"
              "失われることがあります。",
              CheckGroup::extra},
    CheckInfo{Check::X002,
              CheckScope::value,
              Prefilter::whole_column,
              {2, 1},
              "X002",
              "先頭の0が欠落している可能性があります",
              {},
              "先頭の0の欠落の疑い",
              "先頭の0の欠落の疑い",
              "すべての値が半角数字だけの列で、先頭が0の値より短く、先頭が0でない値がないか確"
              "認します。 郵便番号や電話番号などを表計算ソフトで開くと、先頭の0が消えること"
              "があります。",
              CheckGroup::extra},
    CheckInfo{Check::X003,
              CheckScope::value,
              Prefilter::extra_candidate,
              {2, 2},
              "X003",
              "16桁以上の数字です",
              {},
              "16桁以上の数字",
              "16桁以上の数字",
              "16桁以上の数字が含まれていないか確認します。 表計算ソフトは15桁までしか保持し"
              "ないため、16桁目以降が0に置き換わることがあります。",
              CheckGroup::extra},
    CheckInfo{Check::X004,
              CheckScope::value,
              Prefilter::extra_candidate,
              {2, 3},
              "X004",
              "数式として扱われる値です",
              {},
              "数式として扱われる値",
              "数式として扱われる値",
              "「=」「+」「-」「@」で始まり、単なる数値ではない値がないか確認します。 表計算"
              "ソフトで開くと数式として扱われ、値が変わったり意図しない処理が行われたりする"
              "ことがあります。",
              CheckGroup::extra},
    CheckInfo{Check::X005,
              CheckScope::value,
              Prefilter::extra_candidate,
              {3, 0},
              "X005",
              "見えない文字が含まれています",
              {},
              "見えない文字",
              "見えない文字",
              "ノーブレークスペース（U+00A0）やゼロ幅スペース、データ途中のBOM、制御文字など、"
              "目に見えない文字が含まれていないか確認します。 見た目が同じでも、検索や照合で"
              "は別の値として扱われます。",
              CheckGroup::extra},
    CheckInfo{Check::X006,
              CheckScope::value,
              Prefilter::extra_candidate,
              {3, 1},
              "X006",
              "先頭に空白（半角・全角）が含まれています",
              {},
              "先頭の空白",
              "先頭の空白",
              "値の先頭に半角スペースまたは全角スペースがないか確認します。 先頭の空白は目視で"
              "は見つけにくく、照合や並べ替えの結果に影響します。",
              CheckGroup::extra},
    CheckInfo{Check::X007,
              CheckScope::value,
              Prefilter::extra_candidate,
              {3, 2},
              "X007",
              "文字化けの疑いがある文字が含まれています",
              {},
              "文字化けの疑い",
              "文字化けの疑い",
              "文字化けを示す文字（�）や、「縺」「繧」「繝」が2つ以上含まれていないか確認します。 "
              "UTF-8の仮名をCP932として読み込むと、これらの文字に化けることがあります。",
              CheckGroup::extra},
};

inline constexpr std::size_t CHECK_COUNT = CHECK_CATALOGUE.size();

// 0-based position of a check in the catalogue.
[[nodiscard]] constexpr std::size_t check_index(Check check) noexcept {
    return static_cast<std::size_t>(check) - 1;
}

// A value of T for every check, indexed by check_index.
template <class T> using PerCheck = std::array<T, CHECK_COUNT>;

// The checks that always run, C001 to C007, and the extra ones, in catalogue order.
inline constexpr std::size_t STANDARD_CHECK_COUNT = 7;
inline constexpr std::array<Check, STANDARD_CHECK_COUNT> ALL_CHECKS = [] {
    std::array<Check, STANDARD_CHECK_COUNT> checks{};
    for (std::size_t i = 0; i < STANDARD_CHECK_COUNT; ++i)
        checks[i] = CHECK_CATALOGUE[i].check;
    return checks;
}();
inline constexpr std::array<Check, CHECK_COUNT - STANDARD_CHECK_COUNT> EXTRA_CHECKS = [] {
    std::array<Check, CHECK_COUNT - STANDARD_CHECK_COUNT> checks{};
    for (std::size_t i = 0; i < checks.size(); ++i)
        checks[i] = CHECK_CATALOGUE[STANDARD_CHECK_COUNT + i].check;
    return checks;
}();

// The catalogue is in enum order, so check_index finds every row, and the checks fit the
// bit sets below (bit n for check n, bit 0 for C004's second reason).
static_assert([] {
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
        if (check_index(CHECK_CATALOGUE[i].check) != i)
            return false;
    }
    return true;
}());
static_assert(CHECK_COUNT < 32);
static_assert([] {
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
        if ((CHECK_CATALOGUE[i].group == CheckGroup::extra) != (i >= STANDARD_CHECK_COUNT))
            return false;
    }
    return true;
}());

// The bit of a check in the bit sets of value_check_bits and of the findings' columns.
[[nodiscard]] constexpr std::uint32_t check_bit(Check check) noexcept {
    return std::uint32_t{1} << static_cast<unsigned>(check);
}

[[nodiscard]] constexpr const CheckInfo& check_info(Check check) noexcept {
    return CHECK_CATALOGUE[check_index(check)];
}
[[nodiscard]] constexpr bool is_row_check(Check check) noexcept {
    return check_info(check).scope == CheckScope::row;
}

// The column an issue key of `check` may carry: WHOLE_ROW_COLUMN for a row check, a column
// index of 0 or more for a value check.
[[nodiscard]] constexpr bool valid_issue_column(Check check, std::int64_t column) noexcept {
    return is_row_check(check) ? column == WHOLE_ROW_COLUMN : column >= 0;
}

// The value checks in catalogue order; the per-column tables of the pass are indexed by
// value_check_index.
inline constexpr std::size_t VALUE_CHECK_COUNT = [] {
    std::size_t count = 0;
    for (const CheckInfo& info : CHECK_CATALOGUE)
        count += info.scope == CheckScope::value ? 1 : 0;
    return count;
}();
inline constexpr std::array<Check, VALUE_CHECK_COUNT> VALUE_CHECKS = [] {
    std::array<Check, VALUE_CHECK_COUNT> checks{};
    std::size_t k = 0;
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if (info.scope == CheckScope::value)
            checks[k++] = info.check;
    }
    return checks;
}();
inline constexpr PerCheck<std::size_t> VALUE_CHECK_INDEX = [] {
    PerCheck<std::size_t> index{};
    for (std::size_t k = 0; k < VALUE_CHECK_COUNT; ++k)
        index[check_index(VALUE_CHECKS[k])] = k;
    return index;
}();
[[nodiscard]] constexpr std::size_t value_check_index(Check check) noexcept {
    return VALUE_CHECK_INDEX[check_index(check)];
}
[[nodiscard]] constexpr Check value_check(std::size_t index) noexcept {
    return VALUE_CHECKS[index];
}

// The row checks are settled once the whole file is read; the record builder knows one of
// them, the field count unlike the widest row's.
static_assert(CHECK_COUNT - VALUE_CHECK_COUNT == 1 && is_row_check(Check::C001));

// The bits of the checks whose test runs only past the prefilter `prefilter`.
[[nodiscard]] constexpr std::uint32_t checks_behind(Prefilter prefilter) noexcept {
    std::uint32_t bits = 0;
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if (info.prefilter == prefilter)
            bits |= check_bit(info.check);
    }
    return bits;
}

// One finding recorded for a row. `alt_reason` is set only for C004's second reason (a
// character outside CP932, as opposed to a replacement character).
struct Finding {
    Check code;
    bool alt_reason = false;
    // X005: the position in INVISIBLE_CHARACTERS of the first invisible character, which the
    // reason names. X002: the readings of row 1 under which it holds, as reading bits (it tests
    // a column's data values, and row 1 is data in some header modes only).
    std::uint8_t detail = 0;
    friend bool operator==(const Finding&, const Finding&) = default;
};

[[nodiscard]] constexpr std::string_view check_code(Check check) noexcept {
    return check_info(check).code;
}
// Check list, report.
[[nodiscard]] constexpr std::string_view short_name(Check check) noexcept {
    return check_info(check).short_name;
}
// Results list.
[[nodiscard]] constexpr std::string_view list_name(Check check) noexcept {
    return check_info(check).list_name;
}
[[nodiscard]] constexpr bool is_extra_check(Check check) noexcept {
    return check_info(check).group == CheckGroup::extra;
}
// The reason recorded with a finding; X005's names its character ("見えない文字（U+00A0）が
// 含まれています").
[[nodiscard]] std::string_view reason_text(Finding finding) noexcept;
// Parses "C001".."C007" and "X001".."X007"; false for anything else.
[[nodiscard]] bool parse_check_code(std::string_view text, Check& out) noexcept;

// Which checks C002-C007 hold for one non-empty value, as a bit set (check_bit). C004 sets
// its bit for either variant and bit 0 when only the second (non-CP932) variant held.
// `test_cp932` enables C004's second variant (records decoded as UTF-8); `is_last_field`
// enables C007.
[[nodiscard]] unsigned value_check_bits(std::string_view value, bool test_cp932,
                                        bool is_last_field) noexcept;
inline constexpr unsigned ALT_REASON_BIT = 1u;

// The characters of X005: the C0 controls but tab, LF and CR, DEL, the C1 controls, the
// no-break space U+00A0, the soft hyphen U+00AD, the zero-width and direction marks
// U+200B-U+200F, the embeddings and overrides U+202A-U+202E, the invisible operators
// U+2060-U+2064 and U+FEFF, a byte-order mark inside a value.
inline constexpr auto INVISIBLE_CHARACTERS = [] {
    std::array<char32_t, 80> table{};
    std::size_t n = 0;
    for (char32_t cp = 0; cp < 0x20; ++cp) {
        if (cp != U'\t' && cp != U'\n' && cp != U'\r')
            table[n++] = cp;
    }
    for (char32_t cp = 0x7F; cp <= 0xA0; ++cp)
        table[n++] = cp;
    table[n++] = 0xAD;
    for (const char32_t first : {char32_t{0x200B}, char32_t{0x202A}, char32_t{0x2060}}) {
        for (char32_t cp = first; cp < first + 5; ++cp)
            table[n++] = cp;
    }
    table[n++] = 0xFEFF;
    return table;
}();

// X007's sign of mojibake: a U+FFFD, or two or more of the kanji 縺, 繧 and 繝, which the lead
// bytes of UTF-8 kana (E3 81, E3 82, E3 83) become when the bytes are read as CP932. Fed the
// code points of a value one by one.
class MojibakeSign {
  public:
    constexpr void note(char32_t cp) noexcept {
        replacement_ |= cp == 0xFFFD;
        kanji_ += cp == U'縺' || cp == U'繧' || cp == U'繝' ? 1 : 0;
    }
    [[nodiscard]] constexpr bool holds() const noexcept { return replacement_ || kanji_ >= 2; }

  private:
    bool replacement_ = false;
    int kanji_ = 0;
};

// Whether valid UTF-8 `value` shows X007's sign of mojibake (MojibakeSign).
[[nodiscard]] bool has_mojibake_sign(std::string_view value) noexcept;

// Which of the extra checks that look at one value alone (X001, X003 to X007) hold for one
// non-empty value, as a bit set. `invisible` receives X005's detail when X005 holds.
[[nodiscard]] unsigned extra_value_check_bits(std::string_view value,
                                              std::uint8_t& invisible) noexcept;

// X002 for one value of a column whose values are all ASCII digits: the value does not start
// with 0 and is shorter than `zero_led_length`, the longest value of the column that does.
[[nodiscard]] bool lost_leading_zero(std::string_view value, std::size_t zero_led_length) noexcept;
// Whether a value is ASCII digits only (the empty value is not).
[[nodiscard]] bool is_ascii_digits(std::string_view value) noexcept;

// The issue key: a check and a column index; a row check always uses WHOLE_ROW_COLUMN.
struct IssueKey {
    Check code;
    std::int64_t column;
    friend auto operator<=>(const IssueKey&, const IssueKey&) = default;
};

// Number of rows in which each issue key holds; ordered by code, then column ascending.
struct IssueCount {
    IssueKey key;
    std::size_t count;
    friend bool operator==(const IssueCount&, const IssueCount&) = default;
};

} // namespace kelvra
