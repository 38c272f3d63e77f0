#include "repair/repair.h"

#include "checks/checks.h"
#include "results/facts.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra {

namespace {

#include "repair/repair_table.inc"

constexpr unsigned rule_bit(RepairRule rule) noexcept {
    return RepairRules::bit(rule);
}

// The rules that a character of the value can set off, spaces apart (which look at the
// edges only).
constexpr unsigned CHARACTER_RULES = RepairRules::all().bits() & ~rule_bit(RepairRule::spaces);

// For each BMP code point, the rules that it sets off: the rule changes every value that holds
// it (the mojibake rule only looks closer). Nothing above U+FFFF sets off a rule.
constexpr std::array<std::uint8_t, 0x10000> TRIGGERS = [] {
    std::array<std::uint8_t, 0x10000> table{};
    const auto mark = [&table](char32_t cp, RepairRule rule) {
        table[cp] = static_cast<std::uint8_t>(table[cp] | rule_bit(rule));
    };
    for (const char32_t cp : {char32_t{0xFFFD}, char32_t{U'縺'}, char32_t{U'繧'}, char32_t{U'繝'}})
        mark(cp, RepairRule::mojibake);
    for (const char32_t cp : INVISIBLE_CHARACTERS)
        mark(cp, RepairRule::invisible);
    for (char32_t cp = HALF_WIDTH_FIRST; cp <= HALF_WIDTH_LAST; ++cp)
        mark(cp, RepairRule::kana);
    for (const char32_t cp : COMBINING_MARKS)
        mark(cp, RepairRule::marks);
    for (const auto& [first, last] :
         {std::pair<char32_t, char32_t>{0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}}) {
        for (char32_t cp = first; cp <= last; ++cp)
            mark(cp, RepairRule::alnum);
    }
    for (const Cp932StandIn& stand_in : CP932_STAND_INS)
        mark(stand_in.source, RepairRule::cp932);
    return table;
}();

// Whether the character whose UTF-8 starts with bytes b0, b1, b2 (b1 and b2 may lie past its
// end) can set off a rule: a cheap superset of TRIGGERS that looks at bytes alone. Most
// Japanese text (hiragana, katakana, kanji) fails it; the characters that pass are decoded
// and looked up.
constexpr bool may_start_trigger(unsigned b0, unsigned b1, unsigned b2) noexcept {
    switch (b0) {
    case 0xC2: // U+0080-U+00BF: C1 controls, U+00A0, U+00A2, U+00A3, U+00A5, U+00AC, U+00AD
    case 0xE2: // U+2000-U+2FFF: the spaces and marks of X005, dashes, bullet, U+2212
    case 0xEF: // U+F000-U+FFFF: U+FEFF, the full-width forms, U+FFFD
        return true;
    case 0xE3: // U+301C, U+3099, U+309A, but not the kana around them
        return (b1 == 0x80 && b2 == 0x9C) || (b1 == 0x82 && (b2 == 0x99 || b2 == 0x9A));
    case 0xE7: // U+7E00-U+7E7F: 縺, 繧, 繝
        return b1 == 0xB8 || b1 == 0xB9;
    default: // the ASCII controls and DEL
        return b0 < 0x20 || b0 == 0x7F;
    }
}

// The superset holds every character that sets off a rule.
static_assert([] {
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (TRIGGERS[cp] == 0)
            continue;
        const bool held =
            cp < 0x80 ? may_start_trigger(cp, 0, 0)
            : cp < 0x800
                ? may_start_trigger(0xC0 | cp >> 6, 0x80 | (cp & 0x3F), 0)
                : may_start_trigger(0xE0 | cp >> 12, 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
        if (!held)
            return false;
    }
    return true;
}());

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Whether one of the eight bytes of `word` is not printable ASCII: a control byte, DEL or a
// byte of a non-ASCII character. Only such bytes can set off a rule.
constexpr bool may_trigger(std::uint64_t word) noexcept {
    const std::uint64_t below_space = (word - ONES * 0x20) & ~word & HIGHS;
    const std::uint64_t del = word ^ (ONES * 0x7F);
    const std::uint64_t is_del = (del - ONES) & ~del & HIGHS;
    return ((word & HIGHS) | below_space | is_del) != 0;
}

// The rules that the character starting at `pos` of valid UTF-8 `value` sets off.
unsigned triggered_at(std::string_view value, std::size_t pos) noexcept {
    const char32_t cp = next_code_point(value, pos);
    return cp < 0x10000 ? TRIGGERS[cp] : 0u;
}

#if defined(__SSE2__)
// may_start_trigger for each of the 16 bytes of `v`, as a bit mask; `v1` and `v2` hold the
// bytes one and two places further on.
inline unsigned trigger_candidates(__m128i v, __m128i v1, __m128i v2) noexcept {
    const auto is = [](__m128i x, unsigned char b) {
        return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b)));
    };
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i leads = _mm_or_si128(_mm_or_si128(is(v, 0xC2), is(v, 0xE2)),
                                       _mm_or_si128(is(v, 0xEF), is(v, 0x7F)));
    const __m128i e3 = _mm_and_si128(
        is(v, 0xE3),
        _mm_or_si128(_mm_and_si128(is(v1, 0x80), is(v2, 0x9C)),
                     _mm_and_si128(is(v1, 0x82), _mm_or_si128(is(v2, 0x99), is(v2, 0x9A)))));
    const __m128i e7 = _mm_and_si128(is(v, 0xE7), _mm_or_si128(is(v1, 0xB8), is(v1, 0xB9)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, leads), _mm_or_si128(e3, e7))));
}

