// The repair rules: what each changes and what it must leave, their order and idempotence,
// every code point through every rule, the rule names, the counts and the change log's text.
#include "checks/checks.h"
#include "repair/repair.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace kelvra;

// Counts the allocations of the whole program, so that a test can tell that a stretch of code
// made none.
namespace {
// Grows with every call of the operator new below and is never lowered by a delete, so two equal
// readings mean that no such call came between them, not that news and deletes balanced.
std::atomic<std::size_t> allocations{0};
} // namespace

// Replaces the global operator new for the whole test program, which is why it stands outside the
// unnamed namespace. The library's default new[] and nothrow new go through it and are counted
// too; a direct malloc is not.
void* operator new(std::size_t size) {
    // Relaxed order is enough: the counter is only a number, and no other data is published
    // through it.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a real pointer even for size 0. So an empty request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    // This form of operator new may not return null; its callers use the pointer without a test.
    throw std::bad_alloc();
}
// Replaced together with operator new, because memory from malloc must go back through free. A
// null pointer is fine: free ignores it, as delete must.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call this sized form where it knows the object's size. free needs no size, so
// it is left unnamed.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Turns the comma-separated rule names of a test row into a set, through the same parser that
// parse_names tests. The empty text is handled first because the parser refuses an empty list,
// while here it means the empty set.
RepairRules rules_of(const QString& names) {
    if (names.isEmpty())
        return {};
    const auto rules = parse_repair_rules(names.toStdString());
    // qFatal ends the program, so a misspelt name in a test table cannot pass as a result, and the
    // dereference below is reached only with a value.
    if (!rules)
        qFatal("bad rule names in the test: %s", qPrintable(names));
    return *rules;
}

// The way back from rules_of, but always in catalogue order and without repeats:
// "spaces,kana,spaces" comes back as "kana,spaces". Expected texts in the tables must list the
// names in that order. The empty set gives the empty text.
QString names_of(RepairRules rules) {
    QStringList names;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        if (rules.contains(info.rule))
            names << QString::fromUtf8(info.name.data(), static_cast<int>(info.name.size()));
    }
    return names.join(',');
}

std::string utf8_of(char32_t cp) {
    std::string text;
    append_utf8(text, cp);
    return text;
}

// Comparing as QString lets a failing QCOMPARE print readable Japanese instead of bytes.
QString shown(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Every one of the 128 sets of rules.
std::vector<RepairRules> every_rule_set() {
    std::vector<RepairRules> sets;
    // Counts from the empty set through the full one, both included. Seven rules on the seven
    // lowest bits make 0 to 127, so each number is one set; a gap between the bits would break
    // this.
    for (unsigned bits = 0; bits <= RepairRules::all().bits(); ++bits)
        sets.push_back(RepairRules::from_bits(bits));
    return sets;
}

// Values that set off every rule, alone and together, and values no rule touches.
const std::vector<std::string>& sample_values() {
    // Built once, on the first call, and returned by reference afterwards; no_copy_no_allocation
    // needs that, since it walks the list while counting allocations. counts_merge has totals
    // worked out from these very values, so adding or changing one here means recounting there.
    static const std::vector<std::string> values{
        "",
        "A-123",
        "山田　太郎",
        " ｶﾞｽ料金　",
        "ﾊﾟﾝ ｱﾞ ﾞ ﾜﾞ",
        "カ\u3099ア\u3099\u309A",
        "ｶ\u3099",
        "カ\u200B\u3099",
        "０９ＡＺａｚ－＋．",
        "〜—¥–•−",
        "a\u00A0b\u00A0",
        "\u00A0 x \u3000",
        "\uFEFFid\x01"
        "\x7F",
        "縺薙ｓ縺ｫ縺｡縺ｯ",
        " 縺薙ｓ縺ｫ縺｡縺ｯ　",
        "縺薙ｓ縺ｫ縺｡縺",
        "縺薙ｓﾂ\uF8F0縺ｫ縺｡縺ｯ",
        "繧ｫ繧吶Λ繧ｹ",
        "東京都縺薙ｓ縺ｫ縺｡縺ｯ",
        "a\uFFFDb",
        "ｱｲｳ１２\u00A0〜縺薙ｓ縺ｫ縺｡縺ｯ ",
    };
    return values;
}

} // namespace

