// The standard corpus: realistic business files of 100,000 and 1,000,000 rows in both input
// encodings, a wide file of 1,000 columns, and the 1,000,000 rows as "Unicode text" (UTF-16).
#include "bench/scenario.h"

namespace {

using kelvra::bench::CorpusFile;

const CorpusFile utf8_100k{"utf8-100k", "--rows 100000 --encoding utf-8"};
const CorpusFile utf8_1m{"utf8-1m", "--rows 1000000 --encoding utf-8"};
const CorpusFile cp932_100k{"cp932-100k", "--rows 100000 --encoding cp932"};
const CorpusFile cp932_1m{"cp932-1m", "--rows 1000000 --encoding cp932"};
const CorpusFile wide{"wide-1000col", "--rows 10000 --extra-columns 990 --encoding utf-8"};
const CorpusFile utf16_1m{"utf16-1m", "--rows 1000000 --encoding utf-16"};

} // namespace
