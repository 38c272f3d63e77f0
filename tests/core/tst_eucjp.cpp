/*
 * Checks the EUC-JP decoder first over its whole code space and then on chosen characters, faults
 * and long texts. Expected values for two-byte codes come from the CP932 decoder through
 * shift_jis(), apart from six listed differences, and fingerprints of reference tables guard
 * against both decoders being wrong in the same way. The failure table requires the functions that
 * validate, size, decode and describe a fault to agree on the same input. The last two tests cover
 * decoding in pieces and bytes that change between sizing and decoding, with the help of
 * decode_in_pieces.h.
 */
#include "decode_in_pieces.h"
#include "text/cp932.h"
#include "text/eucjp.h"
#include "text/utf8.h"

#include <QTest>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kelvra;

namespace {

// Fingerprints of the reference tables, printed by tools/gen_eucjp.py from Python's 'euc_jp'
// codec (JIS X 0208, JIS X 0212) and 'cp932' codec (row 13): FNV-1a over every defined code
// in ascending order with its code point, each as a little-endian 32-bit word.
constexpr std::uint64_t JIS_X_0208_FINGERPRINT = 0x4ca8d40b10cdb48e;
constexpr std::uint64_t ROW_13_FINGERPRINT = 0x230a0edd93234859;
constexpr std::uint64_t JIS_X_0212_FINGERPRINT = 0x9c41aa0d4b94e83a;

// The result depends on the order of the calls, so codes must be added in ascending order to match
// the reference values. add(0xA4A2, 0x3042) feeds the bytes A2 A4 00 00 42 30 00 00. The product
// wraps at 64 bits, which is well defined for unsigned types. The separate count tells a missing
// code from a wrong character.
struct Fingerprint {
    std::uint64_t value = 0xcbf29ce484222325;
    int count = 0;
    void add(std::uint32_t code, std::uint32_t cp) {
        for (const std::uint32_t word : {code, cp})
            for (int i = 0; i < 4; ++i)
                value = (value ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001b3;
        ++count;
    }
};

// Leading zero bytes are left out, but the lowest byte is written even when it is zero: 0x8FA2B7
// gives three bytes, 0xA4A2 two and 0 one. Bits above the lowest 24 are dropped.
std::string bytes_of(std::uint32_t code) {
    std::string s;
    for (int shift = 16; shift >= 0; shift -= 8)
        if (code >> shift != 0 || shift == 0)
            s.push_back(static_cast<char>(code >> shift & 0xFF));
    return s;
}

// The one code point that `bytes` decode to, or -1 when they fail or give another number.
std::int64_t decode_one(const std::string& bytes) {
    std::string out;
    if (!eucjp_decode(bytes, out) || !is_valid_utf8(out) || out.empty())
        return -1;
    std::size_t pos = 0;
    const char32_t cp = next_code_point(out, pos);
    return pos == out.size() ? static_cast<std::int64_t>(cp) : -1;
}

// CP932's code for the JIS row and cell of an EUC-JP pair.
unsigned shift_jis(unsigned euc) {
    // Needs both bytes in 0xA1-0xFE. Two rows share one lead byte, the odd row in the lower trails
    // and the even row from 0x9F up. 0xA4A2 is row 4, cell 2: lead 5 / 2 + 0x80 = 0x82, trail 2 +
    // 0x9E = 0xA0. From row 63 on, leads continue at 0xE0. In odd rows cell 64 would land on 0x7F,
    // so it and later cells move up by one.
    const unsigned row = (euc >> 8) - 0xA0;
    const unsigned cell = (euc & 0xFF) - 0xA0;
    const unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    const unsigned trail = row % 2 != 0 ? cell + 0x3F + (cell >= 64) : cell + 0x9E;
    return lead << 8 | trail;
}

QByteArray hex(std::uint32_t code) {
    return QByteArray::number(code, 16);
}

// Returns nullopt on failure, which keeps a failed decode apart from a text that decodes to
// nothing.
std::optional<std::string> decoded(std::string_view bytes) {
    std::string out;
    if (!eucjp_decode(bytes, out))
        return std::nullopt;
    return out;
}

// EUC-JP bytes with their UTF-8 text, one of each kind of character.
struct Sample {
    const char* euc;
    const char* utf8;
};
// The samples shrink, grow or keep their length when decoded: three bytes of JIS X 0212 become one
// for the tilde, two for U+00E1 and three for a kanji, while two bytes of katakana become three.
// Wrong size arithmetic for one kind therefore shows up.
const Sample SAMPLES[] = {
    {"abc,", "abc,"},           {"\xC5\xEC\xB5\xFE", "東京"},
    {"\x8E\xB6\x8E\xC5", "ｶﾅ"}, {"\xAD\xA1\xAD\xEA", "①㈱"},
    {"\xA1\xC1", "〜"},         {"\x8F\xB0\xA1", "丂"},
    {"\x8F\xAB\xA1", "á"},      {"\x8F\xA2\xB7", "~"},
    {"\r\n", "\r\n"},
};

} // namespace

class TstEucjp : public QObject {
    Q_OBJECT

