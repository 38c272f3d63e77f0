#!/usr/bin/env python3
"""Kelvra's benchmark corpus: a customer list as a Japanese company would export it from its
sales system, about 130 bytes a row in UTF-8, with a header row and CR LF line ends.

Usage:
  make_corpus.py OUT --rows N [--encoding utf-8|utf-8-bom|cp932|utf-16] [--delimiter D]
                 [--extra-columns K] [--dirty PERCENT] [--seed S]

Columns: 顧客ID, 氏名 (kanji), フリガナ (katakana), 郵便番号, 電話番号, 住所, 金額, 登録日,
区分, 備考 (free text, now and then with a comma or a quote, and so quoted), then K extra
numeric columns 項目11, 項目12, ... for wide files. D is one of , tab ; pipe (or the tab
and pipe characters themselves). utf-16 is little endian after its byte-order mark, as
spreadsheets save "Unicode text". OUT "-" writes to standard output.

--dirty PERCENT (default 2) is the share of data rows that carry one problem, in turn:
a short row (C001), full-width and ASCII digits in one value (C002), half-width katakana
(C003), a character CP932 cannot hold or a U+FFFD (C004), a detached voiced-sound mark
(C005), a run of question marks (C006), a trailing space or U+3000 on the last value (C007),
and a quoted value with line breaks (LF or CR LF) and commas inside. A CP932 file cannot hold
the characters of C004 and C005; its rows of those two kinds get a short row instead.

The same arguments always give the same bytes, and a file of N rows is the first N data rows
of any longer one made with the same other arguments.
"""
import argparse
import array
import random
import sys
import unicodedata

BATCH = 1 << 16  # rows drawn per batch
# Each pool holds 2^14 different values, four times over, so that a 16-bit draw picks one.
POOL = 1 << 14
REPEAT = (1 << 16) // POOL

