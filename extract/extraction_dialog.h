#pragma once

#include "core/csv_data.h"
#include "theme/prompts.h"

#include <QDialog>
#include <memory>

namespace kelvra {

// The dialog in which the user composes the columns of a new CSV file from the loaded one.
class ExtractionDialog : public QDialog {
    Q_OBJECT

  public:
    ExtractionDialog(std::shared_ptr<const CsvData> csv_data, HeaderMode header_mode,
                     QWidget* parent = nullptr, Prompts& prompts = platform_prompts());

  private:
    std::shared_ptr<const CsvData> csv_data;
    HeaderMode header_mode;
    Prompts& prompts;
};

} // namespace kelvra
