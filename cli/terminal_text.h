#pragma once

#include <string>
#include <string_view>

namespace kelvra::cli {

// `bytes` as plain text that cannot drive a terminal: every control character but tab (C0,
// DEL, and C1 U+0080-U+009F), every bidirectional control (U+202A-U+202E, U+2066-U+2069) and
// every byte that is not part of valid UTF-8 is shown as an escape (`\x1b`, `\x7f`, `\u0085`,
// `\u202e`, `\xff`); everything else is copied as it is. A name with a line break thus stays
// on one line, an escape sequence in a value is printed, not obeyed, and no name is shown in
// an order other than its own.
[[nodiscard]] std::string terminal_text(std::string_view bytes);

} // namespace kelvra::cli