// QTest calls each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name without it, which then runs once for each row. The tests make their own
// scratch objects and share only the sample values and the allocation counter.
class TstRepair : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives the rules, the input, the expected text, the rules that must be reported as
    // having changed it, and whether mojibake is reported as left. Where nothing may change, the
    // expected text repeats the input.
    void rules_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("changed_by"); // empty: the value stays
        // True where the mojibake rule sees its sign in the value but cannot turn the value back.
        QTest::addColumn<bool>("unrestored");

        // mojibake: UTF-8 read as CP932, turned back.
        QTest::newRow("mojibake restored") << "mojibake"
                                           << "縺薙ｓ縺ｫ縺｡縺ｯ"
                                           << "こんにちは"
                                           << "mojibake" << false;
        // The edge spaces have to be set aside before decoding: U+3000 is 81 40 in CP932, and 81
        // cannot start a UTF-8 character. The text between them decodes: 縺薙ｓ is E3 81 93 E3 82 93,
        // which is こん.
        QTest::newRow("mojibake: edge spaces stay") << "mojibake"
                                                    << " 縺薙ｓ縺ｫ縺｡縺ｯ　"
                                                    << " こんにちは　"
                                                    << "mojibake" << false;
        // mojibake keeps the edge spaces and spaces then removes them, so both rules are reported.
        QTest::newRow("mojibake and spaces: edges go") << "mojibake,spaces"
                                                       << " 縺薙ｓ縺ｫ縺｡縺ｯ　"
                                                       << "こんにちは"
                                                       << "mojibake,spaces" << false;
        // は is E3 81 AF, read as 縺ｯ. Without the ｯ the value ends in E3 81, an unfinished
        // character. Nothing is restored in part: the whole value stays and is flagged.
        QTest::newRow("mojibake: the last byte lost") << "mojibake"
                                                      << "縺薙ｓ縺ｫ縺｡縺"
                                                      << "縺薙ｓ縺ｫ縺｡縺"
                                                      << "" << true;
        // に is E3 81 AB, and here the AB (ｫ) is gone. E3 81 is followed by another E3, which is no
        // continuation byte, so the bytes are not UTF-8.
        QTest::newRow("mojibake: a byte lost inside") << "mojibake"
                                                      << "縺薙ｓ縺縺｡縺ｯ"
                                                      << "縺薙ｓ縺縺｡縺ｯ"
                                                      << "" << true;
        // 東 is 93 8C in CP932, and 93 cannot start a UTF-8 character. Real Japanese next to
        // mojibake therefore keeps the whole value from being restored.
        QTest::newRow("mojibake: half real Japanese") << "mojibake"
                                                      << "東京都縺薙ｓ縺ｫ縺｡縺ｯ"
                                                      << "東京都縺薙ｓ縺ｫ縺｡縺ｯ"
                                                      << "" << true;
        // 縺 is E7 B8 BA in UTF-8, which CP932 reads as 邵ｺ. Decoding would give 縺縺こんにちは, which
        // again shows the sign, so the result is refused and the input kept.
        QTest::newRow("mojibake twice: the text it gives still shows the sign")
            << "mojibake"
            << "邵ｺ邵ｺ縺薙ｓ縺ｫ縺｡縺ｯ"
            << "邵ｺ邵ｺ縺薙ｓ縺ｫ縺｡縺ｯ"
            << "" << true;
        // U+FFFD stands where the original bytes were already lost, so nothing can be turned back.
        // One of them is enough for the flag, unlike the kanji in the next row.
        QTest::newRow("mojibake: replacement character") << "mojibake"
                                                         << "a\uFFFDb"
                                                         << "a\uFFFDb"
                                                         << "" << true;
        // A single 縺 is not taken as mojibake: the value is neither changed nor flagged.
        QTest::newRow("mojibake: one such kanji is no sign") << "mojibake"
                                                             << "縺薙"
                                                             << "縺薙"
                                                             << "" << false;
        // ﾂ and U+F8F0 are the bytes C2 A0, so mojibake restores a no-break space, which invisible
        // makes a plain one. 繧吶 gives E3 82 99, the combining mark U+3099, which marks joins to
        // the カ before it. This works only because mojibake runs first.
        QTest::newRow("mojibake: the other rules work on what it restored")
            << "mojibake,invisible,marks"
            << "縺薙ｓﾂ\uF8F0縺ｫ縺｡縺ｯ繧ｫ繧吶Λ繧ｹ"
            << "こん にちはガラス"
            << "mojibake,invisible,marks" << false;
        // The flag tells what the mojibake rule met, not how the final text looks: the later rules
        // still widen ｫ and ｡ and narrow ｓ, and unrestored stays true.
        QTest::newRow("mojibake left: kana and alnum change it after") << "mojibake,kana,alnum"
                                                                       << "縺薙ｓ縺ｫ縺｡縺"
                                                                       << "縺薙s縺ォ縺。縺"
                                                                       << "kana,alnum" << true;

        // invisible: X005's characters.
        QTest::newRow("invisible: no-break space inside") << "invisible"
                                                          << "a\u00A0b"
                                                          << "a b"
                                                          << "invisible" << false;
        // All of these vanish, while U+00A0 becomes a space. The literal is cut after \x01 and
        // \x7F because a hex escape takes in every hex digit that follows, here the letters e and
        // f.
        QTest::newRow("invisible: zero width, BOM, soft hyphen, override, controls")
            << "invisible"
            << "\uFEFFa\u200Bb\u00ADc\u202Ed\x01"
               "e\x7F"
               "f\u0085"
            << "abcdef"
            << "invisible" << false;
        // invisible runs before spaces, so the no-break space is already a plain space when the
        // end is trimmed, and both rules count as having changed the value.
        QTest::newRow("invisible and spaces: no-break space at the end")
            << "invisible,spaces"
            << "ab\u00A0"
            << "ab"
            << "invisible,spaces" << false;
        // The space that invisible makes here is not at an edge, so spaces finds nothing to do and
        // is not reported although it was asked for.
        QTest::newRow("invisible and spaces: no-break space inside") << "invisible,spaces"
                                                                     << "a\u00A0b"
                                                                     << "a b"
                                                                     << "invisible" << false;
        // These three are control characters too, but must survive the rule that removes U+0001
        // and U+007F.
        QTest::newRow("not invisible: tab, line feed, carriage return") << "invisible"
                                                                        << "a\tb\nc\rd"
                                                                        << "a\tb\nc\rd"
                                                                        << "" << false;
        // U+2029 lies just before the directional controls U+202A to U+202E, so a range begun one
        // too early would show here.
        QTest::newRow("not invisible: ideographic space, word joiner's neighbours")
            << "invisible"
            << "a\u3000b\u2065\u2029\u180E"
            << "a\u3000b\u2065\u2029\u180E"
            << "" << false;
        // On its own, spaces trims only U+0020 and U+3000; U+00A0 needs invisible first.
        QTest::newRow("spaces leave the no-break space") << "spaces"
                                                         << "ab\u00A0"
                                                         << "ab\u00A0"
                                                         << "" << false;

        // kana: half-width katakana and punctuation, sound marks joined.
        QTest::newRow("kana ｶﾞ") << "kana"
                                 << "ｶﾞ"
                                 << "ガ"
                                 << "kana" << false;
        QTest::newRow("kana ﾊﾟ") << "kana"
                                 << "ﾊﾟ"
                                 << "パ"
                                 << "kana" << false;
        // Adding one to the letter, which makes ガ (U+30AC) from カ (U+30AB), does not work here: ウ
        // is U+30A6 and ヴ is U+30F4. The ワ of the next row, U+30EF, goes to U+30F7.
        QTest::newRow("kana ｳﾞ") << "kana"
                                 << "ｳﾞ"
                                 << "ヴ"
                                 << "kana" << false;
        QTest::newRow("kana ﾜﾞ") << "kana"
                                 << "ﾜﾞ"
                                 << "ヷ"
                                 << "kana" << false;
        // The mark that cannot join becomes the spacing ゛ (U+309B), not the combining U+3099, so
        // nothing is left over for the marks rule.
        QTest::newRow("kana ｱﾞ: no precomposed letter") << "kana"
                                                        << "ｱﾞ"
                                                        << "ア゛"
                                                        << "kana" << false;
        QTest::newRow("kana: lone ﾞ and ﾟ") << "kana"
                                            << "ﾞ ﾟ"
                                            << "゛ ゜"
                                            << "kana" << false;
        // ポ already carries its mark and takes no second one, so the rest becomes a spacing mark.
        QTest::newRow("kana ﾎﾟﾟ: the second mark stays apart") << "kana"
                                                               << "ﾎﾟﾟ"
                                                               << "ポ゜"
                                                               << "kana" << false;
        // What counts is the letter before the mark in the output, whether it was widened just now
        // or was full-width from the start.
        QTest::newRow("kana: ﾞ after a full-width letter joins") << "kana"
                                                                 << "カﾞ"
                                                                 << "ガ"
                                                                 << "kana" << false;
        QTest::newRow("kana ｰ ｡ ｢｣ ､ ･") << "kana"
                                         << "ｰ｡｢｣､･"
                                         << "ー。「」、・"
                                         << "kana" << false;
        QTest::newRow("kana: ASCII around") << "kana"
                                            << "ﾃｽﾄ-123"
                                            << "テスト-123"
                                            << "kana" << false;
        // kana widens the letter but leaves the combining mark to the marks rule; "kana then
        // marks" below shows the two together.
        QTest::newRow("kana leaves a combining mark") << "kana"
                                                      << "ｶ\u3099"
                                                      << "カ\u3099"
                                                      << "kana" << false;
        QTest::newRow("not kana: full-width katakana and spacing marks") << "kana"
                                                                         << "アイウガ゛゜"
                                                                         << "アイウガ゛゜"
                                                                         << "" << false;

        // marks: detached combining sound marks.
        QTest::newRow("marks カ+U+3099") << "marks"
                                         << "カ\u3099"
                                         << "ガ"
                                         << "marks" << false;
        QTest::newRow("marks は+U+309A") << "marks"
                                         << "は\u309A"
                                         << "ぱ"
                                         << "marks" << false;
        // A mark that cannot join is still replaced, by its spacing form, so no combining mark
        // remains after this rule.
        QTest::newRow("marks ア+U+3099: no precomposed letter") << "marks"
                                                                << "ア\u3099"
                                                                << "ア゛"
                                                                << "marks" << false;
        QTest::newRow("marks: a lone mark first") << "marks"
                                                  << "\u3099a"
                                                  << "゛a"
                                                  << "marks" << false;
        QTest::newRow("marks: two marks") << "marks"
                                          << "カ\u3099\u3099"
                                          << "ガ゛"
                                          << "marks" << false;
        // Half-width letters are no base for this rule, so the mark turns into a spacing one.
        QTest::newRow("marks after a half-width letter") << "marks"
                                                         << "ｶ\u3099"
                                                         << "ｶ゛"
                                                         << "marks" << false;
        // The order matters: kana first gives カ and U+3099, which marks joins to ガ. The other way
        // round, marks would give ｶ゛ and kana カ゛.
        QTest::newRow("kana then marks") << "kana,marks"
                                         << "ｶ\u3099"
                                         << "ガ"
                                         << "kana,marks" << false;
        // The zero-width space stands between letter and mark. Unless invisible removes it first,
        // marks finds no letter before the mark and writes ゛.
        QTest::newRow("invisible then marks") << "invisible,marks"
                                              << "カ\u200B\u3099"
                                              << "ガ"
                                              << "invisible,marks" << false;
        QTest::newRow("not marks: spacing and half-width marks, precomposed") << "marks"
                                                                              << "カ゛ｶﾞガ"
                                                                              << "カ゛ｶﾞガ"
                                                                              << "" << false;

        // alnum: full-width digits and Latin letters only.
        QTest::newRow("alnum ０９ＡＺａｚ next to －＋．") << "alnum"
                                                           << "０９ＡＺａｚ－＋．"
                                                           << "09AZaz－＋．"
                                                           << "alnum" << false;
        // ／ and ： lie directly before ０ and after ９, ＠ and ［ around Ａ to Ｚ, ｀ and ｛ around ａ to ｚ.
        // A range that is one too wide at either end fails here.
        QTest::newRow("not alnum: symbols around the letters, full-width space") << "alnum"
                                                                                 << "／：＠［｀｛　"
                                                                                 << "／：＠［｀｛　"
                                                                                 << "" << false;

        // cp932: the characters CP932 lacks.
        QTest::newRow("cp932: the six the encoder writes") << "cp932"
                                                           << "〜‖−¢£¬"
                                                           << "～∥－￠￡￢"
                                                           << "cp932" << false;
        // The encoder has no code for these four; every_code_point checks that too. The rule
        // brings its own replacements for them.
        QTest::newRow("cp932: the four refused") << "cp932"
                                                 << "—¥–•"
                                                 << "―￥－・"
                                                 << "cp932" << false;
        QTest::newRow("not cp932: CP932's own and unmapped characters") << "cp932"
                                                                        << "～―－・①\\~😀é"
                                                                        << "～―－・①\\~😀é"
                                                                        << "" << false;

        // spaces: leading and trailing runs.
        QTest::newRow("spaces both kinds") << "spaces"
                                           << " 　a b　 "
                                           << "a b"
                                           << "spaces" << false;
        // A value of nothing but spaces becomes empty and counts as changed.
        QTest::newRow("spaces: only spaces") << "spaces"
                                             << " 　 "
                                             << ""
                                             << "spaces" << false;
        // A tab ends the run of spaces, so only the last character goes.
        QTest::newRow("spaces: tab stays") << "spaces"
                                           << "\ta\t "
                                           << "\ta\t"
                                           << "spaces" << false;
        QTest::newRow("not spaces: inside") << "spaces"
                                            << "a　b c"
                                            << "a　b c"
                                            << "" << false;

        // Every rule at once.
        QTest::newRow("all") << "all"
                             << " ｶﾞｽ料金　１２３\u00A0〜 "
                             << "ガス料金　123 ～"
                             << "invisible,kana,alnum,cp932,spaces" << false;
        QTest::newRow("all on a plain value") << "all"
                                              << "A-123"
                                              << "A-123"
                                              << "" << false;
    }

    void rules() {
        QFETCH(QString, rules);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(QString, changed_by);
        QFETCH(bool, unrestored);
        // Held in a named string because an unchanged result points into its input, which must
        // live as long as the result is read.
        const std::string input = value.toStdString();
        RepairScratch scratch;
        const RepairResult result = repair_value(input, rules_of(rules), scratch);
        QCOMPARE(shown(result.text), expected);
        QCOMPARE(names_of(result.changed_by), changed_by);
        QCOMPARE(result.unrestored, unrestored);
    }

    // Any set of rules applied at once equals its rules applied one by one in catalogue order,
    // says which of them changed something, and changes nothing the second time, but for
    // mojibake that could not be restored, which later rules may still alter.
    void sets_of_rules() {
        RepairScratch scratch;
        // The step-by-step run has a scratch of its own, so it cannot disturb buffers that the
        // result of the combined run may still use.
        RepairScratch single;
        for (const std::string& value : sample_values()) {
            for (const RepairRules rules : every_rule_set()) {
                const RepairResult once = repair_value(value, rules, scratch);
                // Copied before the second pass below, which works with the same scratch and may
                // overwrite what once.text points to.
                const std::string text(once.text);
                // changed() must agree with the texts: true exactly when the output differs from
                // the input.
                QCOMPARE(once.changed(), text != value);

                std::string stepwise = value;
                RepairRules changed;
                for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
                    if (!rules.contains(info.rule))
                        continue;
                    const RepairResult step =
                        repair_value(stepwise, RepairRules{}.with(info.rule), single);
                    if (step.changed())
                        changed = changed.with(info.rule);
                    // An unchanged step.text points into stepwise itself, so a separate string is
                    // made before stepwise is overwritten.
                    stepwise = std::string(step.text);
                }
                QCOMPARE(shown(text), shown(stepwise));
                QCOMPARE(names_of(once.changed_by), names_of(changed));

                const RepairResult twice = repair_value(text, rules, scratch);
                // Later rules may alter mojibake that stayed, as kana turns 縺ｫ into 縺ォ, and a
                // second pass would then start from other bytes. With mojibake as the only rule
                // nothing comes after it, so the second pass must change nothing even when the
                // value was left.
                if (!once.unrestored || rules.bits() == RepairRules::bit(RepairRule::mojibake)) {
                    QVERIFY2(!twice.changed(), qPrintable(shown(value) + " / " + names_of(rules)));
                    QCOMPARE(shown(twice.text), shown(text));
                }
            }
        }
    }

    // Every code point alone through every rule: each rule touches exactly its characters.
    void every_code_point() {
        // The full-width forms of U+FF61-U+FF9F, in the order of JIS X 0201.
        const std::u32string wide_kana =
            U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
            U"ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
        // The table is read by position, cp - 0xFF61, so a missing letter would shift all after
        // it. For ｱ (U+FF71) the position is 16, which is ア.
        QCOMPARE(wide_kana.size(), std::size_t{0xFF9F - 0xFF61 + 1});
        // The characters without a CP932 code that stand for themselves: each to the character
        // that CP932 writes for it.
        const std::u32string stand_in_sources = U"—¥–•";
        // Matched to the sources by position: the first source goes to the first target, and so
        // on.
        const std::u32string stand_in_targets = U"―￥－・";

        RepairScratch scratch;
        // With fifteen bytes ahead, the first byte of the character is the sixteenth, and a longer
        // character reaches over that border. The five bytes behind it keep it away from the end.
        const std::string before(15, 'x');
        const std::string after(5, 'y');
        std::set<char32_t> invisible(INVISIBLE_CHARACTERS.begin(), INVISIBLE_CHARACTERS.end());
        std::size_t cp932_changes = 0;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            // Surrogates are not characters and have no valid UTF-8 form.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const std::string value = utf8_of(cp);
            // The character alone, and as the last of the first sixteen bytes of a longer value
            // (where a space is no edge). Stops the sweep at the first code point that a rule
            // treats wrongly.
            const auto check = [&](RepairRule rule, bool changes, const std::string& expected) {
                const RepairRules rules = RepairRules{}.with(rule);
                const RepairResult alone = repair_value(value, rules, scratch);
                // The expected text is compared only where a change is due, so callers pass an
                // empty one for characters the rule must leave. The check comes before the next
                // call, which reuses the scratch.
                bool right = alone.changed() == changes && (!changes || alone.text == expected);
                // Between the x's and y's a space is no longer at an edge, so the spaces rule must
                // leave it.
                const bool changes_inside = changes && rule != RepairRule::spaces;
                const std::string longer = before + value + after;
                const RepairResult inside = repair_value(longer, rules, scratch);
                right = right && inside.changed() == changes_inside &&
                        (!changes_inside || inside.text == before + expected + after);
                // A failed QVERIFY would show neither the code point nor the rule. The lambda
                // returns a bool because the return inside QVERIFY would leave only the lambda,
                // not the test.
                if (!right)
                    qWarning("U+%04X through %s", static_cast<unsigned>(cp),
                             repair_rule_info(rule).name.data());
                return right;
            };

            const bool half_width = cp >= 0xFF61 && cp <= 0xFF9F;
            const bool mark = cp == 0x3099 || cp == 0x309A;
            const bool alnum = (cp >= U'０' && cp <= U'９') || (cp >= U'Ａ' && cp <= U'Ｚ') ||
                               (cp >= U'ａ' && cp <= U'ｚ');
            QVERIFY(check(RepairRule::mojibake, false, {}));
            // Twice in a row, the kanji of X007's sign are the sign; no such pair restores.
            const bool sign = cp == 0xFFFD || cp == U'縺' || cp == U'繧' || cp == U'繝';
            // 縺, 繧 and 繝 are E3 81, E3 82 and E3 83, the first two bytes of kana in UTF-8.
            // Doubled, as in E3 81 E3 81, they lack the third byte, so the value is flagged but
            // cannot be restored.
            for (const std::string& twice : {value + value, before + value + value + after}) {
                const RepairResult result =
                    repair_value(twice, RepairRules{}.with(RepairRule::mojibake), scratch);
                QVERIFY(!result.changed());
                QCOMPARE(result.unrestored, sign);
            }
            // Among the invisible characters only U+00A0 leaves something behind, a plain space.
            QVERIFY(check(RepairRule::invisible, invisible.contains(cp), cp == 0xA0 ? " " : ""));
            // The table is read only for half-width characters; for others, cp - 0xFF61 would lie
            // outside it.
            QVERIFY(check(RepairRule::kana, half_width,
                          half_width ? utf8_of(wide_kana[cp - 0xFF61]) : std::string()));
            // The spacing marks lie two above the combining ones: U+3099 gives U+309B, U+309A
            // gives U+309C. Neither the empty start nor the x before the mark can join with it.
            QVERIFY(check(RepairRule::marks, mark, mark ? utf8_of(cp + 2) : std::string()));
            // The full-width forms lie 0xFEE0 above ASCII: Ａ is U+FF21, and 0xFF21 - 0xFEE0 is
            // 0x41, the letter A.
            QVERIFY(check(RepairRule::alnum, alnum, alnum ? utf8_of(cp - 0xFEE0) : std::string()));
            QVERIFY(check(RepairRule::spaces, cp == 0x20 || cp == 0x3000, ""));

            // cp932: a character the code page does not decode to, to the character it decodes
            // to at the code the encoder writes, or one of the four that stand for themselves.
            const int code = cp932_encode_char(cp);
            // Tells whether a character survives a trip through CP932. 〜 (U+301C) has a code, but
            // the code decodes to ～ (U+FF5E), so it does not, and ～ is what the rule must write. A
            // negative code means none and is never passed to the decoder.
            const bool decodes_to = code >= 0 && cp932_decode_code(static_cast<unsigned>(code)) ==
                                                     static_cast<std::int32_t>(cp);
            const std::size_t own = stand_in_sources.find(cp);
            if (code >= 0 && !decodes_to) {
                QVERIFY(check(RepairRule::cp932, true,
                              utf8_of(static_cast<char32_t>(
                                  cp932_decode_code(static_cast<unsigned>(code))))));
                ++cp932_changes;
            } else if (own != std::u32string::npos) {
                QVERIFY(code < 0);
                QVERIFY(check(RepairRule::cp932, true, utf8_of(stand_in_targets[own])));
                ++cp932_changes;
            } else {
                QVERIFY(check(RepairRule::cp932, false, {}));
            }
        }
        QCOMPARE(cp932_changes, std::size_t{10});
        for (const char32_t target : stand_in_targets)
            QCOMPARE(cp932_decode_code(static_cast<unsigned>(cp932_encode_char(target))),
                     static_cast<std::int32_t>(target));
    }

    // Every letter followed by each sound mark: only the kana with a precomposed letter join,
    // and the half-width mark joins exactly where the combining one does.
    void every_letter_with_a_mark() {
        // Each base letter followed by what it makes with the voiced, then the semi-voiced mark.
        const std::u32string voiced =
            U"うゔかがきぎくぐけげこごさざしじすずせぜそぞただちぢつづてで"
            U"とどはばひびふぶへべほぼゝゞウヴカガキギクグケゲコゴサザシジ"
            U"スズセゼソゾタダチヂツヅテデトドハバヒビフブヘベホボワヷヰヸ"
            U"ヱヹヲヺヽヾ";
        const std::u32string semi_voiced = U"はぱひぴふぷへぺほぽハパヒピフプヘペホポ";
        // Looks only at even positions, the base letters. The composed letters at odd positions
        // must not match: が followed by another mark has no composed form and yields 0, as does
        // every letter outside the table.
        const auto composed = [](const std::u32string& pairs, char32_t base) -> char32_t {
            for (std::size_t i = 0; i < pairs.size(); i += 2) {
                if (pairs[i] == base)
                    return pairs[i + 1];
            }
            return 0;
        };

        RepairScratch scratch;
        RepairScratch other;
        const RepairRules marks = RepairRules{}.with(RepairRule::marks);
        const RepairRules kana = RepairRules{}.with(RepairRule::kana);
        for (char32_t base = 0x20; base <= 0xFFFF; ++base) {
            // Besides surrogates, the two combining marks are left out as bases, because the marks
            // rule would change them too and the expected text below assumes that the base stays.
            if ((base >= 0xD800 && base <= 0xDFFF) || base == 0x3099 || base == 0x309A)
                continue;
            for (const bool semi : {false, true}) {
                const char32_t letter = composed(semi ? semi_voiced : voiced, base);
                // Either the composed letter alone, or the base as it was followed by the spacing
                // mark.
                const std::string expected =
                    letter != 0 ? utf8_of(letter) : utf8_of(base) + utf8_of(semi ? U'゜' : U'゛');
                const std::string detached = utf8_of(base) + utf8_of(semi ? 0x309A : 0x3099);
                QCOMPARE(shown(repair_value(detached, marks, scratch).text), shown(expected));
                const std::string half = utf8_of(base) + utf8_of(semi ? U'ﾟ' : U'ﾞ');
                // Half-width bases are treated apart because the kana rule changes the base as
                // well, so expected, which keeps it, does not hold.
                if (base < 0xFF61 || base > 0xFF9F) {
                    QCOMPARE(shown(repair_value(half, kana, scratch).text), shown(expected));
                } else {
                    // A half-width letter is widened first, then joined as the wide one is.
                    const RepairResult wide = repair_value(utf8_of(base), kana, other);
                    // Takes a copy of the widened letter, so that the scratch named other is free
                    // for the next call.
                    const std::string wide_detached =
                        std::string(wide.text) + utf8_of(semi ? 0x309A : 0x3099);
                    QCOMPARE(shown(repair_value(half, kana, scratch).text),
                             shown(repair_value(wide_detached, marks, other).text));
                }
            }
        }
    }

    // A value no rule touches comes back as itself; after the first values nothing is
    // allocated, changed or not.
    void no_copy_no_allocation() {
        // Only the kana rule would touch "ｱ", so with that rule switched off it must come back
        // unchanged like the others.
        const std::vector<std::string> plain{"A-123", "山田　太郎", "2024/04/01", "ｱ"};
        RepairScratch scratch;
        const RepairRules all_but_kana = RepairRules::all().with(RepairRule::kana, false);
        for (const std::string& value : plain) {
            const RepairResult result = repair_value(value, all_but_kana, scratch);
            QVERIFY(!result.changed());
            // Compares addresses: the result must be a view of the input, not an equal copy.
            // Without the casts QCOMPARE would take the char pointers as texts and compare their
            // contents.
            QCOMPARE(static_cast<const void*>(result.text.data()),
                     static_cast<const void*>(value.data()));
            QCOMPARE(result.text.size(), value.size());
        }
        // A first pass lets the scratch grow as far as these values need and builds the static
        // list if it does not exist yet, so that neither counts as an allocation below.
        for (const std::string& value : sample_values())
            (void)repair_value(value, RepairRules::all(), scratch);
        const std::size_t before = allocations.load();
        // Nothing but the repair calls stands between the two readings; a QCOMPARE or a QString in
        // here could allocate and spoil the count.
        for (int round = 0; round < 3; ++round) {
            for (const std::string& value : sample_values())
                (void)repair_value(value, RepairRules::all(), scratch);
            for (const std::string& value : plain)
                (void)repair_value(value, all_but_kana, scratch);
        }
        QCOMPARE(allocations.load(), before);
    }

    // A list is either accepted, with the set it stands for, or refused, with the part that is no
    // rule name.
    void parse_names_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("rules"); // empty with `unknown` set: refused
        QTest::addColumn<QString>("unknown");
        QTest::newRow("one") << "kana"
                             << "kana"
                             << "";
        QTest::newRow("several, any order, repeated") << "spaces,kana,spaces"
                                                      << "kana,spaces"
                                                      << "";
        QTest::newRow("all") << "all"
                             << "mojibake,invisible,kana,marks,alnum,cp932,spaces"
                             << "";
        QTest::newRow("all among names") << "kana,all"
                                         << "mojibake,invisible,kana,marks,alnum,cp932,spaces"
                                         << "";
        QTest::newRow("unknown") << "kana,width"
                                 << ""
                                 << "width";
        QTest::newRow("wrong case") << "Kana"
                                    << ""
                                    << "Kana";
        // Names are not trimmed, so the refused part is reported with its space.
        QTest::newRow("space after the comma") << "kana, marks"
                                               << ""
                                               << " marks";
        // An empty list is refused like an unknown name, not read as "no rules"; the reported name
        // is then empty.
        QTest::newRow("empty list") << ""
                                    << ""
                                    << "";
        // The comma is followed by one more name, an empty one, so the whole list is refused
        // although kana is valid.
        QTest::newRow("trailing comma") << "kana,"
                                        << ""
                                        << "";
    }

    void parse_names() {
        QFETCH(QString, list);
        QFETCH(QString, rules);
        QFETCH(QString, unknown);
        // Lives to the end of the test, because after a failure the view in bad may point into it.
        const std::string text = list.toStdString();
        // A start value that no row expects as a refused name shows two things: a successful parse
        // leaves bad alone, and a failed one really wrote the empty name instead of leaving a
        // default.
        std::string_view bad = "untouched";
        const auto parsed = parse_repair_rules(text, &bad);
        QCOMPARE(parsed.has_value(), !rules.isEmpty());
        if (parsed) {
            QCOMPARE(names_of(*parsed), rules);
            QCOMPARE(shown(bad), QString("untouched"));
        } else {
            QCOMPARE(shown(bad), unknown);
        }
    }

    void labels() {
        QCOMPARE(shown(repair_rule_labels({})), QString());
        // The labels follow the catalogue, not the order in which the rules were named.
        QCOMPARE(shown(repair_rule_labels(rules_of("spaces,kana"))),
                 QString("半角カナを全角にする、前後の空白を取り除く"));
        QCOMPARE(shown(repair_rule_labels(RepairRules::all())),
                 QString("文字化けを戻す、見えない文字を取り除く、半角カナを全角にする、"
                         "分かれた濁点・半濁点を結合する、全角英数字を半角にする、"
                         "CP932にない記号を置き換える、前後の空白を取り除く"));
    }

    // Counts kept in two pieces and merged equal the counts of the whole.
    void counts_merge() {
        RepairScratch scratch;
        RepairCounts whole;
        RepairCounts first;
        RepairCounts second;
        const auto& values = sample_values();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const RepairResult result = repair_value(values[i], RepairRules::all(), scratch);
            whole.add(result);
            (i < values.size() / 2 ? first : second).add(result);
        }
        // With 21 sample values the first ten are counted in one piece and the other eleven in the
        // second, so the pieces differ in size and content.
        first += second;
        QVERIFY(first == whole);
        // Kana changes " ｶﾞｽ料金　", "ﾊﾟﾝ ｱﾞ ﾞ ﾜﾞ", "ｶ\u3099" and the three values of mojibake
        // that stay; four are restored. Only "", "A-123", "山田　太郎" and "a\uFFFDb" stay.
        QCOMPARE(whole.changed(RepairRule::kana), std::uint64_t{6});
        // Restored are 縺薙ｓ縺ｫ縺｡縺ｯ with and without edge spaces, the one that holds U+F8F0, and
        // 繧ｫ繧吶Λ繧ｹ.
        QCOMPARE(whole.changed(RepairRule::mojibake), std::uint64_t{4});
        QCOMPARE(whole.unrestored(), std::uint64_t{4});
        QCOMPARE(whole.changed_values(), std::uint64_t{values.size() - 4});
    }

    void change_log_text() {
        std::string log;
        append_change_log_header(log);
        // The column goes in counted from 0 and is written counted from 1: 2 becomes 3. The row
        // number is written as given. The labels are joined with 、, which is no delimiter, so the
        // field needs no quotes.
        append_change_log_record(log, {12, 2, "氏名", rules_of("kana,spaces"), "ｶﾞｽ ", "ガス"});
        // A missing row or column is written as a dash. The comma in the column name puts that
        // field in quotes, and quotes inside a value are doubled.
        append_change_log_record(
            log, {std::nullopt, std::nullopt, "備考, 1", rules_of("cp932"), "\"A\"〜", "\"A\"～"});
        // U+2028 is a line boundary, and a value that holds one is quoted too.
        append_change_log_record(log, {3, 0, "x", rules_of("invisible"), "a\u2028b", "ab"});
        QCOMPARE(shown(log),
                 QString("\uFEFF行番号,列,項目名,規則,修正前,修正後\r\n"
                         "12,3,氏名,半角カナを全角にする、前後の空白を取り除く,ｶﾞｽ ,ガス\r\n"
                         "—,—,\"備考, 1\",CP932にない記号を置き換える,"
                         "\"\"\"A\"\"〜\",\"\"\"A\"\"～\"\r\n"
                         "3,1,x,見えない文字を取り除く,\"a\u2028b\",ab\r\n"));
    }
};

// Needs no display: the guiless main creates only a QCoreApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstRepair)
#include "tst_repair.moc"
