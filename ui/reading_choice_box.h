#pragma once

// The two choices of how a file is read, its encoding and its delimiter, as a row of widgets:
// shown in the window's reading line and in the open dialog.

#include "read/read_choice.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;

namespace kelvra {

class ReadingChoiceBox final : public QWidget {
    Q_OBJECT

  public:
    explicit ReadingChoiceBox(QWidget* parent = nullptr);

    // The choice shown; nullopt while "その他" holds no usable character.
    [[nodiscard]] std::optional<ReadChoice> choice() const;
    // The encoding chosen, whatever the delimiter's state.
    [[nodiscard]] InputEncoding encoding() const;
    void set_choice(ReadChoice choice);

    QComboBox* encoding_combo = nullptr;  // the labels of INPUT_ENCODINGS
    QComboBox* delimiter_combo = nullptr; // 自動判定, the four by name, その他
    QLineEdit* other_delimiter = nullptr; // the character of その他

  signals:
    void changed();
};

// The delimiter combo's entry "その他": one character typed beside it.
inline constexpr const char* OTHER_DELIMITER_LABEL = "その他";

} // namespace kelvra