constexpr std::uint64_t SPACES = 0x2020202020202020ull;

// The `k` (at most 8) bytes at `p` in a word, little end first, with spaces after them. Built
// in registers: a wide load of bytes just stored would wait for the stores.
inline std::uint64_t load_padded(const unsigned char* p, std::size_t k) noexcept {
    std::uint64_t word = 0;
    if (k >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + k - 4, 4);
        word = low | std::uint64_t{high} << (8 * (k - 4));
    } else if (k > 0) {
        word = p[0] | std::uint64_t{p[k / 2]} << (8 * (k / 2)) |
               std::uint64_t{p[k - 1]} << (8 * (k - 1));
    }
    return k < 8 ? word | SPACES << (8 * k) : word;
}

// trigger_candidates for the last `n` (1 to 17) bytes of a value, at `p`; what lies past them
// counts as spaces.
inline unsigned tail_candidates(const unsigned char* p, std::size_t n) noexcept {
    const std::uint64_t low = load_padded(p, std::min<std::size_t>(n, 8));
    const std::uint64_t high = n > 8 ? load_padded(p + 8, std::min<std::size_t>(n - 8, 8)) : SPACES;
    // Printable ASCII alone, the most common short value, needs no more.
    if (n <= 16 && !may_trigger(low) && !may_trigger(high))
        return 0;
    const unsigned after = n > 16 ? p[16] : ' ';
    const __m128i v = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    const __m128i v1 =
        _mm_insert_epi16(_mm_srli_si128(v, 1), static_cast<int>(after << 8 | high >> 56), 7);
    const __m128i v2 =
        _mm_insert_epi16(_mm_srli_si128(v, 2), static_cast<int>(' ' << 8 | after), 7);
    return trigger_candidates(v, v1, v2) & ((1u << std::min<std::size_t>(n, 16)) - 1);
}
#endif

// The rules of `mask` that some character of valid UTF-8 `value` sets off.
unsigned triggered_rules(std::string_view value, unsigned mask) noexcept {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    unsigned found = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time; nothing past the value is read, and the last bytes are followed
    // by spaces, which set off nothing.
    for (std::size_t pos = 0; pos < size; pos += 16) {
        const unsigned char* const p = bytes + pos;
        unsigned candidates = 0;
        if (size - pos >= 18)
            candidates =
                trigger_candidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
        else
            candidates = tail_candidates(p, size - pos);
        while (candidates != 0) {
            found |=
                triggered_at(value, pos + static_cast<std::size_t>(std::countr_zero(candidates)));
            candidates &= candidates - 1;
        }
    }
#else
    std::size_t pos = 0;
    while (pos < size) {
        if (size - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + pos, 8);
            if (!may_trigger(word)) {
                pos += 8;
                continue;
            }
        }
        const unsigned b0 = bytes[pos];
        const unsigned b1 = pos + 1 < size ? bytes[pos + 1] : 0;
        const unsigned b2 = pos + 2 < size ? bytes[pos + 2] : 0;
        if (may_start_trigger(b0, b1, b2))
            found |= triggered_at(value, pos);
        pos += b0 < 0x80 ? 1 : b0 < 0xC0 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    }
#endif
    return found & mask;
}

constexpr std::string_view IDEOGRAPHIC_SPACE = "\xE3\x80\x80";

