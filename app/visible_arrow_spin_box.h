#pragma once

#include <QSpinBox>

namespace kelvra {

// A spin box that paints its own up and down arrows on top of the normal painting, so that
// they stay visible whatever the platform style or a style sheet does to the button areas.
class VisibleArrowSpinBox : public QSpinBox {
    Q_OBJECT

  public:
    explicit VisibleArrowSpinBox(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kelvra
