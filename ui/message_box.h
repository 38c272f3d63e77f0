#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QSize>
#include <QString>

class QPlainTextEdit;

namespace kelvra {

// A message box for a text too long for the screen: the same icon, title and OK button as a
// platform message box, the text (unchanged) in a read-only area that scrolls, and a size
// capped to the screen so that the button stays within reach. The text can be selected and
// copied, which helps with a list of thousands of lines.
class ScrollingMessageBox : public QDialog {
  public:
    ScrollingMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                        QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;

  private:
    QPlainTextEdit* text_area_ = nullptr;
};

// Whether a platform message box showing `text` would fit into `available` (the usable part of
// the screen) with room for its frame and button.
[[nodiscard]] bool message_fits(const QString& text, const QFontMetrics& metrics,
                                const QSize& available);

// Shows `text` modally: in a platform message box when it fits on the screen, otherwise in a
// ScrollingMessageBox.
void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text);

} // namespace kelvra