  private slots:
    void single_bytes() {
        for (unsigned b = 0; b < 0x100; ++b) {
            const std::string in(1, static_cast<char>(b));
            std::string out = "x";
            const bool ok = eucjp_decode(in, out);
            QVERIFY2(ok == (b < 0x80), hex(b).constData());
            QCOMPARE(out, b < 0x80 ? "x" + in : "x"); // appended, or left as it was
            // Three views of the same byte have to agree: the decoder, the code lookup and the
            // offset of the first fault, which is npos for readable input.
            QCOMPARE(eucjp_decode_code(b), b < 0x80 ? static_cast<std::int32_t>(b) : -1);
            QCOMPARE(eucjp_invalid_offset(in), b < 0x80 ? std::string_view::npos : 0);
        }
    }

    // Every pair of bytes from a lead byte 0x80-0xFF: half-width katakana after 0x8E; rows 1-8
    // and 16-84 as CP932 has them at the same JIS code, except where the JIS mapping differs;
    // row 13 as CP932's NEC special characters; nothing else. The three parts also match the
    // reference tables code for code.
    void every_pair() {
        // At these codes CP932 has a different character. 0xA1DD corresponds to 0x817C, which
        // CP932 reads as U+FF0D, while EUC-JP must give the minus sign U+2212.
        const std::map<std::uint32_t, char32_t> jis_differences = {
            {0xA1C1, 0x301C}, {0xA1C2, 0x2016}, {0xA1DD, 0x2212},
            {0xA1F1, 0x00A2}, {0xA1F2, 0x00A3}, {0xA2CC, 0x00AC},
        };
        Fingerprint jis_x_0208;
        Fingerprint row_13;
        int katakana = 0;
        for (std::uint32_t lead = 0x80; lead <= 0xFF; ++lead) {
            for (std::uint32_t trail = 0; trail <= 0xFF; ++trail) {
                const std::uint32_t code = lead << 8 | trail;
                const std::int64_t got = decode_one(bytes_of(code));
                QCOMPARE(eucjp_decode_code(code), static_cast<std::int32_t>(got));
                // Wraps to a huge number for leads below 0xA0. The value is used only after the
                // lead has been checked to be at least 0xA1.
                const unsigned row = lead - 0xA0;
                std::int64_t expected = -1;
                if (lead == 0x8E && trail >= 0xA1 && trail <= 0xDF) {
                    expected = 0xFF61 + (trail - 0xA1);
                    ++katakana;
                } else if (lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE &&
                           (row <= 8 || row == 13 || (row >= 16 && row <= 84))) {
                    // The row limits in the condition above are needed because CP932 defines codes
                    // beyond them. 0xF9A1 in row 89 would become 0xED40, a kanji there, but EUC-JP
                    // has to refuse it.
                    const auto difference = jis_differences.find(code);
                    expected = difference != jis_differences.end()
                                   ? static_cast<std::int64_t>(difference->second)
                                   : cp932_decode_code(shift_jis(code));
                    // Undefined cells are left out, as in the reference tables. Row 13 goes into
                    // its own fingerprint, and the nested loops keep both in ascending order.
                    if (expected >= 0)
                        (row == 13 ? row_13 : jis_x_0208).add(code, expected);
                }
                if (got != expected)
                    QFAIL(hex(code) + ": " + hex(got) + " != " + hex(expected));
            }
        }
        QCOMPARE(katakana, 63);
        QCOMPARE(jis_x_0208.count, EUCJP_JIS_X_0208_COUNT);
        QCOMPARE(row_13.count, EUCJP_ROW_13_COUNT);
        QCOMPARE(jis_x_0208.value, JIS_X_0208_FINGERPRINT);
        QCOMPARE(row_13.value, ROW_13_FINGERPRINT);
    }

