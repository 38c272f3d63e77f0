// Windows refuses to truncate a file while a view of it is mapped (ERROR_USER_MAPPED_FILE), so
// a mapped source never loses pages under the reader; a write that keeps the size is still
// found by PageRegion::file_changed().

#include "platform/mapped_file_guard.h"

namespace kelvra {

void install_mapped_file_guard(std::string_view, std::string_view, int) {}

} // namespace kelvra
