#pragma once

// Small pieces that the window's panels share.

#include "ui/strings.h"

#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace kelvra {

// A value or a row's text on one line of a table: every line break shown as "↵".
[[nodiscard]] QString one_line(QString text);

// A block's title label ("基本情報：" …), named for the style sheet's section title rule.
[[nodiscard]] QLabel* section_title(const QString& text);

// The mark of a row header (or column name) whose row (or cell) has a finding of its own: an
// amber triangle, as the style sheet draws header sections and leaves out their background
// colours.
[[nodiscard]] QIcon mark_icon();

// Switches a widget's screen updates off for the lifetime of the guard, also when filling
// throws.
class UpdatesOff {
  public:
    explicit UpdatesOff(QWidget* widget);
    ~UpdatesOff();
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

  private:
    QWidget* widget;
};

} // namespace kelvra
