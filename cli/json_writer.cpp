/*
 * Collects JSON text in a string buffer and passes it to the stream whenever the limit is reached.
 * string() and string_lossy() put quotes around what escaped() produces, key() builds on string(),
 * and all of them, like number(), end in the raw() overloads, which decide when to flush. What is
 * still buffered reaches the stream through flush() or the destructor, so the stream has to
 * outlive the writer.
 */
#include "cli/json_writer.h"

#include "text/utf8.h"

#include <charconv>
#include <ostream>

namespace kelvra::cli {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD

// Takes an unsigned byte on purpose: as a negative char, every byte of a non-ASCII character would
// compare below 0x20 and be escaped.
constexpr bool needs_escape(unsigned char byte) noexcept {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

} // namespace

JsonWriter::JsonWriter(std::ostream& out, std::size_t buffer_bytes)
    : out_(out), limit_(buffer_bytes) {
    // The single-character raw() can push one byte past a buffer that is exactly full before it
    // flushes; the spare room avoids a reallocation then.
    buffer_.reserve(buffer_bytes + 64);
}

JsonWriter::~JsonWriter() {
    flush();
}

void JsonWriter::flush() {
    if (!buffer_.empty())
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    out_.flush();
}

void JsonWriter::raw(std::string_view text) {
    if (buffer_.size() + text.size() > limit_) {
        // What is buffered goes out first, or a large piece written directly would overtake it.
        flush();
        // A piece larger than the buffer goes straight to the stream.
        if (text.size() >= limit_) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return;
        }
    }
    buffer_.append(text);
}

void JsonWriter::escaped(std::string_view utf8) {
    // Copy the runs that need no escape in one piece; values rarely need any.
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (!needs_escape(byte))
            continue;
        // For a"b the quote is at i = 1: this emits a, then the escape follows, run becomes 2, and
        // the call after the loop emits b. Between adjacent escapes the run is empty and adds
        // nothing.
        raw(utf8.substr(run, i - run));
        if (byte == '"') {
            raw("\\\"");
        } else if (byte == '\\') {
            raw("\\\\");
        } else {
            constexpr char HEX[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
            raw(std::string_view(escape, sizeof escape));
        }
        run = i + 1;
    }
    raw(utf8.substr(run));
}

void JsonWriter::string(std::string_view utf8) {
    raw('"');
    escaped(utf8);
    raw('"');
}

void JsonWriter::string_lossy(std::string_view bytes) {
    raw('"');
    while (!bytes.empty()) {
        const std::size_t bad = utf8_invalid_offset(bytes);
        if (bad == std::string_view::npos) {
            escaped(bytes);
            break;
        }
        escaped(bytes.substr(0, bad));
        raw(REPLACEMENT);
        // Skip the offending byte and any continuation bytes that belonged to it.
        std::size_t next = bad + 1;
        // Continuation bytes have the form 10xxxxxx, so a sequence cut short gives one U+FFFD, not
        // one for each byte.
        while (next < bytes.size() && (static_cast<unsigned char>(bytes[next]) & 0xC0) == 0x80)
            ++next;
        bytes.remove_prefix(next);
    }
    raw('"');
}

void JsonWriter::key(std::string_view name) {
    string(name);
    raw(':');
}

void JsonWriter::number(std::int64_t value) {
    // The longest value, the minimum with its sign, takes 20 characters, so the conversion cannot
    // run out of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    raw(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void JsonWriter::number(std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    raw(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

} // namespace kelvra::cli
