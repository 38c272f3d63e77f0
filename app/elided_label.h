#pragma once

#include <QLabel>

namespace kelvra {

// A one-line label that, where its text is wider than the label, shows it shortened in the
// middle with "…" instead of cutting off its end. text() stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as it is shown at the label's current width.
    [[nodiscard]] QString shown_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kelvra