// `value` without its leading and trailing runs of U+0020 and U+3000.
std::string_view trim_spaces(std::string_view value) noexcept {
    for (;;) {
        if (value.starts_with(' '))
            value.remove_prefix(1);
        else if (value.starts_with(IDEOGRAPHIC_SPACE))
            value.remove_prefix(IDEOGRAPHIC_SPACE.size());
        else
            break;
    }
    for (;;) {
        if (value.ends_with(' '))
            value.remove_suffix(1);
        else if (value.ends_with(IDEOGRAPHIC_SPACE))
            value.remove_suffix(IDEOGRAPHIC_SPACE.size());
        else
            break;
    }
    return value;
}

// The code point that ends the non-empty valid UTF-8 `text`, and where it starts.
char32_t last_code_point(std::string_view text, std::size_t& start) noexcept {
    start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t pos = start;
    return next_code_point(text, pos);
}

// Joins sound mark `mark` (0 voiced, 1 semi-voiced) to the letter that ends `out` where Unicode
// has a precomposed letter, else appends the spacing mark.
void join_mark(std::string& out, std::size_t mark) {
    if (!out.empty()) {
        std::size_t start = 0;
        const char32_t letter = last_code_point(out, start);
        if (letter >= KANA_FIRST && letter <= KANA_LAST &&
            COMPOSED_KANA[mark][letter - KANA_FIRST]) {
            out.resize(start);
            append_utf8(out, COMPOSED_KANA[mark][letter - KANA_FIRST]);
            return;
        }
    }
    append_utf8(out, SPACING_MARKS[mark]);
}

// Writes `in` to `out` with every character that sets off `rule` handed to `replace(cp, out)`,
// which appends what stands for it; the other characters are copied as they are.
template <typename Replace>
void rewrite(std::string_view in, std::string& out, RepairRule rule, Replace&& replace) {
    out.clear();
    const unsigned bit = rule_bit(rule);
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (pos < in.size()) {
        const auto b = static_cast<unsigned char>(in[pos]);
        if (b >= 0x20 && b < 0x7F) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = next_code_point(in, pos);
        if (cp >= 0x10000 || (TRIGGERS[cp] & bit) == 0)
            continue;
        out.append(in.substr(copied, start - copied));
        replace(cp, out);
        copied = pos;
    }
    out.append(in.substr(copied));
}

void remove_invisible(std::string_view in, std::string& out) {
    rewrite(in, out, RepairRule::invisible, [](char32_t cp, std::string& text) {
        if (cp == 0xA0)
            text.push_back(' ');
    });
}

void widen_kana(std::string_view in, std::string& out) {
    rewrite(in, out, RepairRule::kana, [](char32_t cp, std::string& text) {
        const char32_t wide = HALF_WIDTH_NFKC[cp - HALF_WIDTH_FIRST];
        if (wide == COMBINING_MARKS[0] || wide == COMBINING_MARKS[1])
            join_mark(text, wide == COMBINING_MARKS[0] ? 0 : 1);
        else
            append_utf8(text, wide);
    });
}

void join_marks(std::string_view in, std::string& out) {
    rewrite(in, out, RepairRule::marks, [](char32_t cp, std::string& text) {
        join_mark(text, cp == COMBINING_MARKS[0] ? 0 : 1);
    });
}

void narrow_alnum(std::string_view in, std::string& out) {
    rewrite(in, out, RepairRule::alnum, [](char32_t cp, std::string& text) {
        // The full-width forms U+FF01-U+FF5E lie 0xFEE0 above ASCII.
        text.push_back(static_cast<char>(cp - 0xFEE0));
    });
}

void replace_outside_cp932(std::string_view in, std::string& out) {
    rewrite(in, out, RepairRule::cp932, [](char32_t cp, std::string& text) {
        const auto* const stand_in =
            std::find_if(std::begin(CP932_STAND_INS), std::end(CP932_STAND_INS),
                         [cp](const Cp932StandIn& s) { return s.source == cp; });
        append_utf8(text, stand_in->target);
    });
}

// The mojibake rule: writes the restored value to `out` and returns true, or returns false
// when the value cannot be restored.
bool restore_mojibake(std::string_view value, std::string_view core, std::string& out) {
    const std::size_t lead = static_cast<std::size_t>(core.data() - value.data());
    out.assign(value.substr(0, lead));
    if (!cp932_encode(core, out))
        return false;
    const std::string_view restored = std::string_view(out).substr(lead);
    if (!is_valid_utf8(restored) || has_mojibake_sign(restored))
        return false;
    out.append(value.substr(lead + core.size()));
    return true;
}

