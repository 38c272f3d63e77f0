#pragma once

#include "read/ascending_numbers.h"

namespace kelvra {

// Row numbers in ascending order, four bytes each: the rows of a result, kept as the record
// keeps its own.
using RowNumbers = AscendingNumbers;

} // namespace kelvra
