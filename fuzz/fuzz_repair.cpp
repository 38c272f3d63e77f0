// Repair rules fuzzer. The first byte chooses the rules (bits 0-6) and how the rest becomes
// text (bit 7: read as CP932, which turns UTF-8 into mojibake; else as UTF-8 with each
// invalid part a U+FFFD). What holds for every value and every set of rules:
// - the result is valid UTF-8, and it differs from the value exactly when some rule changed it;
// - it equals the chosen rules applied one by one in catalogue order, and the rules that
//   changed it are those whose own step changed something;
// - a second application changes nothing, unless the value is mojibake that could not be
//   restored (then later rules may alter it);
// - what each chosen rule removes is gone from the result: half-width katakana, combining
//   sound marks, full-width letters and digits, invisible characters, the characters CP932
//   lacks that have a stand-in, spaces at the edges, and (unless left unrestored) the sign of
//   mojibake.

#include "checks/checks.h"
#include "fuzz_check.h"
#include "repair/repair.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace kelvra;

namespace {

std::string text_of(std::string_view bytes, bool as_cp932) {
    std::string text;
    if (as_cp932 && cp932_decode(bytes, text))
        return text;
    return utf8_for_display(bytes);
}

bool contains(std::string_view text, bool (*wanted)(char32_t)) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (wanted(next_code_point(text, pos)))
            return true;
    }
    return false;
}

bool half_width(char32_t cp) {
    return cp >= 0xFF61 && cp <= 0xFF9F;
}
bool combining_mark(char32_t cp) {
    return cp == 0x3099 || cp == 0x309A;
}
bool wide_alnum(char32_t cp) {
    return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
           (cp >= 0xFF41 && cp <= 0xFF5A);
}
bool invisible(char32_t cp) {
    return std::find(INVISIBLE_CHARACTERS.begin(), INVISIBLE_CHARACTERS.end(), cp) !=
           INVISIBLE_CHARACTERS.end();
}
bool stand_in_source(char32_t cp) {
    return cp == 0x301C || cp == 0x2016 || cp == 0x2212 || cp == 0xA2 || cp == 0xA3 || cp == 0xAC ||
           cp == 0x2014 || cp == 0xA5 || cp == 0x2013 || cp == 0x2022;
}
bool edge_space(std::string_view text) {
    for (const std::string_view space : {std::string_view(" "), std::string_view("\u3000")}) {
        if (text.starts_with(space) || text.ends_with(space))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const RepairRules rules = RepairRules::from_bits(data[0] & 0x7F);
    const std::string value =
        text_of({reinterpret_cast<const char*>(data + 1), size - 1}, (data[0] & 0x80) != 0);

    RepairScratch scratch;
    const RepairResult once = repair_value(value, rules, scratch);
    const std::string text(once.text);
    FUZZ_CHECK(is_valid_utf8(text));
    FUZZ_CHECK(once.changed() == (text != value));
    FUZZ_CHECK(once.changed_by.bits() == (once.changed_by.bits() & rules.bits()));
    FUZZ_CHECK(!once.unrestored ||
               (rules.contains(RepairRule::mojibake) && has_mojibake_sign(value)));

    RepairScratch single;
    std::string stepwise = value;
    RepairRules changed;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        if (!rules.contains(info.rule))
            continue;
        const RepairResult step = repair_value(stepwise, RepairRules{}.with(info.rule), single);
        if (step.changed())
            changed = changed.with(info.rule);
        stepwise = std::string(step.text);
    }
    FUZZ_CHECK(stepwise == text);
    FUZZ_CHECK(changed == once.changed_by);

    if (!once.unrestored) {
        const RepairResult twice = repair_value(text, rules, scratch);
        FUZZ_CHECK(!twice.changed() && twice.text == text);
        FUZZ_CHECK(!rules.contains(RepairRule::mojibake) || !has_mojibake_sign(text));
    }
    FUZZ_CHECK(!rules.contains(RepairRule::invisible) || !contains(text, invisible));
    FUZZ_CHECK(!rules.contains(RepairRule::kana) || !contains(text, half_width));
    FUZZ_CHECK(!rules.contains(RepairRule::marks) || !contains(text, combining_mark));
    FUZZ_CHECK(!rules.contains(RepairRule::alnum) || !contains(text, wide_alnum));
    FUZZ_CHECK(!rules.contains(RepairRule::cp932) || !contains(text, stand_in_source));
    FUZZ_CHECK(!rules.contains(RepairRule::spaces) || !edge_space(text));
    return 0;
}
