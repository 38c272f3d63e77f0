#include "report/report.h"

// Placeholder until the report builder lands.
namespace kelvra {

void build_report(const CsvData&, const ReportOptions&, std::uint64_t, std::ostream&) {}
std::string write_report_file(const std::string&, const CsvData&, const ReportOptions&) {
    return "not available yet";
}
void export_report(QWidget*, Prompts&, const CsvData&, const std::function<ReportOptions()>&) {}

} // namespace kelvra
