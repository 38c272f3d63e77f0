/*
 * Checks two ways of handling bytes that may not be UTF-8: finding the offset of the first fault,
 * and decoding with U+FFFD in place of what is ill-formed. Short snippets are paired with expected
 * results and then set between runs of ASCII padding, so that one snippet is tried at many
 * positions. Decoding takes two steps, first the size of the result, then the decode into a buffer
 * of that size. Later tests run this pair over input cut into pieces and over bytes that changed
 * between the two steps.
 */
#include "decode_in_pieces.h"
#include "text/utf8.h"

#include <QTest>

using namespace kelvra;

// Qt Test feeds the rows of a slot ending in _data to the slot named without that ending. No
// members are shared, so each test can run alone.
class TstUtf8 : public QObject {
    Q_OBJECT

  private slots:
    // The offset of the first invalid byte, wherever the fault falls: at the start, across
    // 32-byte blocks, near the 4,096-byte marks of the block-wise check, or at the very end.
    void invalid_offset_data() {
        QTest::addColumn<QByteArray>("snippet");
        QTest::addColumn<int>("offset"); // within the snippet; -1 when valid
        QTest::newRow("three-byte") << QByteArray("\xe3\x81\x82") << -1;
        QTest::newRow("two-byte") << QByteArray("\xc3\xa9") << -1;
        QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << -1;
        QTest::newRow("U+FFFF") << QByteArray("\xef\xbf\xbf") << -1;
        QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << -1;
        QTest::newRow("U+D7FF") << QByteArray("\xed\x9f\xbf") << -1;
        QTest::newRow("U+E000") << QByteArray("\xee\x80\x80") << -1;
        // The first three bytes form a whole character, so the fault is the stray fourth byte, at
        // offset 3.
        QTest::newRow("lone continuation") << QByteArray("\xe3\x81\x82\x80") << 3;
        QTest::newRow("overlong C0") << QByteArray("\xc0\xaf") << 0;
        QTest::newRow("overlong C1") << QByteArray("a\xc1\xbf") << 1;
        // Read naively, E0 9F BF gives U+07FF, which fits in two bytes. After E0 the second byte
        // must be at least A0, and the fault is reported at the lead, not at the second byte.
        QTest::newRow("overlong three-byte") << QByteArray("\xe0\x9f\xbf") << 0;
        // ED A0 80 would be U+D800, the first surrogate. It is the direct neighbour of the U+D7FF
        // row above, which must pass.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 0;
        QTest::newRow("overlong four-byte") << QByteArray("\xf0\x8f\xbf\xbf") << 0;
        // F4 90 80 80 would be U+110000, one past the U+10FFFF row that must pass.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 0;
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << 0;
        QTest::newRow("FF") << QByteArray("\xc3\xa9\xff") << 2;
        // The second E3 starts a complete character, but the first has no continuation byte, so
        // the fault is at 0.
        QTest::newRow("lead then lead") << QByteArray("\xe3\xe3\x81\x82") << 0;
        QTest::newRow("lead then ASCII") << QByteArray("\xf0\x9f\x98z") << 0;
        QTest::newRow("CP932 pair") << QByteArray("\x82\xa0") << 0;
    }
    void invalid_offset() {
        QFETCH(QByteArray, snippet);
        QFETCH(int, offset);
        // The lengths put a snippet just inside, across and just after a block edge. With 29 bytes
        // before it, a three-byte character fills bytes 29 to 31 and ends with the first 32-byte
        // block, while a four-byte one spills one byte into the next. 4093 does the same at the
        // 4,096 mark.
        for (const int before :
             {0, 1, 28, 29, 30, 31, 32, 33, 63, 64, 4093, 4096, 4125, 4130, 9000}) {
            for (const int after : {0, 1, 40}) {
                const QByteArray text = QByteArray(before, 'x') + snippet + QByteArray(after, 'y');
                const std::size_t expected =
                    offset < 0 ? std::string_view::npos : static_cast<std::size_t>(before + offset);
                const std::size_t got =
                    utf8_invalid_offset(std::string_view(text.constData(), text.size()));
                // The cast makes npos print as -1 where size_t has 64 bits, matching the mark for
                // valid rows in the table.
                QVERIFY2(got == expected, qPrintable(QString("before %1 after %2: %3")
                                                         .arg(before)
                                                         .arg(after)
                                                         .arg(qlonglong(got))));
            }
        }
    }