    void every_jis_x_0212_code() {
        Fingerprint jis_x_0212;
        for (std::uint32_t code = 0x8F0000; code <= 0x8FFFFF; ++code) {
            // All 65536 values after 0x8F are tried, including those with ASCII or control bytes
            // in second or third place. The range check below makes sure that no such sequence
            // decodes.
            const std::int64_t got = decode_one(bytes_of(code));
            QCOMPARE(eucjp_decode_code(code), static_cast<std::int32_t>(got));
            if (got < 0)
                continue;
            const unsigned first = code >> 8 & 0xFF;
            const unsigned second = code & 0xFF;
            QVERIFY2(first >= 0xA1 && first <= 0xFE && second >= 0xA1 && second <= 0xFE,
                     hex(code).constData());
            jis_x_0212.add(code, static_cast<std::uint32_t>(got));
        }
        QCOMPARE(jis_x_0212.count, EUCJP_JIS_X_0212_COUNT);
        QCOMPARE(jis_x_0212.value, JIS_X_0212_FINGERPRINT);
        // A three-byte code is valid only with 0x8F in front. 0x1000000 has zeros in its lower 24
        // bits, so a lookup that ignored the higher bits would mistake it for code 0.
        QCOMPARE(eucjp_decode_code(0x8EA1A1), -1);
        QCOMPARE(eucjp_decode_code(0x1000000), -1);
    }

