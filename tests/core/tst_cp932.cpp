/*
 * Checks the CP932 decoder and encoder against rules, counts and tables of single characters,
 * going over the whole code space where a rule can be stated. decode_scan() decodes each single
 * byte and each pair that starts with a lead byte, once, and keeps the result for three tests: one
 * counts the characters, one works out which code the encoder must choose, one checks what is
 * representable. block_of() and preference() state the choice among duplicate codes without asking
 * the library. Table-driven tests then pin duplicates, refusals and malformed input, and the last
 * two send mixed and long text through both directions.
 */
#include "text/cp932.h"
#include "text/utf8.h"

#include <QTest>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kelvra;

namespace {

// The blocks of the code page, told apart by lead byte.
enum class Block { jis_x_0208, nec_special, nec_selected_ibm, ibm, user_defined };

// The two ranges hold 31 and 29 values, so 60 bytes open a pair and the other 196 stand alone. The
// gap from 0xA0 to 0xDF belongs to single-byte characters, mostly half-width katakana.
bool is_lead_byte(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The order of the tests matters: 0xFA and above must be caught before the 0xF0 test, which would
// otherwise claim the IBM codes as user-defined. So 0xFA40 gives ibm and 0xF040 gives
// user_defined. A single byte has lead 0 and falls through to jis_x_0208.
Block block_of(unsigned code) {
    const unsigned lead = code >> 8;
    if (lead == 0x87)
        return Block::nec_special;
    if (lead == 0xED || lead == 0xEE)
        return Block::nec_selected_ibm;
    if (lead >= 0xFA)
        return Block::ibm;
    if (lead >= 0xF0)
        return Block::user_defined;
    return Block::jis_x_0208;
}

// Lower is preferred by the encoder among the codes of one character.
int preference(unsigned code) {
    switch (block_of(code)) {
    case Block::jis_x_0208:
    case Block::user_defined:
        return 0;
    case Block::nec_special:
        return 1;
    case Block::nec_selected_ibm:
        return 2;
    case Block::ibm:
        return 3;
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can still warn when a new Block is left out.
    return 4;
}

// Must not be called with a lead byte: anything not matched earlier is taken as 0xFD-0xFF, and a
// smaller value would wrap in the unsigned subtraction. Examples: 0xB1 gives 0xFF61 + 0x10 =
// U+FF71, and 0xFF gives 0xF8F1 + 2 = U+F8F3.
char32_t expected_single_byte(unsigned b) {
    if (b <= 0x80)
        return b;
    if (b == 0xA0)
        return 0xF8F0;
    if (b >= 0xA1 && b <= 0xDF)
        return 0xFF61 + (b - 0xA1);
    return 0xF8F1 + (b - 0xFD); // 0xFD-0xFF
}

std::string utf8_of(char32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return s;
}

// Writes the high byte first, and only for codes above 0xFF: 0x82A0 becomes the bytes 82 A0, while
// 0x5C stays one byte. Code 0 gives a string holding one zero byte, not an empty string.
std::string bytes_of(int code) {
    std::string s;
    if (code > 0xFF)
        s.push_back(static_cast<char>(code >> 8));
    s.push_back(static_cast<char>(code & 0xFF));
    return s;
}

// The one code point that `utf8` holds, or -1.
std::int64_t single_code_point(const std::string& utf8) {
    // Emptiness and validity are settled first, so that next_code_point() reads from well-formed
    // text that has at least one character.
    if (utf8.empty() || !is_valid_utf8(utf8))
        return -1;
    std::size_t pos = 0;
    const char32_t cp = next_code_point(utf8, pos);
    // next_code_point() moves pos past what it read. If bytes are left over, the text held more
    // than one character and counts as a failure.
    return pos == utf8.size() ? static_cast<std::int64_t>(cp) : -1;
}

// Every decodable code (single bytes and pairs) with its character, found by decoding
// every one- and two-byte sequence.
struct DecodeScan {
    std::map<unsigned, char32_t> code_to_char;
    // Codes are appended in the order of the scan, single bytes first and then pairs by lead and
    // trail, so each list is ascending and front() is the lowest code.
    std::map<char32_t, std::vector<unsigned>> char_to_codes;
};

const DecodeScan& decode_scan() {
    // A function-local static is filled on the first call and reused afterwards, so the tests that
    // need the scan pay for it once and see the same data.
    static const DecodeScan scan = [] {
        DecodeScan s;
        for (unsigned b = 0; b < 0x100; ++b) {
            std::string out;
            if (cp932_decode(std::string(1, static_cast<char>(b)), out)) {
                const auto cp = single_code_point(out);
                if (cp >= 0) {
                    s.code_to_char[b] = static_cast<char32_t>(cp);
                    s.char_to_codes[static_cast<char32_t>(cp)].push_back(b);
                }
            }
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!is_lead_byte(lead))
                continue;
            for (unsigned trail = 0; trail < 0x100; ++trail) {
                // The braces build a string of exactly two characters. A trail byte of 0 is
                // therefore kept, where a C string would end at it.
                const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
                std::string out;
                if (!cp932_decode(in, out))
                    continue;
                const auto cp = single_code_point(out);
                if (cp < 0)
                    continue; // counted as a failure by the test below
                const unsigned code = lead << 8 | trail;
                s.code_to_char[code] = static_cast<char32_t>(cp);
                s.char_to_codes[static_cast<char32_t>(cp)].push_back(code);
            }
        }
        return s;
    }();
    return scan;
}

// Characters the encoder accepts although no code decodes to them. They are the difference between
// the 9402 decodable and the 9408 representable characters.
const std::map<char32_t, int> extras = {
    {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C},
    {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00AC, 0x81CA},
};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot named without that ending, which then runs once for each
// row.
class TstCp932 : public QObject {
    Q_OBJECT

  private slots:
    void single_bytes_decode_by_rule() {
        for (unsigned b = 0; b < 0x100; ++b) {
            std::string out = "x";
            const bool ok = cp932_decode(std::string(1, static_cast<char>(b)), out);
            // A lead byte without its trail must fail in both interfaces: cp932_decode() returns
            // false and cp932_decode_code() gives -1.
            if (is_lead_byte(b)) {
                QVERIFY2(!ok, qPrintable(QString::number(b, 16))); // truncated pair
                QCOMPARE(cp932_decode_code(b), -1);
                continue;
            }
            QVERIFY2(ok, qPrintable(QString::number(b, 16)));
            QCOMPARE(out, "x" + utf8_of(expected_single_byte(b))); // appended, not replaced
            QCOMPARE(cp932_decode_code(b), static_cast<std::int32_t>(expected_single_byte(b)));
        }
    }

    void every_pair_decodes_or_fails_by_rule() {
        std::map<Block, int> codes_per_block;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!is_lead_byte(lead))
                continue;
            for (unsigned trail = 0; trail < 0x100; ++trail) {
                const unsigned code = lead << 8 | trail;
                const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
                std::string out;
                const bool ok = cp932_decode(in, out);
                // No code is defined under these five lead bytes, so each of their pairs must fail
                // even with a well-formed trail byte.
                const bool empty_lead =
                    lead == 0x85 || lead == 0x86 || lead == 0xEB || lead == 0xEC || lead == 0xEF;
                const bool trail_ok = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
                // A failed check leaves the test function at once, so the code in hex is passed
                // along to show which of the many pairs was at fault.
                const QByteArray where = QByteArray::number(code, 16);
                if (!trail_ok || empty_lead) {
                    QVERIFY2(!ok, where.constData());
                    QCOMPARE(cp932_decode_code(code), -1);
                    continue;
                }
                // A pair with a permitted lead and trail may still be a hole in the table. Here
                // only the agreement of the two decoding functions is checked; the totals per
                // block at the end catch a hole too many or too few.
                if (!ok) {
                    QCOMPARE(cp932_decode_code(code), -1);
                    continue;
                }
                const auto cp = single_code_point(out);
                // The lower bound also rejects the -1 that single_code_point() gives for anything
                // but one character. No pair may decode to ASCII or to a character above U+FFFF.
                QVERIFY2(cp >= 0x80 && cp <= 0xFFFF, where.constData());
                QCOMPARE(cp932_decode_code(code), static_cast<std::int32_t>(cp));
                ++codes_per_block[block_of(code)];
                if (block_of(code) == Block::user_defined) {
                    // Each lead byte has 188 trails, 0x40-0xFC without 0x7F, and the last term
                    // closes the gap that 0x7F leaves. 0xF040 gives index 0, so U+E000. 0xF9FC
                    // gives 9 * 188 + 188 - 1 = 1879, so U+E757.
                    const int index =
                        static_cast<int>((lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F));
                    QCOMPARE(cp, 0xE000 + index);
                }
            }
        }
        QCOMPARE(codes_per_block[Block::jis_x_0208], 6879);
        QCOMPARE(codes_per_block[Block::nec_special], 83);
        QCOMPARE(codes_per_block[Block::nec_selected_ibm], 374);
        QCOMPARE(codes_per_block[Block::ibm], 388);
        QCOMPARE(codes_per_block[Block::user_defined], 1880); // U+E000..U+E757
    }

