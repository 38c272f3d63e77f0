#pragma once

#include <string>
#include <string_view>

namespace kelvra::cli {

// `bytes` as plain text that cannot drive a terminal: every control character but tab (C0,
// DEL, and C1 U+0080-U+009F) and every byte that is not part of valid UTF-8 is shown as an
// escape (`\x1b`, `\x7f`, `\u0085`, `\xff`); everything else is copied as it is. A name with a
// line break thus stays on one line, and an escape sequence in a value is printed, not obeyed.
[[nodiscard]] std::string terminal_text(std::string_view bytes);

} // namespace kelvra::cli
