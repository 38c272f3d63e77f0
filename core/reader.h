#pragma once

#include "csv_data.h"
#include "platform.h"
#include "text_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Reads, decodes and parses the file at `path` into a complete record (counts and findings
// included). On failure no record exists; the error carries the file system's text, the
// decoding failure or the field-length failure.
[[nodiscard]] ReadResult read_csv(const std::string& path, const ReadOptions& options = {});

// The two halves of read_csv. read_source reads and decodes the file (the first half of the
// progress); build_record splits, parses, counts and checks the text (the second half).
[[nodiscard]] bool read_source(const std::string& path, const ReadOptions& options,
                               DecodedText& out, ReadError& error);
[[nodiscard]] ReadResult build_record(const std::string& path, DecodedText decoded,
                                      const ReadOptions& options);

// Reads the whole file and tells its encoding: UTF-16 after its byte-order mark, else UTF-8,
// else CP932. Fails with the file system's error or with the decoding failure when the bytes
// are none of them.
[[nodiscard]] std::optional<EncodingGuess> detect_encoding(const std::string& path,
                                                           ReadError& error);

// The encoding of `bytes` (a whole file's content), or nullopt when neither decodes.
[[nodiscard]] std::optional<EncodingGuess> detect_encoding_of(std::string_view bytes);

// The system's description of `code` (errno, or GetLastError() on Windows) and the path:
// "No such file or directory: 'PATH'".
[[nodiscard]] ReadError file_system_error(platform::ErrorCode code, const std::string& path);
// The failure of a read whose mapped source another program wrote to meanwhile:
// "ファイルが読み込み中に変更されました: 'PATH'".
[[nodiscard]] ReadError changed_while_read_error(const std::string& path);

// The decoding failure's text for a file of `bytes`.
[[nodiscard]] std::string decoding_failure_text(std::string_view bytes);

// Characters of decoded text that the delimiter is judged from.
inline constexpr std::size_t DELIMITER_SAMPLE_CHARS = 10000;

// The delimiter of decoded UTF-8 text, judged from its first DELIMITER_SAMPLE_CHARS
// characters: one of ',', '\t', ';', '|', with ',' whenever the sample does not decide.
[[nodiscard]] char detect_delimiter(std::string_view text);

// read_csv for input open already and read to its end as it comes, never mapped: standard
// input, a pipe, a device, or a file that tells no true size. `path` names it in the record
// and in failures.
[[nodiscard]] ReadResult read_csv_stream(const std::string& path, platform::InputFile& input,
                                         const ReadOptions& options = {});

// Builds a record from the bytes of a whole file as read_csv would from disk (path recorded
// as given). For tests and fuzzing; `options` apply to the parse and checks.
[[nodiscard]] ReadResult read_csv_bytes(const std::string& path, std::string bytes,
                                        const ReadOptions& options = {});

} // namespace kelvra
