#!/usr/bin/env python3
"""The benchmark corpus generator (bench/make_corpus.py) makes what the benchmarks claim to
measure: files kelvra-cli reads with the asked encoding and delimiter, every record intact
(values over several lines included), and the problems of every check the encoding can carry.

Usage: test_corpus.py KELVRA_CLI MAKE_CORPUS
"""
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
        cases = [
            ("utf-8", ",", "UTF-8", False, ",", ALL_CODES),
            ("utf-8-bom", "tab", "UTF-8", True, "\t", ALL_CODES),
            ("utf-8", "pipe", "UTF-8", False, "|", ALL_CODES),
            ("cp932", ";", "CP932", False, ";", ALL_CODES - {"C004", "C005"}),
            ("cp932", ",", "CP932", False, ",", ALL_CODES - {"C004", "C005"}),
            ("utf-16", "tab", "UTF-16LE", True, "\t", ALL_CODES),
        ]
        for encoding, delimiter, label, bom, character, codes in cases:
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