    void cut_sequences() {
        // A sequence cut by the end of the input, after long valid text.
        const QByteArray valid = QByteArray("\xe3\x81\x82").repeated(3000);
        // Each cut is a correct beginning that lacks its last byte or bytes. The expected offset
        // is 9000, the size of the valid text and so the start of the unfinished sequence, not the
        // end of the input.
        for (const char* cut : {"\xe3", "\xe3\x81", "\xf0\x9f\x98", "\xc3"}) {
            const QByteArray text = valid + cut;
            QCOMPARE(utf8_invalid_offset(std::string_view(text.constData(), text.size())),
                     std::size_t(valid.size()));
        }
    }

    // Decoding with replacement: one U+FFFD per maximal ill-formed subsequence, as Python's
    // errors="replace" gives; the same wherever the fault falls among the decoder's blocks.
    void replace_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid stays") << QByteArray("\xe6\x97\xa5.csv") << QString("日.csv");
        // The length 3 is passed on both sides because a plain C string would end at the NUL.
        QTest::newRow("NUL is valid") << QByteArray("a\0b", 3) << QString::fromUtf8("a\0b", 3);
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // \x80 escape.
        QTest::newRow("lone continuation") << QByteArray("a\x80"
                                                         "b")
                                           << QString("a\uFFFDb");
        QTest::newRow("two continuations") << QByteArray("\x80\xbf") << QString("\uFFFD\uFFFD");
        QTest::newRow("truncated three-byte") << QByteArray("a\xe6\x97") << QString("a\uFFFD");
        QTest::newRow("truncated three-byte before ASCII") << QByteArray("\xe3\x81"
                                                                         "a")
                                                           << QString("\uFFFDa");
        // F0 9F 98 is a correct beginning of a four-byte character, so the three bytes together
        // give one U+FFFD and the z is kept.
        QTest::newRow("truncated four-byte before ASCII")
            << QByteArray("\xf0\x9f\x98z") << QString("\uFFFDz");
        QTest::newRow("overlong two-byte") << QByteArray("\xc0\xaf/") << QString("\uFFFD\uFFFD/");
        // 80 may not follow E0, so the lead stands alone and the other two bytes are stray: three
        // replacements, unlike a truncated character, which gives one.
        QTest::newRow("overlong three-byte")
            << QByteArray("\xe0\x80\xaf") << QString("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("overlong four-byte")
            << QByteArray("\xf0\x8f\xbf\xbf") << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80")
                                 << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("FF") << QByteArray("a\xff"
                                          "b")
                            << QString("a\uFFFDb");
        QTest::newRow("FE FF") << QByteArray("\xfe\xff") << QString("\uFFFD\uFFFD");
        QTest::newRow("lead then character")
            << QByteArray("\xe3\xe3\x81\x82") << QString("\uFFFD\u3042");
        QTest::newRow("character then continuation")
            << QByteArray("\xf0\x9f\x98\x80\x80") << QString("\U0001F600\uFFFD");
        // The replaced parts are F1 80 80, E1 80 and C2, then a single 80 after b, and 80 and BF
        // one by one after c.
        QTest::newRow("Unicode's example")
            << QByteArray("\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64")
            << QString("a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
        QTest::newRow("CP932 pairs")
            << QByteArray("\x82\xa0\x82\xa2") << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
        // 93 is a continuation byte without a lead and FA can never start a character, so each
        // gives its own U+FFFD.
        QTest::newRow("Shift_JIS name")
            << QByteArray("\x93\xfa.csv") << QString("\uFFFD\uFFFD.csv");
    }
    void replace() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(utf8_for_display(bytes.toStdString())), text);
        const QByteArray utf8 = text.toUtf8();
        // ASCII padding can neither complete nor extend a snippet, so the expected text is simply
        // padding, replaced snippet, padding. That holds for truncated snippets too, whether the
        // input ends there or a y follows.
        for (const int before : {1, 31, 63, 64, 508, 511, 512, 4094, 4096, 9000}) {
            for (const int after : {0, 1, 5000}) {
                const std::string in = std::string(static_cast<std::size_t>(before), 'x') +
                                       bytes.toStdString() +
                                       std::string(static_cast<std::size_t>(after), 'y');
                const std::string expected = std::string(static_cast<std::size_t>(before), 'x') +
                                             utf8.toStdString() +
                                             std::string(static_cast<std::size_t>(after), 'y');
                const QByteArray where =
                    QByteArray::number(before) + "+" + QByteArray::number(after);
                // The size must be exact, not an upper bound, and it can exceed the input: the two
                // bytes 80 BF become two U+FFFD of three bytes each.
                QCOMPARE(utf8_replace_decoded_size(in), std::optional(expected.size()));
                std::string out(expected.size(), '\0');
                // The buffer has no spare byte, and the returned pointer must be its very end, so
                // a decode that stops short fails here.
                QVERIFY2(utf8_replace_decode_valid(in, out.data(), out.data() + out.size()) ==
                             out.data() + out.size(),
                         where.constData());
                QVERIFY2(out == expected, where.constData());
            }
        }
    }

    // Decoded in pieces cut where the reader cuts them, the text is the same as whole; runs
    // of continuation bytes included, which a cut may fall into.
    void replace_in_pieces() {
        std::string bytes;
        // The divisors 7, 5, 11 and 13 share no factor and their product is 5005, so no
        // combination of remainders comes up twice in 3000 rounds. Parts also meet: when i is 0,
        // E6 97 takes the first 80 of the run to become a valid character, leaving five stray
        // bytes.
        for (int i = 0; i < 3000; ++i) {
            bytes += std::string(static_cast<std::size_t>(i % 7), 'a');
            bytes += i % 5 == 0 ? "\xe6\x97" : "\xe6\x97\xa5";
            bytes += i % 11 == 0 ? "\x80\x80\x80\x80\x80\x80" : "\xf0\x9f\x98\x80";
            bytes += i % 13 == 0 ? "\xed\xa0\x80\xc0" : ",\n";
        }
        const std::string whole = utf8_for_display(bytes);
        QVERIFY(is_valid_utf8(whole));
        // A round adds at most 19 bytes, 57,000 in all, so 100000 covers the case of a piece
        // larger than the input.
        for (const std::size_t piece : {1, 2, 3, 5, 4096, 100000}) {
            const auto in_pieces =
                testing::decode_in_pieces(bytes, piece, utf8_replace_decoded_size,
                                          utf8_replace_decode_valid, utf8_replace_split_point);
            QVERIFY2(in_pieces == whole, qPrintable(QString::number(piece)));
        }
        // Asked for a cut at 1, the function moves forward to 3 both times. In 日a that is the
        // start of the a; in the run of ten it stops with seven continuation bytes still ahead, so
        // a long run is not skipped to its end.
        const std::string continuations(10, '\x80');
        QCOMPARE(utf8_replace_split_point(continuations, 1), std::size_t(3));
        QCOMPARE(utf8_replace_split_point("\xe6\x97\xa5"
                                          "a",
                                          1),
                 std::size_t(3));
    }

    // Bytes that change between sizing and decoding: the decoder stays inside its room and
    // either fails or gives what the new bytes decode to.
    void replace_changed_bytes_stay_in_bounds() {
        // The text has 50 bytes and decodes to 52, as the stray 80 grows to three. Changing index
        // 2 to a breaks up 日 into an a and two stray bytes, which would need 56.
        const std::string text = "ab\xe6\x97\xa5\xf0\x9f\x98\x80\x80" + std::string(40, 'z');
        // Indexes 0 to 9 cover the letters, both characters and the stray byte; 10 and 11 reach
        // into the z run.
        for (std::size_t at = 0; at < 12; ++at) {
            for (const char byte : {'a', '\x80', '\xc3', '\xe6', '\xf0', '\xff'}) {
                std::string changed = text;
                changed[at] = byte;
                // Cutting 3 bytes lets the input shrink as well as change after it was sized.
                for (const std::size_t cut : {std::size_t{0}, std::size_t{3}}) {
                    const std::string_view now(changed.data(), changed.size() - cut);
                    QVERIFY2(testing::decodes_within_room(text, now, utf8_for_display(now),
                                                          utf8_replace_decoded_size,
                                                          utf8_replace_decode_valid),
                             qPrintable(QString("at %1 byte %2").arg(at).arg(int(byte))));
                }
            }
        }
    }
};

// No widgets are used, so an application object without a GUI is enough. The moc include must
// follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstUtf8)
#include "tst_utf8.moc"
