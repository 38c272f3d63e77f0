#pragma once

// The repairs an extraction can make to the values it writes: seven rules, each off unless
// chosen, applied in a fixed order to one value at a time, each to the result of the one
// before; the count of what each changed; and the change log that lists every changed value.
// The mapping tables come from tools/gen_repair.py (core/repair/repair_table.inc).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// In the order of application, which is also the order of the window's list.
enum class RepairRule : std::uint8_t {
    mojibake,  // UTF-8 read as CP932 turned back into its text
    invisible, // X005's characters: U+00A0 becomes a space, the others go
    kana,      // half-width katakana and punctuation to their full-width forms
    marks,     // a combining sound mark joined to the letter before it
    alnum,     // full-width digits and Latin letters to ASCII
    cp932,     // characters outside CP932 replaced by the CP932 character used for them
    spaces,    // leading and trailing U+0020 and U+3000 removed
};

// One rule: its name for kelvra-cli's --fix and its label in the window and the change log.
struct RepairRuleInfo {
    RepairRule rule;
    std::string_view name;
    std::string_view label;
};

inline constexpr std::array REPAIR_RULE_CATALOGUE{
    RepairRuleInfo{RepairRule::mojibake, "mojibake", "文字化けを戻す"},
    RepairRuleInfo{RepairRule::invisible, "invisible", "見えない文字を取り除く"},
    RepairRuleInfo{RepairRule::kana, "kana", "半角カナを全角にする"},
    RepairRuleInfo{RepairRule::marks, "marks", "分かれた濁点・半濁点を結合する"},
    RepairRuleInfo{RepairRule::alnum, "alnum", "全角英数字を半角にする"},
    RepairRuleInfo{RepairRule::cp932, "cp932", "CP932にない記号を置き換える"},
    RepairRuleInfo{RepairRule::spaces, "spaces", "前後の空白を取り除く"},
};
inline constexpr std::size_t REPAIR_RULE_COUNT = REPAIR_RULE_CATALOGUE.size();

static_assert([] {
    for (std::size_t i = 0; i < REPAIR_RULE_COUNT; ++i) {
        if (static_cast<std::size_t>(REPAIR_RULE_CATALOGUE[i].rule) != i)
            return false;
    }
    return true;
}());

// The --fix word that stands for every rule.
inline constexpr std::string_view ALL_REPAIR_RULES_NAME = "all";
// What the count of values with mojibake that the mojibake rule could not restore is called.
inline constexpr std::string_view UNRESTORED_LABEL = "戻せなかった値";

[[nodiscard]] constexpr const RepairRuleInfo& repair_rule_info(RepairRule rule) noexcept {
    return REPAIR_RULE_CATALOGUE[static_cast<std::size_t>(rule)];
}

// A set of rules; the empty set repairs nothing.
class RepairRules {
  public:
    constexpr RepairRules() noexcept = default;
    [[nodiscard]] static constexpr RepairRules all() noexcept {
        return RepairRules((1u << REPAIR_RULE_COUNT) - 1);
    }
    [[nodiscard]] static constexpr RepairRules from_bits(unsigned bits) noexcept {
        return RepairRules(bits & all().bits_);
    }

    [[nodiscard]] constexpr bool contains(RepairRule rule) const noexcept {
        return (bits_ & bit(rule)) != 0;
    }
    [[nodiscard]] constexpr bool empty() const noexcept { return bits_ == 0; }
    // The rule's bit is 1 << its position in the catalogue.
    [[nodiscard]] constexpr unsigned bits() const noexcept { return bits_; }
    [[nodiscard]] constexpr RepairRules with(RepairRule rule, bool on = true) const noexcept {
        return RepairRules(on ? bits_ | bit(rule) : bits_ & ~bit(rule));
    }
    constexpr RepairRules& operator|=(RepairRules other) noexcept {
        bits_ |= other.bits_;
        return *this;
    }
    friend constexpr bool operator==(RepairRules, RepairRules) noexcept = default;

    [[nodiscard]] static constexpr unsigned bit(RepairRule rule) noexcept {
        return 1u << static_cast<unsigned>(rule);
    }

  private:
    constexpr explicit RepairRules(unsigned bits) noexcept : bits_(bits) {}
    unsigned bits_ = 0;
};

// The rules named by a --fix argument: names from the catalogue and "all", separated by
// commas; repeats are harmless. Returns nullopt for an empty list or an unknown name (an
// empty one between commas included), which `unknown`, when given, then receives.
[[nodiscard]] std::optional<RepairRules> parse_repair_rules(std::string_view list,
                                                            std::string_view* unknown = nullptr);

// The labels of `rules` in catalogue order, joined by "、": the change log's 規則 column.
// Empty for the empty set.
[[nodiscard]] std::string repair_rule_labels(RepairRules rules);

// The buffers that repaired values are built in, reused from value to value so that repairs
// allocate only while the buffers grow. One per thread.
class RepairScratch {
  private:
    friend struct RepairEngine;
    std::array<std::string, 2> buffers_;
};

// What the rules did to one value.
struct RepairResult {
    // The repaired value: the value itself when no rule changed it, a part of it when only
    // its edges were trimmed, else text in the scratch, valid until the scratch is used again.
    std::string_view text;
    // The rules that changed the value, each judged on what the rules before it left.
    RepairRules changed_by;
    // The mojibake rule was on and the value shows X007's sign, but its text could not be
    // restored; the value was left as it was, for the other rules.
    bool unrestored = false;

