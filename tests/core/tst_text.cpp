/*
 * Checks the text helpers against fixed expectations: digit grouping, cutting a file name to its
 * stem, trimming white space, and recognising line boundaries. The first three run from tables of
 * inputs and results, converted to UTF-8 for the call and back to QString for the comparison. The
 * boundary check instead walks the whole Unicode range and holds two implementations against each
 * other.
 */
#include "text/text.h"

#include "platform/paths.h"
#include "text/line_boundary.h"

#include <QTest>

using namespace kelvra;

// Qt Test runs each private slot as a test and pairs it with the slot of the same name plus
// `_data`, so renaming one means renaming both.
class TstText : public QObject {
    Q_OBJECT

  private slots:
    void fmt_number_data() {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0LL << "0";
        QTest::newRow("three digits") << 999LL << "999";
        QTest::newRow("thousand") << 1000LL << "1,000";
        QTest::newRow("million") << 1000000LL << "1,000,000";
        QTest::newRow("negative") << -1234567LL << "-1,234,567";
        // The magnitude is one more than qlonglong can hold, so a formatter that simply negates
        // the value would overflow here.
        QTest::newRow("min") << std::numeric_limits<qlonglong>::min()
                             << "-9,223,372,036,854,775,808";
    }
    void fmt_number() {
        QFETCH(qlonglong, value);
        QFETCH(QString, expected);
        // The slot has the same name as the function and hides it inside the class, so the
        // namespace must be spelled out.
        QCOMPARE(QString::fromStdString(kelvra::fmt_number(value)), expected);
    }

    void file_stem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::newRow("two dots") << "data.tar.csv"
                                  << "data.tar";
        QTest::newRow("no dot") << "data"
                                << "data";
        // Only the last dot can begin a suffix, and not when it is the first or the last
        // character: ".csv" and "data." stay whole.
        QTest::newRow("leading dot only") << ".csv"
                                          << ".csv";
        QTest::newRow("trailing dot") << "data."
                                      << "data.";
        QTest::newRow("plain") << "a.csv"
                               << "a";
    }
    void file_stem() {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QCOMPARE(QString::fromStdString(kelvra::file_stem(name.toStdString())), stem);
    }

    void trim_white_space_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces") << "  a b  "
                                << "a b";
        QTest::newRow("ideographic and tabs") << "\t\u3000名前\u3000\t"
                                              << "名前";
        QTest::newRow("only white") << " \t\u3000\u0085\u00a0\u2028\u001c\u001f"
                                    << "";
        QTest::newRow("zero width kept") << "\u200bx\ufeff"
                                         << "\u200bx\ufeff";
        // The x stops the trimming, so a single character missing from the trimmed set would leave
        // itself and all after it in the result.
        QTest::newRow("all 29")
            << QString::fromUtf8("\t\n\v\f\r\x1c\x1d\x1e\x1f "
                                 "\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
                                 "\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000x")
            << "x";
    }
    void trim_white_space() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(kelvra::trim_white_space(input.toStdString())), expected);
    }

    // The byte form that splits records and the code point form that the sniffer and the
    // writer's quoting use name the same characters: every code point, in UTF-8, followed by
    // a byte that could continue a boundary (LF after CR, 0x85 after C2).
    void line_boundaries_agree() {
        int boundaries = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            // Surrogates are not characters and have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            unsigned char bytes[5]{};
            std::size_t length = 0;
            if (c < 0x80) {
                bytes[length++] = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                bytes[length++] = static_cast<unsigned char>(0xC0 | (c >> 6));
                bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // For example, U+2028 becomes E2 80 A8.
                bytes[length++] = static_cast<unsigned char>(0xE0 | (c >> 12));
                bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else {
                bytes[length++] = static_cast<unsigned char>(0xF0 | (c >> 18));
                bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                bytes[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            bytes[length] = '\x85';
            // The range includes the extra byte, so a match that runs past the character gives a
            // length that differs from `length`.
            const std::size_t found = line_boundary_length(bytes, 0, length + 1);
            if (found != (is_line_boundary(c) ? length : 0))
                QFAIL(qPrintable(
                    QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar('0'))));
            // The first-byte test may accept too much, as E2 also begins U+2013, but it must not
            // reject a byte that begins a boundary.
            QCOMPARE(starts_line_boundary(bytes[0]) || found == 0, true);
            boundaries += found != 0;
        }
        // Agreement alone would also hold if both forms missed the same character; the total rules
        // that out.
        QCOMPARE(boundaries, 10);
        const unsigned char crlf[] = {'\r', '\n'};
        // CR LF is one boundary of two bytes, but with the end set after the CR, the LF must not
        // be counted.
        QCOMPARE(line_boundary_length(crlf, 0, 2), std::size_t{2});
        QCOMPARE(line_boundary_length(crlf, 0, 1), std::size_t{1});
    }
};

QTEST_GUILESS_MAIN(TstText)
#include "tst_text.moc"
