#pragma once

#include "app/info_model.h"
#include "read/csv_data.h"
#include "read/read_choice.h"

#include <QFrame>

#include <array>

class QLabel;
class QPushButton;

namespace kelvra {

class ReadingChoiceBox;

// The basic information block "基本情報：": seven labels, a key and its value each, dealt out
// over three columns; below them the reading line "読み込み方法：", the encoding and delimiter to
// read the file with and "この設定で開き直す"; then the reading notices of the file, when it has
// any, with "UTF-8 として開き直す（読めないバイトを�にする）" beside UTF-8 damaged by a byte.
class InfoPanel final : public QFrame {
    Q_OBJECT

  public:
    explicit InfoPanel(QWidget* parent = nullptr);

    // Shows the facts of `data`, with the file's size as the file system reports it now, and
    // the way it was read in the reading line.
    void refresh_info(const CsvData& data);
    // Shows the keys alone, as before the first load.
    void clear();

    ReadingChoiceBox* reading = nullptr;
    QPushButton* reopen_button = nullptr;           // "この設定で開き直す"
    QPushButton* reopen_replacing_button = nullptr; // beside the damaged-UTF-8 notice

  signals:
    // The file shown is to be read again with `choice`.
    void reopen_requested(kelvra::ReadChoice choice);

  private:
    // In the order of INFO_KEYS.
    std::array<QLabel*, INFO_KEYS.size()> info_labels{};
    // One line per notice, in the warning colour; hidden while there is none.
    QLabel* notices_label = nullptr;
    // The choice the shown file was read with; the delimiter it had when the damaged notice's
    // button reads it again.
    ReadChoice shown_choice;
    bool loaded = false;
    void update_reopen_button();
};

} // namespace kelvra
