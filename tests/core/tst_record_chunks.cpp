// The record read in parallel chunks is the record read by one thread, in every respect: the
// same rows and values, counts, findings in order, tally and failures. Random texts make the
// chunks' guessed row starts fall inside quoted values, on line breaks and inside characters.

#include "tests/support/records.h"

#include <QTest>

#include <random>

using namespace kelvra;

namespace {

// The first difference between two reads of the same text, or the empty text.
QString difference(const ReadResult& one, const ReadResult& many) {
    if (one.ok() != many.ok())
        return "one read failed, the other did not";
    if (!one.ok())
        return one.error.text == many.error.text && one.error.kind == many.error.kind
                   ? QString()
                   : "failures differ";
    const CsvData& a = *one.data;
    const CsvData& b = *many.data;
    if (a.row_count() != b.row_count())
        return QString("rows %1 vs %2").arg(a.row_count()).arg(b.row_count());
    Row row_a;
    Row row_b;
    for (std::size_t n = 1; n <= a.row_count(); ++n) {
        if (a.row_address(n) - a.row_address(1) != b.row_address(n) - b.row_address(1))
            return QString("start of row %1").arg(n);
        a.read_row(n, row_a);
        b.read_row(n, row_b);
        if (!std::equal(row_a.begin(), row_a.end(), row_b.begin(), row_b.end()))
            return QString("values of row %1").arg(n);
    }
    if (a.column_non_empty() != b.column_non_empty())
        return "column counts";
    if (a.mismatch_count() != b.mismatch_count())
        return "mismatch count";
    if (a.issue_row_numbers() != b.issue_row_numbers())
        return "rows with findings";
    for (std::size_t i = 0; i < a.issue_row_numbers().size(); ++i) {
        const auto fa = a.findings_at(i);
        const auto fb = b.findings_at(i);
        if (!std::equal(fa.begin(), fa.end(), fb.begin(), fb.end()))
            return QString("findings of row %1").arg(a.issue_row_numbers()[i]);
    }
    if (a.tally(HeaderMode::header) != b.tally(HeaderMode::header) ||
        a.tally(HeaderMode::data) != b.tally(HeaderMode::data))
        return "tally";
    // The notices come from the same pass: a chunk's false start may see quotes inverted.
    const ReadNotices& na = a.notices();
    const ReadNotices& nb = b.notices();
    if (na.record_ends != nb.record_ends)
        return "line ends of the records";
    if (na.unclosed_quote.has_value() != nb.unclosed_quote.has_value())
        return "whether a quote stays open";
    if (na.unclosed_quote && (na.unclosed_quote->row != nb.unclosed_quote->row ||
                              na.unclosed_quote->column != nb.unclosed_quote->column ||
                              na.unclosed_quote->line != nb.unclosed_quote->line ||
                              na.unclosed_quote->lines != nb.unclosed_quote->lines))
        return "where the open quote starts";
    return {};
}

// Pieces of text that random texts are made of: quotes alone and doubled, delimiters, every
// line boundary, Japanese, values that fire every check, NUL.
const std::vector<std::string> PIECES = {
    "\"",
    "\"\"",
    ",",
    ",",
    ",",
    "a",
    "bc",
    "12",
    "\r\n",
    "\n",
    "\r",
    "\x0b",
    "\x0c",
    "\x1c",
    "\x1d",
    "\x1e",
    "\xc2\x85",
    "\xe2\x80\xa8",
    "\xe2\x80\xa9",
    "\n\n",
    "山田",
    "ｱｲ",
    "１2",
    "é",
    "カ\xe3\x82\x99",
    "??",
    " ",
    "\xe3\x80\x80",
    std::string("\0", 1),
    "\xef\xbf\xbd",
    "\"x\ny\"",
    "\"a,b\"",
    "\"\"\"\"",
    "\xc2\xa0",
    ";",
    "|",
};

std::string random_text(std::mt19937& random) {
    std::string text;
    const std::size_t pieces = random() % 3000;
    for (std::size_t i = 0; i < pieces; ++i)
        text += PIECES[random() % PIECES.size()];
    return text;
}

// Rows of a business file where some values hold quoted line breaks: most guesses of a row
// start are right, some fall inside a value.
std::string random_file(std::mt19937& random) {
    std::string text;
    const std::size_t rows = random() % 400;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t fields = random() % 7 == 0 ? random() % 6 : 5;
        for (std::size_t c = 0; c < fields; ++c) {
            if (c != 0)
                text += ',';
            switch (random() % 6) {
            case 0:
                text += "\"住所\n" + std::to_string(r) + "丁目\r\n\"";
                break;
            case 1:
                text += "\"say \"\"hi\"\"\"tail";
                break;
            case 2:
                text += "ｶﾀｶﾅ??";
                break;
            default:
                text += std::to_string(random() % 100000);
            }
        }
        text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

class TstRecordChunks : public QObject {
    Q_OBJECT

    static void compare_all_splits(const std::string& text, const char* what) {
        const ReadResult one = record_from_text("t.csv", text, Encoding::utf8, ',', {.threads = 1});
        for (unsigned threads = 2; threads <= 8; ++threads) {
            for (const std::size_t min_chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
                const ReadResult many =
                    record_from_text("t.csv", text, Encoding::utf8, ',',
                                     {.threads = threads, .min_chunk_bytes = min_chunk});
                const QString diff = difference(one, many);
                if (!diff.isEmpty())
                    QFAIL(qPrintable(QString("%1, %2 threads, chunks of at least %3: %4")
                                         .arg(what)
                                         .arg(threads)
                                         .arg(min_chunk)
                                         .arg(diff)));
            }
        }
    }

  private slots:
    void random_texts() {
        std::mt19937 random(20261216);
        for (int i = 0; i < 150; ++i)
            compare_all_splits(random_text(random), "random pieces");
        for (int i = 0; i < 40; ++i)
            compare_all_splits(random_file(random), "random file");
        // A stray quote at a row start swallows the file's end; a chunk that starts after it
        // sees the quotes the other way round.
        int unclosed = 0;
        for (int i = 0; i < 40; ++i) {
            std::string text = random_file(random) + "x,\"stray\n";
            for (std::size_t line = random() % 60; line > 0; --line)
                text += random() % 3 == 0 ? "1,\r\n" : "2,c\n";
            const ReadResult one =
                record_from_text("t.csv", text, Encoding::utf8, ',', {.threads = 1});
            unclosed += one.ok() && one.data->notices().unclosed_quote ? 1 : 0;
            compare_all_splits(text, "random file with a stray quote");
        }
        QVERIFY(unclosed > 10);
    }

    // Long values near the limit; one over it fails the read wherever the chunks fall.
    void values_near_the_limit() {
        const std::string filler = "1,2\n";
        for (const std::size_t length : {FIELD_LIMIT, FIELD_LIMIT + 1}) {
            std::string quoted = filler + "\"" + std::string(length - 2, 'q') + "\r\n\"\n" + filler;
            compare_all_splits(quoted, "quoted value near the limit");
            std::string plain = filler + std::string(length, 'p') + "\n" + filler;
            compare_all_splits(plain, "plain value near the limit");
        }
    }

    // A chunk that starts inside a quoted value takes the closing quote for an opening one
    // and sees a value far over the limit; the true parse sees short values, and the read
    // succeeds.
    void overlong_value_only_in_a_false_guess() {
        const std::size_t pairs = FIELD_LIMIT / 2 + 10;
        std::string text = "\"" + std::string(FIELD_LIMIT / 6, 'x') + "\n\"";
        for (std::size_t i = 0; i < pairs; ++i)
            text += ",a";
        text += "\nlast\n";
        const ReadResult many = record_from_text("t.csv", text, Encoding::utf8, ',',
                                                 {.threads = 8, .min_chunk_bytes = 1});
        QVERIFY2(many.ok(), many.error.text.c_str());
        QCOMPARE(many.data->row_count(), std::size_t{2});
        compare_all_splits(text, "overlong value in a false guess");
    }
};

QTEST_GUILESS_MAIN(TstRecordChunks)
#include "tst_record_chunks.moc"