    void decodable_character_count() {
        // The five blocks add up to 9604 pairs, and 196 single bytes make that 9800 codes. The
        // characters are 398 fewer because some have several codes.
        QCOMPARE(static_cast<int>(decode_scan().char_to_codes.size()), 9402);
        QCOMPARE(CP932_DECODABLE_COUNT, 9402);
    }

    // Every decoded character encodes back to one of its codes: the JIS X 0208 one, else
    // the NEC special character, else the NEC-selected one; never an IBM extension code.
    void every_decoded_character_reencodes_by_preference() {
        int several_codes = 0;
        for (const auto& [cp, codes] : decode_scan().char_to_codes) {
            // The strict comparison below keeps the earlier, lower code when two rank the same.
            // For U+2235 the codes 0x81E6, 0x879A and 0xFA5B rank 0, 1 and 3, so 0x81E6 is
            // expected.
            unsigned expected = codes.front();
            for (const unsigned code : codes)
                if (preference(code) < preference(expected))
                    expected = code;
            several_codes += codes.size() > 1;
            const QByteArray where = QByteArray::number(static_cast<uint>(cp), 16);
            // If an IBM code were the best choice, its character would have no code in another
            // block. The check thus also shows that each IBM extension character is a duplicate.
            QVERIFY2(block_of(expected) != Block::ibm || expected < 0x100, where.constData());
            QCOMPARE(cp932_encode_char(cp), static_cast<int>(expected));
            std::string out;
            QVERIFY2(cp932_encode(utf8_of(cp), out), where.constData());
            QCOMPARE(out, bytes_of(static_cast<int>(expected)));
        }
        // These 396 characters account for the 398 surplus codes: 394 have one spare code, and
        // U+2235 and U+FFE2 have two each, as the table of the next test shows.
        QCOMPARE(several_codes, 396);
    }

