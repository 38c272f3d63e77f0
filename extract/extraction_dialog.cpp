#include "extract/extraction_dialog.h"

// Placeholder until the dialog lands.
namespace kelvra {

ExtractionDialog::ExtractionDialog(std::shared_ptr<const CsvData> data, HeaderMode mode,
                                   QWidget* parent, Prompts& prompts_)
    : QDialog(parent), csv_data(std::move(data)), header_mode(mode), prompts(prompts_) {}

} // namespace kelvra