    // Several rows are the last code of their range, and failures_data() holds the code right
    // after: 0xF4A6 and 0xF4A7, 0xADFC and 0xADFD, 0x8EDF and 0x8EE0, 0x8FEDE3 and 0x8FEDE4. Keep
    // these pairs together when editing either table.
    void characters_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("cp");
        // The JIS mapping where CP932 has another character for the same JIS code.
        QTest::newRow("wave dash") << 0xA1C1u << 0x301Cu;
        QTest::newRow("double vertical line") << 0xA1C2u << 0x2016u;
        QTest::newRow("minus sign") << 0xA1DDu << 0x2212u;
        QTest::newRow("cent sign") << 0xA1F1u << 0x00A2u;
        QTest::newRow("pound sign") << 0xA1F2u << 0x00A3u;
        QTest::newRow("not sign") << 0xA2CCu << 0x00ACu;
        // Where both have the same character.
        QTest::newRow("fullwidth reverse solidus") << 0xA1C0u << 0xFF3Cu;
        QTest::newRow("horizontal bar") << 0xA1BDu << 0x2015u;
        QTest::newRow("fullwidth yen sign") << 0xA1EFu << 0xFFE5u;
        QTest::newRow("hiragana a") << 0xA4A2u << 0x3042u;
        QTest::newRow("first kanji") << 0xB0A1u << 0x4E9Cu;
        QTest::newRow("last level 1 kanji") << 0xCFD3u << 0x8155u;
        QTest::newRow("last kanji") << 0xF4A6u << 0x7199u;
        // Row 13.
        QTest::newRow("circled one") << 0xADA1u << 0x2460u;
        QTest::newRow("roman numeral one") << 0xADB5u << 0x2160u;
        QTest::newRow("era heisei") << 0xADDFu << 0x337Bu;
        QTest::newRow("parenthesized kabu") << 0xADEAu << 0x3231u;
        QTest::newRow("union, last of row 13") << 0xADFCu << 0x222Au;
        // Half-width katakana.
        QTest::newRow("first half-width katakana") << 0x8EA1u << 0xFF61u;
        QTest::newRow("last half-width katakana") << 0x8EDFu << 0xFF9Fu;
        // JIS X 0212.
        QTest::newRow("0212 tilde") << 0x8FA2B7u << 0x007Eu;
        QTest::newRow("0212 inverted exclamation") << 0x8FA2C2u << 0x00A1u;
        QTest::newRow("0212 a acute") << 0x8FABA1u << 0x00E1u;
        QTest::newRow("0212 first kanji") << 0x8FB0A1u << 0x4E02u;
        QTest::newRow("0212 last kanji") << 0x8FEDE3u << 0x9FA5u;
    }
    void characters() {
        QFETCH(uint, code);
        QFETCH(uint, cp);
        QCOMPARE(decode_one(bytes_of(code)), static_cast<std::int64_t>(cp));
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The offset is where the faulty sequence starts, not where the wrong byte is. In
        // "x\xA4\n" the line end spoils the pair, but the offset is 1, the place of 0xA4.
        QTest::addColumn<int>("offset");
        QTest::newRow("0x80") << QByteArray("ab\x80") << 2;
        QTest::newRow("0xA0") << QByteArray("\xA0\xA1") << 0;
        QTest::newRow("0xFF") << QByteArray("\xA4\xA2\xFF\xA1") << 2;
        QTest::newRow("pair cut by the end") << QByteArray("abc\xA4") << 3;
        QTest::newRow("pair with ASCII second byte") << QByteArray("\xA4\x41") << 0;
        QTest::newRow("pair with line end") << QByteArray("x\xA4\n") << 1;
        QTest::newRow("pair with 0xFF") << QByteArray("\xA4\xFF") << 0;
        QTest::newRow("pair with 0xA0") << QByteArray("\xB0\xA0") << 0;
        QTest::newRow("row 9") << QByteArray("\xA9\xA1") << 0;
        QTest::newRow("row 13 after its last") << QByteArray("\xAD\xFD") << 0;
        QTest::newRow("row 85") << QByteArray("\xF5\xA1") << 0;
        QTest::newRow("row 89 (IBM extension in CP932)") << QByteArray("\xF9\xA1") << 0;
        QTest::newRow("after last kanji") << QByteArray("\xF4\xA7") << 0;
        QTest::newRow("katakana 0xE0") << QByteArray("\x8E\xE0") << 0;
        QTest::newRow("katakana 0xA0") << QByteArray("\x8E\xA0") << 0;
        QTest::newRow("katakana cut") << QByteArray("a\x8E") << 1;
        QTest::newRow("0212 undefined") << QByteArray("\x8F\xA1\xA1") << 0;
        QTest::newRow("0212 after its last") << QByteArray("\x8F\xED\xE4") << 0;
        QTest::newRow("0212 cut after two") << QByteArray("a\x8F\xB0") << 1;
        QTest::newRow("0212 cut after one") << QByteArray("a\x8F") << 1;
        QTest::newRow("0212 with ASCII") << QByteArray("\x8F\xB0\x41") << 0;
        // 0x8F takes the next two bytes with it, so 0x8FA4A2 is looked up as one code and is
        // undefined, although 0xA4A2 alone is a hiragana.
        QTest::newRow("0x8F then a pair") << QByteArray("\x8F\xA4\xA2\xA4\xA2") << 0;
        QTest::newRow("CP932 hiragana") << QByteArray("\x82\xA0") << 0;
        // 0xE3 could open a pair here too; it is the second byte, 0x81, that lies below 0xA1 and
        // makes the pair fail.
        QTest::newRow("UTF-8 hiragana") << QByteArray("\xE3\x81\x82") << 0;
        // The repeated part is 10 bytes long, 2 + 4 + 1 + 2 + 1, so 500 copies put the fault at
        // offset 5000.
        QTest::newRow("valid, then a fault far on")
            << QByteArray("a,\xC5\xEC\xB5\xFE,\x8E\xB6\n").repeated(500) + "\xA9\xA1" << 5000;
    }
    void failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        const std::string in = bytes.toStdString();
        QCOMPARE(eucjp_invalid_offset(in), static_cast<std::size_t>(offset));
        QVERIFY(!eucjp_readable(in));
        QVERIFY(!eucjp_decoded_size(in));
        std::string out = "before";
        QVERIFY(!eucjp_decode(in, out));
        QCOMPARE(out, std::string("before"));
        const std::string text = eucjp_failure_text(in, static_cast<std::size_t>(offset));
        // The message names the byte at the offset, which is the first of the faulty sequence: for
        // A4 41 it is 0xa4. The cast to uchar keeps bytes above 0x7F from being formatted as
        // negative numbers.
        QCOMPARE(QString::fromStdString(text),
                 QString("'euc_jp' codec can't decode byte 0x%1 in position %2: EUC-JP "
                         "として読み込めませんでした")
                     .arg(static_cast<uchar>(bytes[offset]), 2, 16, QChar('0'))
                     .arg(offset));
    }

    // Long text of every kind of character, decoded whole and in pieces of many sizes; the
    // pieces are cut where the reader cuts them.
    void long_text_in_pieces() {
        std::string euc;
        std::string utf8;
        for (int i = 0; i < 20000; ++i) {
            // 7 and 9, the number of samples, share no factor, so the index visits all samples in
            // a mixed order: 0, 7, 5, 3, 1, 8, 6, 4, 2. The runs of 0 to 18 letters shift them
            // against any fixed step.
            const Sample& sample = SAMPLES[static_cast<std::size_t>(i * 7 % std::size(SAMPLES))];
            const std::string run(static_cast<std::size_t>(i % 19), 'a');
            euc += run + sample.euc;
            utf8 += run + sample.utf8;
        }
        QCOMPARE(eucjp_decoded_size(euc), std::optional<std::size_t>(utf8.size()));
        QVERIFY(decoded(euc) == utf8);
        QVERIFY(eucjp_readable(euc));
        // Sizes run from a single byte, smaller than most sequences, to 1000000, which is more
        // than the whole text of about 244,000 bytes.
        for (const std::size_t piece : {1, 2, 3, 17, 4096, 100000, 1000000}) {
            const auto in_pieces = testing::decode_in_pieces(euc, piece, eucjp_decoded_size,
                                                             eucjp_decode_valid, eucjp_split_point);
            QVERIFY2(in_pieces == utf8, qPrintable(QString::number(piece)));
        }
        // A text without ASCII cannot be cut; a fault stays a fault in pieces.
        std::string kanji;
        for (int i = 0; i < 10; ++i)
            kanji += "\xC5\xEC";
        // Both bytes of the pair lie in 0xA1-0xFE, so a lead cannot be told from a trail by
        // looking at it. The split point therefore moves from the wanted 1 to the end of the text.
        QCOMPARE(eucjp_split_point(kanji, 1), kanji.size());
        const std::string broken = euc + "\xA4";
        QVERIFY(!testing::decode_in_pieces(broken, 4096, eucjp_decoded_size, eucjp_decode_valid,
                                           eucjp_split_point));
    }

    // A mapped file written to between sizing and decoding: every byte of a text replaced by
    // a byte of another kind, before ASCII runs of every length up to and beyond the 16-byte
    // stores. The decoder stays inside its room and either fails or gives what the new bytes decode
    // to.
    void changed_bytes_stay_in_bounds() {
        // The original text stands for what was sized and the changed one for what is decoded. The
        // change can need more room than was measured: if the 0x8F of 8F B0 A1 becomes a letter,
        // that letter and the pair B0 A1 take 1 + 3 = 4 bytes of UTF-8 where the single kanji took
        // 3.
        std::string samples;
        for (const Sample& sample : SAMPLES)
            samples += sample.euc;
        for (std::size_t tail = 0; tail <= 40; ++tail) {
            const std::string text = samples + std::string(tail, 'z');
            for (std::size_t at = 0; at < samples.size(); ++at) {
                // The replacements cover ASCII, the katakana prefix, the prefix of three-byte
                // codes, two bytes used in pairs, a byte that is never valid, and a line end. Each
                // can change how the bytes after it are grouped.
                for (const char byte : {'a', '\x8E', '\x8F', '\xA4', '\xA2', '\xFF', '\n'}) {
                    std::string changed = text;
                    changed[at] = byte;
                    // A cut of 1 drops the last byte as well, so the text being decoded is also
                    // shorter than the one that was sized.
                    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
                        const std::string_view now(changed.data(), changed.size() - cut);
                        QVERIFY2(testing::decodes_within_room(text, now, decoded(now),
                                                              eucjp_decoded_size,
                                                              eucjp_decode_valid),
                                 qPrintable(QString("tail %1 at %2 byte %3 cut %4")
                                                .arg(tail)
                                                .arg(at)
                                                .arg(static_cast<uchar>(byte), 0, 16)
                                                .arg(cut)));
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstEucjp)
#include "tst_eucjp.moc"
