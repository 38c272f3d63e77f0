// Reading a CSV file: the bytes from disk, the encoding, the decoded text, the delimiter and
// the rows, ending in a complete record or in the reason there is none.

#include "core/reader.h"

#include "core/cp932.h"
#include "core/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

ReadError file_system_error(int code, const std::string& path) {
    return {ReadError::Kind::file_system, std::string(std::strerror(code)) + ": '" + path + "'"};
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

  private:
    int fd_;
};

// The whole content of the file at `path`. The size from fstat sizes the buffer once; the
// loop still reads to the end, so a file that grows or reports no size is read whole.
bool read_whole_file(const std::string& path, std::string& bytes, ReadError& error) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        error = file_system_error(errno, path);
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = file_system_error(errno, path);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = file_system_error(EISDIR, path);
        return false;
    }
    const auto expected = static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0);
    // One spare byte lets the read that finds the end need no second allocation.
    bytes.resize(expected > 0 ? expected + 1 : std::size_t{64} * 1024);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = file_system_error(errno, path);
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

// Room for decoded CP932 that never needs a second allocation: a byte below 0x80 stays one
// byte, any other byte becomes at most three, and the decoder asks for room a block ahead.
std::size_t cp932_decoded_bound(std::string_view bytes) noexcept {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    std::size_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, bytes.data() + i, 8);
        high +=
            static_cast<std::size_t>((((chunk & HIGH_BITS) >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (; i < bytes.size(); ++i)
        high += static_cast<unsigned char>(bytes[i]) >= 0x80;
    constexpr std::size_t DECODER_LOOKAHEAD = std::size_t{3} * 64 * 1024;
    return bytes.size() + 2 * high + DECODER_LOOKAHEAD;
}

// Decodes `bytes` by the rules of detect_encoding. UTF-8 content becomes the text as it is;
// CP932 is decoded into a new text and the bytes are released before it is returned.
bool decode(std::string bytes, DecodedText& out, ReadError& error) {
    const bool bom = std::string_view(bytes).starts_with(BOM);
    // The mark is itself valid UTF-8, so the rest is valid exactly when the whole is.
    if (is_valid_utf8(bytes)) {
        out.guess = {Encoding::utf8, bom};
        out.start = bom ? BOM.size() : 0;
        out.text = TextBuffer::from_string(std::move(bytes));
        return true;
    }
    std::string text;
    text.reserve(cp932_decoded_bound(bytes));
    if (!cp932_decode(bytes, text)) {
        error = {ReadError::Kind::decoding, decoding_failure_text(bytes)};
        return false;
    }
    std::string().swap(bytes);
    out.guess = {Encoding::cp932, false};
    out.start = 0;
    out.text = TextBuffer::from_string(std::move(text));
    return true;
}

ReadResult failure(ReadError error) {
    return {nullptr, std::move(error)};
}

} // namespace

std::optional<EncodingGuess> detect_encoding_of(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return EncodingGuess{Encoding::utf8, bytes.starts_with(BOM)};
    std::string scratch;
    if (cp932_decode(bytes, scratch))
        return EncodingGuess{Encoding::cp932, false};
    return std::nullopt;
}

std::string decoding_failure_text(std::string_view bytes) {
    constexpr std::string_view reason = "UTF-8 / CP932 のどちらでも読み込めませんでした";
    if (bytes.size() == 1) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[0]));
        return "'unknown' codec can't decode byte 0x" + std::string(hex) +
               " in position 0: " + std::string(reason);
    }
    // The failure names the first 32 bytes at most; an empty content never fails.
    const std::size_t end = std::min<std::size_t>(bytes.size(), 32);
    return "'unknown' codec can't decode bytes in position 0-" +
           std::to_string(end == 0 ? 0 : end - 1) + ": " + std::string(reason);
}

std::optional<EncodingGuess> detect_encoding(const std::string& path, ReadError& error) {
    std::string bytes;
    if (!read_whole_file(path, bytes, error))
        return std::nullopt;
    auto guess = detect_encoding_of(bytes);
    if (!guess)
        error = {ReadError::Kind::decoding, decoding_failure_text(bytes)};
    return guess;
}

bool read_source(const std::string& path, const ReadOptions& options, DecodedText& out,
                 ReadError& error) {
    try {
        std::string bytes;
        if (!read_whole_file(path, bytes, error))
            return false;
        const auto total = 2 * static_cast<std::uint64_t>(bytes.size());
        if (options.progress && !options.progress(total / 2, total)) {
            error = {ReadError::Kind::cancelled, {}};
            return false;
        }
        const std::uint64_t source_bytes = bytes.size();
        if (!decode(std::move(bytes), out, error))
            return false;
        out.source_bytes = source_bytes;
        return true;
    } catch (const std::bad_alloc&) {
        // A file too large for memory is reported like any other failure to read it.
        error = file_system_error(ENOMEM, path);
        return false;
    }
}

ReadResult read_csv_bytes(const std::string& path, std::string bytes) {
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    try {
        decoded.source_bytes = bytes.size();
        if (!decode(std::move(bytes), decoded, error))
            return failure(std::move(error));
    } catch (const std::bad_alloc&) {
        return failure(file_system_error(ENOMEM, path));
    }
    return build_record(path, std::move(decoded), {});
}

ReadResult read_csv(const std::string& path, const ReadOptions& options) {
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    if (!read_source(path, options, decoded, error))
        return failure(std::move(error));
    return build_record(path, std::move(decoded), options);
}

} // namespace kelvra