SURNAMES = [
    ("佐藤", "サトウ"), ("鈴木", "スズキ"), ("高橋", "タカハシ"), ("田中", "タナカ"),
    ("伊藤", "イトウ"), ("渡辺", "ワタナベ"), ("山本", "ヤマモト"), ("中村", "ナカムラ"),
    ("小林", "コバヤシ"), ("加藤", "カトウ"), ("吉田", "ヨシダ"), ("山田", "ヤマダ"),
    ("佐々木", "ササキ"), ("山口", "ヤマグチ"), ("松本", "マツモト"), ("井上", "イノウエ"),
    ("木村", "キムラ"), ("林", "ハヤシ"), ("斎藤", "サイトウ"), ("清水", "シミズ"),
    ("山崎", "ヤマザキ"), ("森", "モリ"), ("池田", "イケダ"), ("橋本", "ハシモト"),
    ("阿部", "アベ"), ("石川", "イシカワ"), ("前田", "マエダ"), ("藤田", "フジタ"),
    ("小川", "オガワ"), ("岡田", "オカダ"), ("後藤", "ゴトウ"), ("長谷川", "ハセガワ"),
    ("村上", "ムラカミ"), ("近藤", "コンドウ"), ("石井", "イシイ"), ("坂本", "サカモト"),
    ("遠藤", "エンドウ"), ("青木", "アオキ"), ("藤井", "フジイ"), ("西村", "ニシムラ"),
    ("髙橋", "タカハシ"), ("﨑山", "サキヤマ"),
]
GIVEN_NAMES = [
    ("太郎", "タロウ"), ("花子", "ハナコ"), ("一郎", "イチロウ"), ("美咲", "ミサキ"),
    ("健太", "ケンタ"), ("陽菜", "ヒナ"), ("翔", "ショウ"), ("結衣", "ユイ"),
    ("大輔", "ダイスケ"), ("さくら", "サクラ"), ("蓮", "レン"), ("葵", "アオイ"),
    ("悠真", "ユウマ"), ("凛", "リン"), ("湊", "ミナト"), ("芽依", "メイ"),
    ("誠", "マコト"), ("直樹", "ナオキ"), ("由美", "ユミ"), ("恵子", "ケイコ"),
    ("浩二", "コウジ"), ("和也", "カズヤ"), ("智子", "トモコ"), ("拓海", "タクミ"),
    ("優子", "ユウコ"), ("達也", "タツヤ"), ("真由美", "マユミ"), ("大翔", "ヒロト"),
    ("彩", "アヤ"), ("剛", "ツヨシ"), ("千尋", "チヒロ"), ("学", "マナブ"),
]
# Prefecture, the first digits of its postal codes, its main area code, and some of its
# cities and wards with a town in each.
PLACES = [
    ("東京都", range(100, 209), "03", [("千代田区", "丸の内"), ("中央区", "銀座"), ("港区", "芝"),
                                       ("新宿区", "西新宿"), ("渋谷区", "恵比寿"),
                                       ("世田谷区", "北沢"), ("八王子市", "明神町")]),
    ("大阪府", range(530, 600), "06", [("大阪市北区", "梅田"), ("堺市", "南瓦町"), ("豊中市", "本町")]),
    ("神奈川県", range(210, 260), "045", [("横浜市西区", "高島"), ("川崎市", "駅前本町"),
                                          ("藤沢市", "鵠沼")]),
    ("愛知県", range(440, 500), "052", [("名古屋市中区", "栄"), ("豊田市", "元城町"), ("岡崎市", "康生町")]),
    ("北海道", range(40, 100), "011", [("札幌市北区", "北七条"), ("旭川市", "宮下通")]),
    ("福岡県", range(800, 840), "092", [("福岡市博多区", "博多駅前"), ("久留米市", "城南町")]),
    ("京都府", range(600, 630), "075", [("京都市北区", "紫野"), ("宇治市", "宇治")]),
    ("兵庫県", range(650, 680), "078", [("神戸市中央区", "三宮町"), ("姫路市", "駅前町")]),
    ("埼玉県", range(330, 370), "048", [("さいたま市", "桜木町"), ("川越市", "脇田町")]),
    ("千葉県", range(260, 300), "043", [("千葉市", "富士見"), ("船橋市", "本町")]),
    ("宮城県", range(980, 990), "022", [("仙台市", "一番町")]),
    ("広島県", range(720, 740), "082", [("広島市中区", "紙屋町")]),
]
# A building's name on a second line of the address, as typed into a spreadsheet cell.
BUILDINGS = ["第一ビル", "センタービル", "ハイツ", "コーポ", "マンション", "タワー"]
MOBILE_PREFIXES = ["090", "080", "070"]
CATEGORIES = ["法人", "法人", "個人", "個人", "個人", "代理店", "官公庁"]
NOTES = [
    "至急対応", "請求書送付済み", "要確認", "ポイント付与対象", "住所変更あり",
    "キャンペーン①適用", "担当：営業二課", "前回分と合算", "領収書不要", "再送依頼あり",
    "電話連絡は午後のみ", "振込手数料は先方負担", "ＤＭ不要", "年末調整済", "No.12-345参照",
]
NOTES_WITH_COMMA = ["要確認, 再送", "A社経由、B社宛て, 分割納品", "10,000円値引き済み"]
NOTES_WITH_QUOTE = ['担当者"山田"より連絡', '"至急"扱い']
# Values in which the line breaks of a spreadsheet cell (Alt+Enter) and commas survive only
# by being quoted.
MULTILINE_NOTES = [
    "1行目\n2行目, 続き", "納品先：本社\r\n請求先：支社, 経理部", "要確認\n・住所\n・電話番号",
    "午前指定\r\n不在時は再配達, 連絡不要",
]
VOICED_SURNAMES = [(name, kana) for name, kana in SURNAMES
                   if unicodedata.normalize("NFD", kana) != kana]
HALF_WIDTH_KATAKANA = str.maketrans(
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
    "ァィゥェォッャュョー　",
    "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮｰ ",
)
# A voiced katakana takes two half-width characters: the base and the sound mark.
VOICED = str.maketrans({full: half[0] + half[1] for full, half in zip(
    "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ",
    zip("ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾊﾋﾌﾍﾎ", "ﾞ" * 20 + "ﾟ" * 5))})
FULL_WIDTH_DIGITS = str.maketrans("0123456789", "０１２３４５６７８９")
# Characters CP932 has no code for, as they reach a note: a typographic dash and accents from
# other systems, an emoji, and U+FFFD left by a broken conversion.
OUTSIDE_CP932 = ["—", "é", "😀", "\ufffd", "ø"]

DELIMITERS = {",": ",", "comma": ",", "tab": "\t", "\t": "\t", ";": ";", "semicolon": ";",
              "pipe": "|", "|": "|"}
ENCODINGS = {"utf-8": ("utf-8", b""), "utf-8-bom": ("utf-8", b"\xef\xbb\xbf"),
             "utf-8-sig": ("utf-8", b"\xef\xbb\xbf"), "cp932": ("cp932", b""),
             "utf-16": ("utf-16-le", b"\xff\xfe")}


