#include "core/utf8.h"

#include <QTest>

using namespace kelvra;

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
        QTest::newRow("lone continuation") << QByteArray("\xe3\x81\x82\x80") << 3;
        QTest::newRow("overlong C0") << QByteArray("\xc0\xaf") << 0;
        QTest::newRow("overlong C1") << QByteArray("a\xc1\xbf") << 1;
        QTest::newRow("overlong three-byte") << QByteArray("\xe0\x9f\xbf") << 0;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 0;
        QTest::newRow("overlong four-byte") << QByteArray("\xf0\x8f\xbf\xbf") << 0;
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 0;
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << 0;
        QTest::newRow("FF") << QByteArray("\xc3\xa9\xff") << 2;
        QTest::newRow("lead then lead") << QByteArray("\xe3\xe3\x81\x82") << 0;
        QTest::newRow("lead then ASCII") << QByteArray("\xf0\x9f\x98z") << 0;
        QTest::newRow("CP932 pair") << QByteArray("\x82\xa0") << 0;
    }
    void invalid_offset() {
        QFETCH(QByteArray, snippet);
        QFETCH(int, offset);
        for (const int before :
             {0, 1, 28, 29, 30, 31, 32, 33, 63, 64, 4093, 4096, 4125, 4130, 9000}) {
            for (const int after : {0, 1, 40}) {
                const QByteArray text = QByteArray(before, 'x') + snippet + QByteArray(after, 'y');
                const std::size_t expected =
                    offset < 0 ? std::string_view::npos : static_cast<std::size_t>(before + offset);
                const std::size_t got =
                    utf8_invalid_offset(std::string_view(text.constData(), text.size()));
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
        for (const char* cut : {"\xe3", "\xe3\x81", "\xf0\x9f\x98", "\xc3"}) {
            const QByteArray text = valid + cut;
            QCOMPARE(utf8_invalid_offset(std::string_view(text.constData(), text.size())),
                     std::size_t(valid.size()));
        }
    }

    void for_display_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("valid stays") << QByteArray("\xe6\x97\xa5.csv") << QString("日.csv");
        QTest::newRow("Shift_JIS name")
            << QByteArray("\x93\xfa.csv") << QString("\uFFFD\uFFFD.csv");
        QTest::newRow("cut sequence is one") << QByteArray("a\xe6\x97") << QString("a\uFFFD");
        QTest::newRow("cut before ASCII") << QByteArray("\xf0\x9f\x98z") << QString("\uFFFDz");
        QTest::newRow("surrogate byte by byte")
            << QByteArray("\xed\xa0\x80") << QString("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf/") << QString("\uFFFD\uFFFD/");
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("NUL is valid") << QByteArray("a\0b", 3) << QString::fromUtf8("a\0b", 3);
    }
    void for_display() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const std::string out = utf8_for_display(std::string_view(bytes.constData(), bytes.size()));
        QVERIFY(is_valid_utf8(out));
        QCOMPARE(QString::fromStdString(out), shown);
    }
};

QTEST_GUILESS_MAIN(TstUtf8)
#include "tst_utf8.moc"
