#pragma once

#include "read/ascending_numbers.h"

namespace kelvra {

// Where every row starts in the record's text, four bytes a row.
using RowStarts = AscendingNumbers;

} // namespace kelvra
