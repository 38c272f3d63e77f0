#pragma once

#include <QFrame>

namespace kelvra {

// The check list "チェック項目一覧": the code and short name of each check, each in the grid
// cell that its catalogue row names. It never changes.
class CheckList final : public QFrame {
    Q_OBJECT

  public:
    explicit CheckList(QWidget* parent = nullptr);
};

} // namespace kelvra
