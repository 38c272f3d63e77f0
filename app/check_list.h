#pragma once

#include <QFrame>

#include <vector>

class QCheckBox;
class QLabel;

namespace kelvra {

// The check list "チェック項目一覧": the code and short name of each check, each in the grid
// cell that its catalogue row names, and the check box that switches the extra checks on. The
// extra checks' labels show only while the box is ticked.
class CheckList final : public QFrame {
    Q_OBJECT

  public:
    explicit CheckList(QWidget* parent = nullptr);

    [[nodiscard]] bool extra_checks() const;
    // Ticks or unticks the box, and shows or hides the extra checks' labels with it, without
    // reporting a toggle: for a read that did not happen.
    void set_extra_checks(bool on);

  signals:
    // The user ticked or unticked the extra checks' box.
    void extra_checks_toggled(bool on);

  private:
    void show_extra_labels(bool on);

    QCheckBox* extra_box = nullptr;
    std::vector<QLabel*> extra_labels;
};

} // namespace kelvra
