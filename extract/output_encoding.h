#pragma once

namespace kelvra {

// The encodings an extraction file can be written in. UTF-8 with a byte-order mark is a
// choice for output only (spreadsheet programs on Japanese Windows take UTF-8 without it for
// CP932), so it has no place among the encodings of a loaded file.
enum class OutputEncoding {
    utf8,     // UTF-8 without byte-order mark, the default
    utf8_bom, // EF BB BF, then exactly the UTF-8 file
    cp932,    // after the CP932 pre-check passed
};

// What ends each record of an extraction file.
enum class OutputLineEnd {
    crlf, // CR LF, the default
    lf,
};

} // namespace kelvra
