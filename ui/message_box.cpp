#include "ui/message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvra {

namespace {

// Share of the usable screen a message may take; the rest is frame, icon and button.
constexpr double SCREEN_SHARE = 0.7;

QStyle::StandardPixmap icon_pixmap(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Critical:
        return QStyle::SP_MessageBoxCritical;
    case QMessageBox::Warning:
        return QStyle::SP_MessageBoxWarning;
    case QMessageBox::Question:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

QSize available_size(const QWidget* parent) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
}

// Lines measured for the width; a long list's later lines are of the same kind, and the
// text area wraps one that is wider.
constexpr qsizetype MEASURED_LINES = 500;

// Width and height of `text` set line by line without wrapping.
QSize text_extent(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    qsizetype lines = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (lines < MEASURED_LINES)
            widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
        ++lines;
    }
    const qsizetype height = lines * metrics.lineSpacing();
    return {widest, static_cast<int>(std::min<qsizetype>(height, QWIDGETSIZE_MAX))};
}

} // namespace

bool message_fits(const QString& text, const QFontMetrics& metrics, const QSize& available) {
    // A platform box wraps long lines to its width, so the height of the wrapped lines decides.
    const int box_width = static_cast<int>(available.width() * SCREEN_SHARE);
    const double box_height = available.height() * SCREEN_SHARE;
    if (box_width <= 0)
        return false;
    qsizetype wrapped = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const int width = metrics.horizontalAdvance(line.toString());
        wrapped += std::max(1, (width + box_width - 1) / box_width);
        if (static_cast<double>(wrapped * metrics.lineSpacing()) > box_height)
            return false;
    }
    return true;
}

ScrollingMessageBox::ScrollingMessageBox(QMessageBox::Icon icon, const QString& title,
                                         const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);

    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);

    auto* icon_label = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_label->setPixmap(
        style()->standardIcon(icon_pixmap(icon), nullptr, this).pixmap(icon_size));
    icon_label->setAlignment(Qt::AlignTop);
    body->addWidget(icon_label);

    text_area_ = new QPlainTextEdit(this);
    text_area_->setReadOnly(true);
    // Lines wider than the box (a very long name) wrap on screen; the text itself is unchanged.
    text_area_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_area_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_area_->setPlainText(text);
    body->addWidget(text_area_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    root->addWidget(buttons);

    // As large as the text needs, but never beyond the share of the screen given to it.
    const QSize available = available_size(parent);
    text_area_->ensurePolished(); // the style sheets' font, not the default one
    const QSize extent = text_extent(text, text_area_->fontMetrics());
    // Icon, margins, the text area's frame and document margins, and its vertical scroll bar.
    const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int chrome_width = icon_size + scroll_bar + 100;
    const int chrome_height = buttons->sizeHint().height() + 60;
    const int width = std::clamp(extent.width() + chrome_width, 360,
                                 std::max(360, static_cast<int>(available.width() * SCREEN_SHARE)));
    const int height =
        std::clamp(extent.height() + chrome_height, 200,
                   std::max(200, static_cast<int>(available.height() * SCREEN_SHARE)));
    resize(width, height);
    setMaximumSize(available);
}

QString ScrollingMessageBox::text() const {
    return text_area_->toPlainText();
}

void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text) {
    const QFontMetrics metrics(parent != nullptr ? parent->font() : QApplication::font());
    if (message_fits(text, metrics, available_size(parent))) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        // Names and error texts may hold "<": the text is shown as it is, never as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    ScrollingMessageBox box(icon, title, text, parent);
    box.exec();
}

} // namespace kelvra
