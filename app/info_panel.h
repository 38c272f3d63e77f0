#pragma once

#include "app/info_model.h"
#include "read/csv_data.h"

#include <QFrame>

#include <array>

class QLabel;

namespace kelvra {

// The basic information block "基本情報：": seven labels, a key and its value each, dealt out
// over three columns, and below them the reading notices of the file, when it has any.
class InfoPanel final : public QFrame {
    Q_OBJECT

  public:
    explicit InfoPanel(QWidget* parent = nullptr);

    // Shows the facts of `data`, with the file's size as the file system reports it now.
    void refresh_info(const CsvData& data);
    // Shows the keys alone, as before the first load.
    void clear();

  private:
    // In the order of INFO_KEYS.
    std::array<QLabel*, INFO_KEYS.size()> info_labels{};
    // One line per notice, in the warning colour; hidden while there is none.
    QLabel* notices_label = nullptr;
};

} // namespace kelvra
