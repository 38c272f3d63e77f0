#pragma once

#include <QFrame>

namespace kelvra {

// The check list "チェック項目一覧": the code and short name of each check in catalogue order,
// C001 to C004 on the first row and C005 to C007 below C001 to C003. It never changes.
class CheckList final : public QFrame {
    Q_OBJECT

  public:
    explicit CheckList(QWidget* parent = nullptr);
};

} // namespace kelvra
