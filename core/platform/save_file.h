#pragma once

#include "platform/byte_sink.h"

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
    int error = 0;    // errno of a failure (GetLastError() on Windows)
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
//   renamed over it. The temporary file is created 0600 when it replaces a file (0666 less
//   the umask for a new name) and removed again by a termination signal (see
//   process_guards.h). An existing file's mode bits (setgid and read-only included), owner,
//   group, access ACL and user.* attributes go to the new file (the owner only where the
//   system allows); what cannot be copied leaves access narrower, never wider;
// - a regular file with other hard links, or one whose folder refuses new files (a writable
//   file in a read-only folder): the content is built in an unnamed temporary file (in the
//   target's folder when possible, else in $TMPDIR or /tmp) and then copied over the file's
//   own bytes, so every name sees it and the inode, mode and owner stay; termination signals
//   wait until that copy is complete;
// - a symbolic link: the file it finally points to, by the rules above, even when it does
//   not exist yet; the link itself stays. Links are followed from folder descriptors, so a
//   folder whose absolute path is longer than the system's limit works too;
// - a character or block device, a FIFO or a socket: opened (a socket connected) and written
//   directly once the content is complete, never replaced;
// - a symbolic-link loop, a missing folder or a folder fails with the system's text, and
//   nothing is created.
// A broken pipe is a failure ("Broken pipe"), never a signal that ends the process.
// On Windows the path is UTF-8. A read-only file, a folder, a file another program holds
// without sharing writes and a missing folder fail with the system's text before anything is
// built. Otherwise the content is built in a temporary file beside the target, flushed, and
// swapped in by ReplaceFileW, which keeps the old file's attributes and security, or by
// MoveFileExW with write-through for a new name. NUL and other devices are written directly
// once the content is complete.
[[nodiscard]] SaveResult save_file(const std::string& path, const ContentProducer& produce);

// Writes what `produce` writes to the open descriptor `fd` (standard output for "-o -") at
// its current position, once the content is complete; `fd` stays open.
[[nodiscard]] SaveResult save_to_descriptor(int fd, const ContentProducer& produce);

// save_file, except that "-" stands for standard output, as on a command line (a file of
// that name is "./-"), and so does a name of the process's own standard output: /dev/stdout,
// /dev/fd/1, /proc/self/fd/1, or any name of the regular file it writes to. Standard output
// is written at its position (see save_to_descriptor), never replaced or truncated, so what
// was written there before stays.
[[nodiscard]] SaveResult save_output(const std::string& path, const ContentProducer& produce);

// Whether writing `output` by save_output's rules may write over the file that `source`
// names, "-" being standard input: the same device and inode after following symbolic links,
// and a regular file or block device (a terminal or pipe that is both loses nothing). When a
// file on disk would be written and the identity of either cannot be read, the answer is yes:
// a write that cannot tell is refused. A name that does not exist yet, or that the write could
// not reach either (a missing folder), is no other file.
[[nodiscard]] bool output_is_source(const std::string& output, const std::string& source) noexcept;

} // namespace kelvra