    void duplicates_resolved_data() {
        // The values streamed into a row must have exactly the type of their column, which is why
        // the code points carry a u suffix and the codes do not.
        QTest::addColumn<uint>("cp");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("other_codes");
        // JIS X 0208 over NEC special (and IBM).
        QTest::newRow("union") << 0x222Au << 0x81BE << QList<int>{0x879C};
        QTest::newRow("intersection") << 0x2229u << 0x81BF << QList<int>{0x879B};
        QTest::newRow("angle") << 0x2220u << 0x81DA << QList<int>{0x8797};
        QTest::newRow("up tack") << 0x22A5u << 0x81DB << QList<int>{0x8796};
        QTest::newRow("identical to") << 0x2261u << 0x81DF << QList<int>{0x8791};
        QTest::newRow("approximately equal") << 0x2252u << 0x81E0 << QList<int>{0x8790};
        QTest::newRow("square root") << 0x221Au << 0x81E3 << QList<int>{0x8795};
        QTest::newRow("because") << 0x2235u << 0x81E6 << QList<int>{0x879A, 0xFA5B};
        QTest::newRow("integral") << 0x222Bu << 0x81E7 << QList<int>{0x8792};
        // An empty list marks a character whose only code is the NEC special one, although its
        // neighbours in that row also exist in JIS X 0208.
        QTest::newRow("contour integral") << 0x222Eu << 0x8793 << QList<int>{};
        QTest::newRow("right angle") << 0x221Fu << 0x8798 << QList<int>{};
        QTest::newRow("right triangle") << 0x22BFu << 0x8799 << QList<int>{};
        // JIS X 0208 over NEC-selected and IBM.
        QTest::newRow("fullwidth not sign") << 0xFFE2u << 0x81CA << QList<int>{0xEEF9, 0xFA54};
        // NEC special over IBM.
        QTest::newRow("roman numeral one") << 0x2160u << 0x8754 << QList<int>{0xFA4A};
        QTest::newRow("roman numeral ten") << 0x2169u << 0x875D << QList<int>{0xFA53};
        QTest::newRow("numero sign") << 0x2116u << 0x8782 << QList<int>{0xFA59};
        QTest::newRow("telephone sign") << 0x2121u << 0x8784 << QList<int>{0xFA5A};
        QTest::newRow("parenthesized kabu") << 0x3231u << 0x878A << QList<int>{0xFA58};
        // NEC-selected over IBM.
        QTest::newRow("small roman one") << 0x2170u << 0xEEEF << QList<int>{0xFA40};
        QTest::newRow("fullwidth broken bar") << 0xFFE4u << 0xEEFA << QList<int>{0xFA55};
        QTest::newRow("fullwidth apostrophe") << 0xFF07u << 0xEEFB << QList<int>{0xFA56};
        QTest::newRow("fullwidth quotation mark") << 0xFF02u << 0xEEFC << QList<int>{0xFA57};
        QTest::newRow("first IBM kanji") << 0x7E8Au << 0xED40 << QList<int>{0xFA5C};
        QTest::newRow("last IBM kanji") << 0x9ED1u << 0xEEEC << QList<int>{0xFC4B};
    }
    void duplicates_resolved() {
        QFETCH(uint, cp);
        QFETCH(int, code);
        QFETCH(QList<int>, other_codes);
        QCOMPARE(cp932_encode_char(cp), code);
        QCOMPARE(cp932_decode_code(static_cast<unsigned>(code)), static_cast<std::int32_t>(cp));
        // The spare codes are still read, just not written: 0xFA5B decodes to U+2235, which
        // encodes as 0x81E6. Text that uses them changes its bytes in a round trip but not its
        // characters.
        for (const int other : other_codes)
            QCOMPARE(cp932_decode_code(static_cast<unsigned>(other)),
                     static_cast<std::int32_t>(cp));
    }

