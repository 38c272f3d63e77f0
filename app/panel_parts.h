#pragma once

// Small pieces that the window's panels share.

#include "ui/strings.h"

#include <QString>

class QLabel;
class QWidget;

namespace kelvra {

// A block's title label ("基本情報：" …), named for the style sheet's section title rule.
[[nodiscard]] QLabel* section_title(const QString& text);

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