    [[nodiscard]] bool changed() const noexcept { return !changed_by.empty(); }
};

namespace detail {
// The rules of `rules` (spaces apart) that some character of valid UTF-8 `value` sets off.
[[nodiscard]] unsigned triggered_repair_rules(std::string_view value, unsigned rules) noexcept;
// repair_value past its quick look, with the rules that the value's characters set off.
[[nodiscard]] RepairResult repair_triggered(std::string_view value, RepairRules rules,
                                            unsigned triggered, RepairScratch& scratch);
[[nodiscard]] inline bool has_edge_space(std::string_view value) noexcept {
    constexpr std::string_view ideographic_space = "\xE3\x80\x80";
    return value.starts_with(' ') || value.ends_with(' ') || value.starts_with(ideographic_space) ||
           value.ends_with(ideographic_space);
}
} // namespace detail

// Applies `rules` to valid UTF-8 `value`, in catalogue order:
// - mojibake: when the value without its leading and trailing U+0020 and U+3000 shows X007's
//   sign, encodes that part with the CP932 encoder; when every character encodes and the bytes
//   are UTF-8 without the sign, they replace it (the edges stay), else `unrestored` is set;
// - invisible: U+00A0 becomes U+0020, X005's other characters are removed;
// - kana: U+FF61-U+FF9F become their NFKC forms, and U+FF9E and U+FF9F join the letter before
//   them where Unicode has a precomposed letter, else become U+309B and U+309C;
// - marks: U+3099 and U+309A join the letter before them the same way, else become U+309B and
//   U+309C;
// - alnum: U+FF10-U+FF19, U+FF21-U+FF3A and U+FF41-U+FF5A become ASCII;
// - cp932: ten characters without a CP932 code become the CP932 character used for them
//   (U+301C WAVE DASH becomes U+FF5E, U+2014 EM DASH becomes U+2015, ...);
// - spaces: the leading and trailing runs of U+0020 and U+3000 are removed.
// A value that no chosen rule can touch costs one quick look at its bytes, no allocation and
// no call beyond the look.
[[nodiscard]] inline RepairResult repair_value(std::string_view value, RepairRules rules,
                                               RepairScratch& scratch) {
    constexpr unsigned spaces = RepairRules::bit(RepairRule::spaces);
    const unsigned characters = rules.bits() & ~spaces;
    const unsigned triggered =
        characters != 0 ? detail::triggered_repair_rules(value, characters) : 0u;
    if (triggered == 0 && ((rules.bits() & spaces) == 0 || !detail::has_edge_space(value)))
        return {value, {}, false};
    return detail::repair_triggered(value, rules, triggered, scratch);
}

// How many values each rule changed, and how many the mojibake rule could not restore. Each
// thread keeps its own; merge them at the end.
class RepairCounts {
  public:
    void add(const RepairResult& result) noexcept {
        if (!result.changed() && !result.unrestored)
            return;
        values_ += result.changed() ? 1 : 0;
        unrestored_ += result.unrestored ? 1 : 0;
        for (std::size_t i = 0; i < REPAIR_RULE_COUNT; ++i)
            changed_[i] += (result.changed_by.bits() >> i) & 1u;
    }
    RepairCounts& operator+=(const RepairCounts& other) noexcept {
        values_ += other.values_;
        unrestored_ += other.unrestored_;
        for (std::size_t i = 0; i < REPAIR_RULE_COUNT; ++i)
            changed_[i] += other.changed_[i];
        return *this;
    }

    // Values that `rule` changed.
    [[nodiscard]] std::uint64_t changed(RepairRule rule) const noexcept {
        return changed_[static_cast<std::size_t>(rule)];
    }
    // Values that some rule changed: the change log's records.
    [[nodiscard]] std::uint64_t changed_values() const noexcept { return values_; }
    [[nodiscard]] std::uint64_t unrestored() const noexcept { return unrestored_; }

    friend bool operator==(const RepairCounts&, const RepairCounts&) = default;

  private:
    std::array<std::uint64_t, REPAIR_RULE_COUNT> changed_{};
    std::uint64_t values_ = 0;
    std::uint64_t unrestored_ = 0;
};

// The change log's columns, in order.
inline constexpr std::string_view CHANGE_LOG_HEADER[] = {"行番号", "列",     "項目名",
                                                         "規則",   "修正前", "修正後"};

// One changed value of the extraction.
struct ChangeLogEntry {
    // The source row (1-based) and column (0-based); none for an item's name or a blank item,
    // which are written as "—".
    std::optional<std::size_t> row_number;
    std::optional<std::size_t> column;
    std::string_view item; // the extraction item's name
    RepairRules rules;     // the rules that changed the value
    std::string_view before;
    std::string_view after;
};

// Appends the start of the change log: the UTF-8 byte-order mark and the header record.
void append_change_log_header(std::string& out);
// Appends one record: the row number in plain digits, the 1-based column, the item's name,
// the rules' labels, the value before and after. Records end with CR LF and are quoted as the
// extraction file's: a field holding a comma, a double quote or a line boundary of the reader
// (CR, LF, U+000B, U+000C, U+001C-U+001E, U+0085, U+2028, U+2029) goes inside double quotes
// with its double quotes doubled.
void append_change_log_record(std::string& out, const ChangeLogEntry& entry);

} // namespace kelvra
