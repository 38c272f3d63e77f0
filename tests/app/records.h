#pragma once

#include "read/csv_data.h"
#include "tests/support/records.h"

#include <memory>
#include <string>
#include <vector>

// A record built from plain values, as read_csv would build it from a file.
inline std::shared_ptr<const kelvra::CsvData>
make_record(const std::vector<std::vector<std::string>>& rows,
            const std::string& path = "/nonexistent/fixture.csv",
            kelvra::Encoding encoding = kelvra::Encoding::utf8, char delimiter = ',') {
    return std::make_shared<const kelvra::CsvData>(
        kelvra::record_from_values(path, encoding, delimiter, rows));
}
