#pragma once

// What a read gives: a record or the reason there is none, and how a read is carried out.

#include "platform/platform.h"
#include "platform/text_buffer.h"
#include "read/csv_data.h"
#include "read/notices.h"
#include "read/read_choice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvra {

// Why a read failed, with the text the user is shown.
struct ReadError {
    // `cancelled`: the progress hook asked to stop; its text is empty.
    enum class Kind { file_system, decoding, field_too_long, cancelled };
    Kind kind;
    std::string text;
    // `text` without the path (the system's description, or that the file changed while it
    // was read), for callers that name the path their own way; empty when `text` names no
    // path.
    std::string reason = {};
    // A decoding failure of detection on a file that EUC-JP reads: `text` ends with
    // EUCJP_HINT_TEXT, and the file may be opened again as EUC-JP.
    bool readable_as_eucjp = false;
};

// Either a complete record or the reason there is none.
struct ReadResult {
    std::shared_ptr<const CsvData> data;
    ReadError error{ReadError::Kind::file_system, {}};
    // The size of the source in bytes: for a stream, the only record of how much was read.
    std::uint64_t source_bytes = 0;
    [[nodiscard]] bool ok() const noexcept { return data != nullptr; }
};

// The failure of a step that the system refused memory for: "Cannot allocate memory: 'PATH'",
// the text a read gives when a file is too large for memory. Every step after the read (tally,
// report, pre-check, preview) ends with this failure rather than with a crash.
[[nodiscard]] ReadError out_of_memory_error(const std::string& path);

struct EncodingGuess {
    Encoding encoding = Encoding::utf8;
    bool had_bom = false;
};

// How a read is carried out. The defaults are those of the window.
struct ReadOptions {
    // Called from the reading thread now and then (at least once per few megabytes) with the
    // work done so far out of a total that stays the same for the whole read; returning false
    // cancels the read, which then fails with ReadError::Kind::cancelled. The total is twice
    // the file's size: reading and decoding advance `done` over the first half, parsing and
    // checking over the second.
    std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
    // Map the file read-only rather than copying it into memory of the process: for a single
    // pass by a process that ends afterwards (kelvra-cli). A window must not map: another
    // program may truncate the file while the record is held.
    bool map_file = false;
    // Run the extra checks X001 to X007 after the seven.
    bool extra_checks = false;
    // The encoding and the delimiter the user chose; detection for what was not chosen.
    ReadChoice choice;
};

// The decoded text of a whole file; parsing starts at `start` (after a kept byte-order mark).
struct DecodedText {
    TextBuffer text;
    std::size_t start = 0;
    EncodingGuess guess;
    // Size of the source in bytes: the unit of the progress hook's counts.
    std::uint64_t source_bytes = 0;
    // For CP932: UTF-8 up to the byte that made it CP932.
    std::optional<DamagedUtf8> damaged_utf8;
};

// Largest number of characters of one value.
inline constexpr std::size_t FIELD_LIMIT = 131072;

// The system's description of `code` (errno, or GetLastError() on Windows) and the path:
// "No such file or directory: 'PATH'".
[[nodiscard]] ReadError file_system_error(platform::ErrorCode code, const std::string& path);
// The failure of a read whose mapped source another program wrote to meanwhile:
// "ファイルが読み込み中に変更されました: 'PATH'".
[[nodiscard]] ReadError changed_while_read_error(const std::string& path);

} // namespace kelvra
