#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelvra::cli {

// Writes JSON text to a stream in large chunks. The caller lays out the structure (brackets,
// commas, keys); this class escapes strings and formats numbers. Nothing is kept beyond one
// buffer's worth, so arbitrarily large documents stream in constant memory.
class JsonWriter {
  public:
    explicit JsonWriter(std::ostream& out, std::size_t buffer_bytes = std::size_t{1} << 20);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    ~JsonWriter();

    // Text passed through unchanged (punctuation, or text already in JSON form).
    void raw(std::string_view text);
    void raw(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= limit_)
            flush();
    }
    // A quoted string: '"', '\\' and the control characters below U+0020 escaped (the latter
    // as \u00XX); everything else, non-ASCII included, copied as it is. `utf8` must be valid
    // UTF-8.
    void string(std::string_view utf8);
    // As string(), but every byte sequence that is not valid UTF-8 becomes U+FFFD, for text
    // from outside (file names given on the command line).
    void string_lossy(std::string_view bytes);
    // `"key":`.
    void key(std::string_view name);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void boolean(bool value) { raw(value ? "true" : "false"); }

    // Hands the buffer to the stream and flushes the stream.
    void flush();

  private:
    void escaped(std::string_view utf8);

    std::ostream& out_;
    std::string buffer_;
    std::size_t limit_;
};

} // namespace kelvra::cli