class Draw:
    """Picks from sequences with one random stream. Only getrandbits and randbytes draw, whose
    output for a seed is fixed (random's other methods changed between Python versions)."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def below(self, n):
        return self.rng.getrandbits(32) % n

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, percent):
        return self.below(100) < percent


def quote_for(delimiter):
    def quote(value):
        if delimiter in value or '"' in value or "\n" in value or "\r" in value:
            return '"' + value.replace('"', '""') + '"'
        return value
    return quote


def make_person(draw):
    surname, surname_kana = draw.pick(SURNAMES)
    given, given_kana = draw.pick(GIVEN_NAMES)
    space = "\u3000" if draw.chance(40) else " "
    return surname + space + given, surname_kana + " " + given_kana


def make_place(draw):
    prefecture, postal_prefixes, area_code, cities = draw.pick(PLACES)
    city, town = draw.pick(cities)
    postal = f"{draw.pick(postal_prefixes):03d}-{draw.below(10000):04d}"
    if draw.chance(35):
        phone = f"{draw.pick(MOBILE_PREFIXES)}-{draw.below(10000):04d}-{draw.below(10000):04d}"
    elif len(area_code) == 2:
        phone = f"{area_code}-{draw.below(9000) + 1000}-{draw.below(10000):04d}"
    else:
        phone = f"{area_code}-{draw.below(900) + 100}-{draw.below(10000):04d}"
    # Tokyo's wards keep their prefecture; an address elsewhere often leaves it out.
    if city.endswith("区") and not city.count("市") or draw.chance(50):
        city = prefecture + city
    address = f"{city}{town}{draw.below(9) + 1}-{draw.below(30) + 1}-{draw.below(20) + 1}"
    return postal, phone, address


def make_amount(draw):
    digits = draw.pick([3, 4, 4, 5, 5, 5, 6, 6, 7])
    return str(draw.below(9 * 10 ** (digits - 1)) + 10 ** (digits - 1))


def make_note(draw):
    roll = draw.below(100)
    if roll < 65:
        return ""
    if roll < 90:
        return draw.pick(NOTES)
    if roll < 96:
        return draw.pick(NOTES_WITH_COMMA)
    return draw.pick(NOTES_WITH_QUOTE)


class Corpus:
    """Pools of ready-made (quoted and joined) values; a row is a few lookups and a format."""

    def __init__(self, seed, delimiter, extra_columns, dirty_percent, cp932):
        self.seed = seed
        self.delimiter = delimiter
        self.quote = quote_for(delimiter)
        self.extra_columns = extra_columns
        self.dirty_threshold = round(dirty_percent / 100 * 65536)
        self.cp932 = cp932
        draw = Draw(seed)
        d = delimiter
        q = self.quote
        # Raw values for the rows that get a problem; joined, quoted text for the others.
        people = [make_person(draw) for _ in range(POOL)]
        places = [make_place(draw) for _ in range(POOL)]
        amounts = [make_amount(draw) for _ in range(POOL)]
        # Dates as a spreadsheet writes them, without leading zeros.
        dates = [f"{2019 + draw.below(8)}/{draw.below(12) + 1}/{draw.below(28) + 1}"
                 for _ in range(POOL)]
        tails = [(draw.pick(CATEGORIES), make_note(draw)) for _ in range(POOL)]
        numbers = [str(draw.below(100000)) for _ in range(POOL)]
        self.people, self.places, self.amounts = people * REPEAT, places * REPEAT, amounts * REPEAT
        self.dates, self.tails, self.numbers = dates * REPEAT, tails * REPEAT, numbers * REPEAT
        self.people_text = [q(a) + d + q(b) for a, b in people] * REPEAT
        self.places_text = [d.join(map(q, p)) for p in places] * REPEAT
        self.dates_text = [q(v) for v in dates] * REPEAT
        self.tails_text = [q(a) + d + q(b) for a, b in tails] * REPEAT

    def header(self):
        names = ["顧客ID", "氏名", "フリガナ", "郵便番号", "電話番号", "住所", "金額", "登録日",
                 "区分", "備考"]
        names += [f"項目{11 + k}" for k in range(self.extra_columns)]
        return self.delimiter.join(map(self.quote, names)) + "\r\n"

    def batch(self, number, count):
        """The lines of rows number*BATCH .. number*BATCH+count-1 (count <= BATCH)."""
        rng = random.Random(self.seed * 1_000_003 + number)
        # Always the whole batch's draws, so that a shorter file is a prefix of a longer one.
        draws = array.array("H", rng.randbytes(2 * 6 * BATCH))
        if sys.byteorder == "big":
            draws.byteswap()
        extra = None
        if self.extra_columns:
            extra = array.array("H", rng.randbytes(2 * self.extra_columns * BATCH))
            if sys.byteorder == "big":
                extra.byteswap()
        d = self.delimiter
        first = number * BATCH + 1
        people, places, amounts = self.people_text, self.places_text, self.amounts
        dates, tails = self.dates_text, self.tails_text
        columns = [draws[k:6 * count:6] for k in range(6)]
        if extra is None:
            lines = [f"K{first + i:08d}{d}{people[a]}{d}{places[b]}{d}{amounts[c]}{d}"
                     f"{dates[e]}{d}{tails[f]}\r\n"
                     for i, a, b, c, e, f in zip(range(count), *columns[:5])]
        else:
            k = self.extra_columns
            numbers = self.numbers
            lines = [f"K{first + i:08d}{d}{people[a]}{d}{places[b]}{d}{amounts[c]}{d}"
                     f"{dates[e]}{d}{tails[f]}{d}"
                     + d.join([numbers[x] for x in extra[i * k:(i + 1) * k]]) + "\r\n"
                     for i, a, b, c, e, f in zip(range(count), *columns[:5])]
        problems = Draw(rng.getrandbits(64))
        threshold = self.dirty_threshold
        for i, roll in enumerate(columns[5]):
            if roll < threshold:
                fields = self.fields(first + i, [c[i] for c in columns[:5]],
                                     extra[i * self.extra_columns:(i + 1) * self.extra_columns]
                                     if extra is not None else ())
                lines[i] = self.spoil(fields, roll, problems)
        return lines

    def fields(self, row_id, picks, extra):
        a, b, c, e, f = picks
        return [f"K{row_id:08d}", *self.people[a], *self.places[b], self.amounts[c],
                self.dates[e], *self.tails[f], *(self.numbers[x] for x in extra)]

    def spoil(self, fields, roll, draw):
        """The line of `fields` with one problem; the kind follows from the row's roll."""
        kind = roll % 8
        if self.cp932 and kind in (3, 4):
            kind = 0
        if kind == 0:  # C001: the export cut the row short
            fields = fields[:1 + draw.below(len(fields) - 1)]
        elif kind == 1:  # C002: some digits typed in full width
            column = draw.pick([3, 4, 6])
            value = fields[column]
            cut = 1 + draw.below(len(value) - 1)
            fields[column] = value[:cut].translate(FULL_WIDTH_DIGITS) + value[cut:]
        elif kind == 2:  # C003: katakana from an old system, in half width
            fields[2] = fields[2].translate(VOICED).translate(HALF_WIDTH_KATAKANA)
        elif kind == 3:  # C004
            if draw.chance(30):
                fields[1] = "𠮷" + fields[1][1:]  # the variant of 吉 some surnames use
            else:
                fields[9] += draw.pick(OUTSIDE_CP932)
        elif kind == 4:  # C005: a reading from a Mac, with the sound marks detached
            if unicodedata.normalize("NFD", fields[2]) == fields[2]:
                surname, surname_kana = draw.pick(VOICED_SURNAMES)
                fields[1] = surname + fields[1][len(fields[1].split()[0]):]
                fields[2] = surname_kana + fields[2][fields[2].index(" "):]
            fields[2] = unicodedata.normalize("NFD", fields[2])
        elif kind == 5:  # C006: characters lost in a conversion
            column = draw.pick([1, 5, 9])
            fields[column] = (fields[column][:1] + "??" + fields[column][2:]
                              if fields[column] else "???")
        elif kind == 6:  # C007: a trailing space on the last value
            fields[-1] += draw.pick([" ", "\u3000", "  "])
            if fields[-1].strip() == "":
                fields[-1] = "確認中" + fields[-1]
        else:  # a value over several lines, with commas
            if draw.chance(50):
                fields[5] += f"\n{draw.pick(BUILDINGS)} {draw.below(12) + 1}F, 受付"
            else:
                fields[9] = draw.pick(MULTILINE_NOTES)
        return self.delimiter.join(map(self.quote, fields)) + "\r\n"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--encoding", default="utf-8", choices=sorted(ENCODINGS))
    parser.add_argument("--delimiter", default=",", choices=sorted(DELIMITERS))
    parser.add_argument("--extra-columns", type=int, default=0)
    parser.add_argument("--dirty", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args(argv)
    if arguments.rows < 0 or arguments.extra_columns < 0:
        parser.error("--rows and --extra-columns take a number of 0 or more")
    if not 0 <= arguments.dirty <= 100:
        parser.error("--dirty takes a percentage from 0 to 100")
    return arguments


def main(argv):
    arguments = parse_arguments(argv)
    codec, prefix = ENCODINGS[arguments.encoding]
    corpus = Corpus(arguments.seed, DELIMITERS[arguments.delimiter], arguments.extra_columns,
                    arguments.dirty, codec == "cp932")
    out = sys.stdout.buffer if arguments.out == "-" else open(arguments.out, "wb")
    with out:
        out.write(prefix + corpus.header().encode(codec))
        for number in range((arguments.rows + BATCH - 1) // BATCH):
            count = min(BATCH, arguments.rows - number * BATCH)
            out.write("".join(corpus.batch(number, count)).encode(codec))


if __name__ == "__main__":
    main(sys.argv[1:])
