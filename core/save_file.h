#pragma once

#include "core/byte_sink.h"

#include <functional>
#include <string>

namespace kelvra {

// How a save ended.
struct SaveResult {
    enum class Kind {
        saved,
        failed,    // the system refused; `text` is its description ("Permission denied")
        abandoned, // the producer gave up (a refusal, a cancel); the target was not touched
    };
    Kind kind = Kind::saved;
    int error = 0;    // errno of a failure
    std::string text; // the system's description of `error`

    [[nodiscard]] bool saved() const noexcept { return kind == Kind::saved; }
};

// Writes the new content into the sink, chunk by chunk. Returns false to give up; it also
// returns false once the sink refused a chunk.
using ContentProducer = std::function<bool(ByteSink&)>;

// Saves what `produce` writes as the content of `path`. The path is bytes, used as given.
// The content is always built completely before the target is touched, so a producer that
// gives up or throws, and a failure while building, leave the target as it was and no
// temporary file behind. What happens then depends on what `path` names:
// - a new name, or a regular file with one link: a temporary file beside it, synced and
//   renamed over it; an existing file's mode bits (setgid and read-only included), owner and
//   group go to the new file (the owner only where the system allows);
// - a regular file with other hard links, or one whose folder refuses new files (a writable
//   file in a read-only folder): the content is built in an unnamed temporary file (in the
//   target's folder when possible, else in $TMPDIR or /tmp) and then copied over the file's
//   own bytes, so every name sees it and the inode, mode and owner stay;
// - a symbolic link: the file it finally points to, by the rules above, even when it does
//   not exist yet; the link itself stays;
// - a character or block device, a FIFO or a socket: opened (a socket connected) and written
//   directly once the content is complete, never replaced;
// - a symbolic-link loop, a missing folder or a folder fails with the system's text, and
//   nothing is created.
// A broken pipe is a failure ("Broken pipe"), never a signal that ends the process.
[[nodiscard]] SaveResult save_file(const std::string& path, const ContentProducer& produce);

// Writes what `produce` writes to the open descriptor `fd` (standard output for "-o -") at
// its current position, once the content is complete; `fd` stays open.
[[nodiscard]] SaveResult save_to_descriptor(int fd, const ContentProducer& produce);

// save_file, except that "-" stands for standard output, as on a command line. A file of
// that name is "./-".
[[nodiscard]] SaveResult save_output(const std::string& path, const ContentProducer& produce);

// Whether `a` and `b` name the same file (device and inode) after following symbolic links;
// false when either cannot be examined (a name that does not exist yet is no other file).
[[nodiscard]] bool same_file(const std::string& a, const std::string& b) noexcept;

} // namespace kelvra