    // Representable: the decoded characters and the six extras, nothing else; surrogates
    // and everything above U+FFFF included in the scan.
    void representable_code_points() {
        const auto& chars = decode_scan().char_to_codes;
        int count = 0;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            const bool expected = chars.count(cp) != 0 || extras.count(cp) != 0;
            if (cp932_representable(cp) != expected)
                QFAIL(qPrintable(QString("U+%1").arg(static_cast<uint>(cp), 4, 16, QChar('0'))));
            count += expected;
        }
        QCOMPARE(count, 9408);
        QCOMPARE(CP932_REPRESENTABLE_COUNT, 9408);
        // Values past the last code point must get a plain false as well, up to the largest that a
        // char32_t holds.
        QVERIFY(!cp932_representable(0x110000));
        QVERIFY(!cp932_representable(0xFFFFFFFF));
    }

    void extras_written_as_counterparts_data() {
        QTest::addColumn<uint>("cp");
        QTest::addColumn<int>("code");
        // These characters do not survive a round trip: U+301C is written as 0x8160, which reads
        // back as U+FF5E. The third column holds the character that comes back.
        QTest::addColumn<uint>("decodes_to");
        QTest::newRow("wave dash") << 0x301Cu << 0x8160 << 0xFF5Eu;
        QTest::newRow("double vertical line") << 0x2016u << 0x8161 << 0x2225u;
        QTest::newRow("minus sign") << 0x2212u << 0x817C << 0xFF0Du;
        QTest::newRow("cent sign") << 0x00A2u << 0x8191 << 0xFFE0u;
        QTest::newRow("pound sign") << 0x00A3u << 0x8192 << 0xFFE1u;
        QTest::newRow("not sign") << 0x00ACu << 0x81CA << 0xFFE2u;
    }
    void extras_written_as_counterparts() {
        QFETCH(uint, cp);
        QFETCH(int, code);
        QFETCH(uint, decodes_to);
        QCOMPARE(cp932_encode_char(cp), code);
        std::string out;
        QVERIFY(cp932_encode(utf8_of(cp), out));
        QCOMPARE(out, bytes_of(code));
        QCOMPARE(cp932_decode_code(static_cast<unsigned>(code)),
                 static_cast<std::int32_t>(decodes_to));
        QCOMPARE(cp932_encode_char(decodes_to), code); // the counterpart keeps its code
    }

    void refused_characters_data() {
        QTest::addColumn<uint>("cp");
        QTest::newRow("yen sign") << 0x00A5u;
        QTest::newRow("overline") << 0x203Eu;
        QTest::newRow("em dash") << 0x2014u;
        QTest::newRow("no-break space") << 0x00A0u;
        QTest::newRow("broken bar") << 0x00A6u;
        QTest::newRow("replacement character") << 0xFFFDu;
        QTest::newRow("byte order mark") << 0xFEFFu;
        QTest::newRow("zero width space") << 0x200Bu;
        QTest::newRow("e acute") << 0x00E9u;
        QTest::newRow("combining voiced mark") << 0x3099u;
        QTest::newRow("combining semi-voiced mark") << 0x309Au;
        QTest::newRow("emoji") << 0x1F600u;
        QTest::newRow("first supplementary") << 0x10000u;
        QTest::newRow("kanji outside the code page") << 0x20B9Fu;
        QTest::newRow("last user-defined plus one") << 0xE758u;
        QTest::newRow("private use after F8F3") << 0xF8F4u;
        QTest::newRow("surrogate") << 0xD800u;
    }
    // A refusal is checked in three ways: cp932_representable(), the -1 of cp932_encode_char(),
    // and a failing cp932_encode() in the middle of a text. The encoder keeps its partial output,
    // unlike the decoder, which leaves its output string untouched on failure.
    void refused_characters() {
        QFETCH(uint, cp);
        QVERIFY(!cp932_representable(cp));
        QCOMPARE(cp932_encode_char(cp), -1);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return; // no UTF-8 form
        std::string out = "keep";
        QVERIFY(!cp932_encode("ab" + utf8_of(cp) + "cd", out));
        QCOMPARE(out, std::string("keepab")); // what came before the refusal stays
    }

    // Rows here must survive encoding and decoding unchanged, so the six extras cannot be listed:
    // they come back as their counterparts.
    void accepted_characters_data() {
        QTest::addColumn<uint>("cp");
        QTest::addColumn<int>("code");
        QTest::newRow("spacing voiced mark") << 0x309Bu << 0x814A;
        QTest::newRow("spacing semi-voiced mark") << 0x309Cu << 0x814B;
        QTest::newRow("circled one") << 0x2460u << 0x8740;
        QTest::newRow("fullwidth tilde") << 0xFF5Eu << 0x8160;
        QTest::newRow("horizontal bar") << 0x2015u << 0x815C;
        QTest::newRow("fullwidth hyphen-minus") << 0xFF0Du << 0x817C;
        QTest::newRow("reverse solidus") << 0x5Cu << 0x5C;
        QTest::newRow("tilde") << 0x7Eu << 0x7E;
        QTest::newRow("nul") << 0x0u << 0x00;
        QTest::newRow("delete") << 0x7Fu << 0x7F;
        QTest::newRow("U+0080") << 0x80u << 0x80;
        QTest::newRow("private use F8F0") << 0xF8F0u << 0xA0;
        QTest::newRow("private use F8F3") << 0xF8F3u << 0xFF;
        QTest::newRow("first half-width katakana") << 0xFF61u << 0xA1;
        QTest::newRow("last half-width katakana") << 0xFF9Fu << 0xDF;
        QTest::newRow("hiragana a") << 0x3042u << 0x82A0;
        QTest::newRow("first kanji") << 0x4E9Cu << 0x889F;
        QTest::newRow("last JIS kanji") << 0x7199u << 0xEAA4;
        QTest::newRow("fullwidth reverse solidus") << 0xFF3Cu << 0x815F;
        QTest::newRow("square metre") << 0x33A1u << 0x8775;
        QTest::newRow("first user-defined") << 0xE000u << 0xF040;
        QTest::newRow("last user-defined") << 0xE757u << 0xF9FC;
    }
    void accepted_characters() {
        QFETCH(uint, cp);
        QFETCH(int, code);
        QCOMPARE(cp932_encode_char(cp), code);
        std::string out;
        QVERIFY(cp932_encode(utf8_of(cp), out));
        QCOMPARE(out, bytes_of(code));
        std::string back;
        QVERIFY(cp932_decode(out, back));
        QCOMPARE(back, utf8_of(cp));
    }

    void strict_decode_failures_data() {
        // QByteArray built from a plain literal stops at the first zero byte, so a row that needs
        // one has to pass the length as well.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lead byte at end") << QByteArray("abc\x82");
        QTest::newRow("lead byte alone") << QByteArray("\xE0");
        QTest::newRow("trail below 0x40") << QByteArray("\x82\x39");
        QTest::newRow("trail 0x7F") << QByteArray("\x88\x7F");
        QTest::newRow("trail above 0xFC") << QByteArray("\x88\xFD");
        QTest::newRow("newline as trail") << QByteArray("\x82\nx");
        QTest::newRow("lead 0x85") << QByteArray("\x85\x40");
        QTest::newRow("lead 0x86") << QByteArray("\x86\x9F");
        QTest::newRow("lead 0xEB") << QByteArray("\xEB\x40");
        QTest::newRow("lead 0xEF") << QByteArray("\xEF\x40");
        QTest::newRow("hole in row 2") << QByteArray("\x81\xAD");
        QTest::newRow("hole after row 8") << QByteArray("\x84\xBF");
        QTest::newRow("hole in NEC row") << QByteArray("\x87\x76");
        QTest::newRow("after last JIS kanji") << QByteArray("\xEA\xA5");
        QTest::newRow("hole in NEC-selected") << QByteArray("\xEE\xED");
        QTest::newRow("after last IBM kanji") << QByteArray("\xFC\x4C");
        QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF");
        // Two good pairs come before the fault. Nothing of them may reach the output, so a decoder
        // that appends as it goes would fail this row.
        QTest::newRow("valid then invalid") << QByteArray("\x82\xA0\x82\xA2\x85\x40");
    }
    void strict_decode_failures() {
        QFETCH(QByteArray, bytes);
        std::string out = "before";
        QVERIFY(!cp932_decode(bytes.toStdString(), out));
        QCOMPARE(out, std::string("before"));
    }

    // Each row starts with a good character, so the expected output "a" shows that the encoder got
    // as far as the fault and wrote nothing for it.
    void invalid_utf8_refused_by_encoder_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("lone continuation") << QByteArray("a\x80");
        // Decoded without a length check, C1 81 would give (1 << 6) + 1 = 0x41, the letter A. The
        // next two rows spell U+0041 and U+0080 in three bytes, characters the encoder accepts in
        // their proper form.
        QTest::newRow("overlong two bytes") << QByteArray("a\xC1\x81");
        QTest::newRow("overlong three bytes") << QByteArray("a\xE0\x81\x81");
        QTest::newRow("overlong U+0080") << QByteArray("a\xE0\x82\x80");
        // These bytes are well-formed UTF-8 for U+1F600. They are refused because the code page
        // has no code for that character.
        QTest::newRow("four-byte sequence") << QByteArray("a\xF0\x9F\x98\x80");
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80");
        QTest::newRow("truncated") << QByteArray("a\xE3\x81");
        // The letter A is written as \x41 because a hex escape takes in all hex digits that
        // follow: \xE3A would be read as one number.
        QTest::newRow("bad continuation") << QByteArray("a\xE3\x41\x82");
    }
    void invalid_utf8_refused_by_encoder() {
        QFETCH(QByteArray, utf8);
        std::string out;
        QVERIFY(!cp932_encode(utf8.toStdString(), out));
        QCOMPARE(out, std::string("a"));
    }

    void mixed_text_round_trip() {
        // Kanji, kana, ASCII (reverse solidus, tilde), half-width katakana, NEC specials,
        // an IBM kanji (read from 0xFA5C, written as 0xED40), user-defined, line ends.
        const std::string cp932 = "ID,\x96\xBC\x91\x4F,\xB6\xC5\r\n"
                                  "1,\x8E\x52\x93\x63\x20\x91\xBE\x98\x59,C:\\x~y\r\n"
                                  "2,\x87\x40\x87\x54\x87\x8A,\xFA\x5C\xF0\x40\x80\xA0\n";
        std::string utf8;
        QVERIFY(cp932_decode(cp932, utf8));
        QCOMPARE(QString::fromStdString(utf8),
                 QString::fromUtf8(u8"ID,名前,ｶﾅ\r\n1,山田 太郎,C:\\x~y\r\n2,①Ⅰ㈱,纊\uE000\u0080"
                                   u8"\uF8F0\n"));
        std::string back;
        QVERIFY(cp932_encode(utf8, back));
        std::string expected = cp932;
        // 0xFA5C is the only code in the text that is not the encoder's own choice, so swapping
        // that pair gives the whole expected output. The pair has to be present, since replace()
        // throws when find() reports no match.
        expected.replace(expected.find("\xFA\x5C"), 2, "\xED\x40");
        QCOMPARE(back, expected);
    }

    // Long inputs go through the decoder's output blocks; pairs and multi-byte output must
    // survive every boundary.
    void long_text_round_trip() {
        std::string cp932;
        for (int i = 0; i < 40000; ++i) {
            // Runs of 0 to 10 letters keep changing the distance between pairs, so block
            // boundaries fall at different places within them. Two of the trail bytes, 0x7B and
            // 0x5C, are also ASCII values and must not be taken for characters of their own.
            cp932 += std::string(static_cast<std::size_t>(i % 11), 'a');
            cp932 += "\x93\xFA\x96\x7B\xB1\x81\x5C"; // 日本ｱ＼
        }
        // One or two extra letters at the front move all later bytes, which puts other parts of
        // the pairs on the same boundaries.
        for (std::size_t shift = 0; shift < 3; ++shift) {
            const std::string in = std::string(shift, 'z') + cp932;
            std::string utf8;
            QVERIFY(cp932_decode(in, utf8));
            QVERIFY(is_valid_utf8(utf8));
            std::string back;
            QVERIFY(cp932_encode(utf8, back));
            QVERIFY(back == in);
        }
        // A pair across the first block boundary, then one cut off at the very end.
        std::string across(65535, 'a');
        std::string decoded;
        QVERIFY(cp932_decode(across + "\x82\xA0", decoded));
        QVERIFY(decoded == across + "\xE3\x81\x82");
        std::string truncated = cp932 + "\x93";
        std::string out;
        QVERIFY(!cp932_decode(truncated, out));
    }
};

// The guiless variant starts a QCoreApplication, so no display is needed. The .moc include after
// it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCp932)
#include "tst_cp932.moc"
