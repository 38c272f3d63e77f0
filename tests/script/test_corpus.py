#!/usr/bin/env python3
"""The benchmark corpus generator (bench/make_corpus.py) makes what the benchmarks claim to
measure: files kelvra-cli reads with the asked encoding and delimiter, every record intact
(values over several lines included), and the problems of every check the encoding can carry.

Usage: test_corpus.py KELVRA_CLI MAKE_CORPUS
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

CLI, GENERATOR = sys.argv[1], sys.argv[2]
ALL_CODES = {"C001", "C002", "C003", "C004", "C005", "C006", "C007"}
ROWS = 3000
EXTRA = 2
# Every file the generator makes: encoding, delimiter, and the codes of its findings.
CASES = [
    ("utf-8", ",", "UTF-8", False, ",", ALL_CODES),
    ("utf-8-bom", "tab", "UTF-8", True, "\t", ALL_CODES),
    ("utf-8", "pipe", "UTF-8", False, "|", ALL_CODES),
    ("cp932", ";", "CP932", False, ";", ALL_CODES - {"C004", "C005"}),
    ("cp932", ",", "CP932", False, ",", ALL_CODES - {"C004", "C005"}),
    ("utf-16", "tab", "UTF-16LE", True, "\t", ALL_CODES),
]
# The rules that remove what C002, C003, C005, C007, X005 and X006 find.
FIX = "kana,marks,alnum,spaces,invisible"
FIXED_CODES = {"C002", "C003", "C005", "C007", "X005", "X006"}
LOG_HEADER = ["行番号", "列", "項目名", "規則", "修正前", "修正後"]
# The rules' labels in their order of application.
LABELS = ["文字化けを戻す", "見えない文字を取り除く", "半角カナを全角にする", "分かれた濁点・半濁点を結合する",
          "全角英数字を半角にする", "CP932にない記号を置き換える", "前後の空白を取り除く"]


def records(data):
    """The records of an extraction written in UTF-8, as Python's csv module reads them."""
    return list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))


def generate(path, *arguments):
    subprocess.run([sys.executable, GENERATOR, path, *map(str, arguments)], check=True)
    with open(path, "rb") as file:
        return file.read()


class Corpus(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_read_back_with_every_check_the_encoding_can_carry(self):
        # CP932 cannot hold the characters of C004 and C005.
        for encoding, delimiter, label, bom, character, codes in CASES:
            with self.subTest(encoding=encoding, delimiter=delimiter):
                path = self.path(f"{encoding}-{delimiter}.csv")
                content = generate(path, "--rows", ROWS, "--encoding", encoding, "--delimiter",
                                   delimiter, "--extra-columns", EXTRA, "--dirty", 30)
                result = subprocess.run([CLI, "inspect", path, "--json"], capture_output=True)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                inspection = json.loads(result.stdout)
                self.assertEqual(inspection["encoding"], label)
                self.assertEqual(inspection["had_bom"], bom)
                self.assertEqual(inspection["delimiter"], character)
                self.assertEqual(inspection["row_count"], ROWS + 1)
                self.assertEqual(inspection["column_count"], 10 + EXTRA)
                self.assertEqual({f["code"] for f in inspection["findings"]}, codes)
                # Some values span lines, yet every record was read whole.
                self.assertGreater(content.count(b"\n"), ROWS + 1)

    def extract(self, source, out, *arguments):
        columns = []
        for index in range(10 + EXTRA):
            columns += ["--column", str(index)]
        result = subprocess.run([CLI, "extract", source, "-o", out, *columns, *arguments],
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as file:
            return file.read(), result.stderr.decode("utf-8")

    def test_repairs_leave_nothing_to_find_and_log_every_change(self):
        for encoding, delimiter, _, _, _, _ in CASES:
            with self.subTest(encoding=encoding, delimiter=delimiter):
                source = self.path(f"{encoding}-{delimiter}.csv")
                generate(source, "--rows", ROWS, "--encoding", encoding, "--delimiter",
                         delimiter, "--extra-columns", EXTRA, "--dirty", 30)
                plain, said = self.extract(source, self.path("plain.csv"))
                self.assertEqual(said, "")
                fixed, said = self.extract(source, self.path("fixed.csv"), "--fix", FIX,
                                           "--changes", self.path("changes.csv"))
                self.assertIn("kelvra-cli: 半角カナを全角にする: ", said)

                result = subprocess.run(
                    [CLI, "inspect", self.path("fixed.csv"), "--extra-checks", "--json"],
                    capture_output=True)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                found = {f["code"] for f in json.loads(result.stdout)["findings"]}
                self.assertEqual(found & FIXED_CODES, set())

                # The log holds exactly the values that differ between the plain and the
                # repaired output, names first (row "—"), then row by row, column by column.
                with open(self.path("changes.csv"), "rb") as file:
                    log = records(file.read())
                self.assertEqual(log[0], LOG_HEADER)
                before, after = records(plain), records(fixed)
                self.assertEqual(len(before), len(after))
                expected = []
                for number, (old, new) in enumerate(zip(before, after)):
                    self.assertEqual(len(old), len(new))
                    for column, (value, repaired) in enumerate(zip(old, new)):
                        if value != repaired:
                            row = "—" if number == 0 else str(number + 1)
                            expected.append([row, str(column + 1), before[0][column], value,
                                             repaired])
                self.assertGreater(len(expected), 100)
                self.assertEqual([r[:3] + r[4:] for r in log[1:]], expected)
                # One line per rule that changed something: the log's count of its label.
                summary = {label: 0 for label in LABELS}
                for record in log[1:]:
                    for label in record[3].split("、"):
                        summary[label] += 1
                self.assertEqual(said, "".join(f"kelvra-cli: {label}: {count:,} 値\n"
                                               for label, count in summary.items() if count))

                # Repaired once, there is nothing left to repair.
                again, said = self.extract(self.path("fixed.csv"), self.path("again.csv"),
                                           "--fix", FIX, "--changes", self.path("again-log.csv"))
                self.assertEqual(said, "")
                self.assertEqual(again, fixed)
                with open(self.path("again-log.csv"), "rb") as file:
                    self.assertEqual(records(file.read()), [LOG_HEADER])

    def test_clean_file_has_no_findings_and_about_125_bytes_a_row(self):
        path = self.path("clean.csv")
        size = len(generate(path, "--rows", 20000, "--dirty", 0))
        self.assertTrue(115 <= size / 20000 <= 140, size / 20000)
        result = subprocess.run([CLI, "inspect", path, "--json"], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["findings"], [])

    def test_same_arguments_same_bytes_and_shorter_file_is_a_prefix(self):
        arguments = ["--dirty", 10, "--extra-columns", 3, "--encoding", "cp932"]
        long = generate(self.path("long.csv"), "--rows", 70000, *arguments)
        self.assertEqual(generate(self.path("again.csv"), "--rows", 70000, *arguments), long)
        short = generate(self.path("short.csv"), "--rows", 66000, *arguments)
        self.assertEqual(long[:len(short)], short)
        other_seed = generate(self.path("seed.csv"), "--rows", 66000, "--seed", 2, *arguments)
        self.assertNotEqual(other_seed, short)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