void append_csv_field(std::string& out, std::string_view field) {
    bool quote = field.find_first_of(",\"\r\n\v\f\x1c\x1d\x1e") != std::string_view::npos;
    for (const std::string_view boundary : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        quote = quote || field.find(boundary) != std::string_view::npos;
    if (!quote) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace

// Reaches the scratch's buffers.
struct RepairEngine {
    // The rules of `pending` are those that some character of the value sets off.
    static RepairResult run(std::string_view value, RepairRules rules, unsigned pending,
                            RepairScratch& scratch) {
        RepairResult result{value, {}, false};
        const unsigned mask = rules.bits() & CHARACTER_RULES;

        // The text so far is the value, or the buffer `current` (0 or 1).
        std::string_view text = value;
        int current = -1;
        const auto next_buffer = [&]() -> std::string& {
            current = current == 0 ? 1 : 0;
            return scratch.buffers_[static_cast<std::size_t>(current)];
        };
        unsigned changed = 0;

        if ((pending & rule_bit(RepairRule::mojibake)) != 0) {
            pending &= ~rule_bit(RepairRule::mojibake);
            const std::string_view core = trim_spaces(value);
            if (has_mojibake_sign(core)) {
                std::string& out = next_buffer();
                if (restore_mojibake(value, core, out)) {
                    text = out;
                    changed |= rule_bit(RepairRule::mojibake);
                    // The restored text is new: look again at what it sets off.
                    pending = triggered_rules(text, mask & ~rule_bit(RepairRule::mojibake));
                } else {
                    current = -1;
                    result.unrestored = true;
                }
            }
        }

        using Step = void (*)(std::string_view, std::string&);
        static constexpr std::pair<RepairRule, Step> STEPS[] = {
            {RepairRule::invisible, remove_invisible},
            {RepairRule::kana, widen_kana},
            {RepairRule::marks, join_marks},
            {RepairRule::alnum, narrow_alnum},
            {RepairRule::cp932, replace_outside_cp932},
        };
        for (const auto& [rule, step] : STEPS) {
            if ((pending & rule_bit(rule)) == 0)
                continue;
            std::string& out = next_buffer();
            step(text, out);
            text = out;
            changed |= rule_bit(rule);
        }

        if (rules.contains(RepairRule::spaces)) {
            const std::string_view trimmed = trim_spaces(text);
            if (trimmed.size() != text.size()) {
                text = trimmed;
                changed |= rule_bit(RepairRule::spaces);
            }
        }
        result.text = text;
        result.changed_by = RepairRules::from_bits(changed);
        return result;
    }
};

namespace detail {

unsigned triggered_repair_rules(std::string_view value, unsigned rules) noexcept {
    return triggered_rules(value, rules);
}

RepairResult repair_triggered(std::string_view value, RepairRules rules, unsigned triggered,
                              RepairScratch& scratch) {
    return RepairEngine::run(value, rules, triggered, scratch);
}

} // namespace detail

std::optional<RepairRules> parse_repair_rules(std::string_view list, std::string_view* unknown) {
    RepairRules rules;
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const auto* const info =
            std::find_if(REPAIR_RULE_CATALOGUE.begin(), REPAIR_RULE_CATALOGUE.end(),
                         [name](const RepairRuleInfo& i) { return i.name == name; });
        if (info != REPAIR_RULE_CATALOGUE.end()) {
            rules = rules.with(info->rule);
        } else if (name == ALL_REPAIR_RULES_NAME) {
            rules = RepairRules::all();
        } else {
            if (unknown != nullptr)
                *unknown = name;
            return std::nullopt;
        }
        if (comma == std::string_view::npos)
            return rules;
        list.remove_prefix(comma + 1);
    }
}

std::string repair_rule_labels(RepairRules rules) {
    std::string labels;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        if (!rules.contains(info.rule))
            continue;
        if (!labels.empty())
            labels.append("、");
        labels.append(info.label);
    }
    return labels;
}

void append_change_log_header(std::string& out) {
    out.append("\xEF\xBB\xBF");
    for (std::size_t k = 0; k < std::size(CHANGE_LOG_HEADER); ++k) {
        if (k != 0)
            out.push_back(',');
        append_csv_field(out, CHANGE_LOG_HEADER[k]);
    }
    out.append("\r\n");
}

void append_change_log_record(std::string& out, const ChangeLogEntry& entry) {
    // A row or column that does not apply shows the rows list's dash.
    out.append(entry.row_number ? std::to_string(*entry.row_number) : issue_column_text(-1));
    out.push_back(',');
    out.append(issue_column_text(entry.column ? static_cast<std::int64_t>(*entry.column) : -1));
    const std::string labels = repair_rule_labels(entry.rules);
    for (const std::string_view field :
         {entry.item, std::string_view(labels), entry.before, entry.after}) {
        out.push_back(',');
        append_csv_field(out, field);
    }
    out.append("\r\n");
}

} // namespace kelvra
