/*
 * Builds the whole block once in the constructor; afterwards only texts, visibility and enabled
 * states change. refresh_info fills it from a record and clear puts it back to its start. Both set
 * loaded and shown_choice before they touch the reading box, because the box's changed signal
 * leads to update_reopen_button. No file is read again here: the two buttons emit
 * reopen_requested, one with the box's choice, the other with replacing UTF-8 and the delimiter in
 * shown_choice.
 */
#include "app/info_panel.h"

#include "app/info_model.h"
#include "app/panel_parts.h"
#include "platform/paths.h"
#include "results/facts.h"
#include "text/text.h"
#include "ui/reading_choice_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace kelvra {

namespace {

// The labels' object names, in INFO_KEYS order.
constexpr std::array<const char*, INFO_KEYS.size()> INFO_OBJECT_NAMES = {
    "fileNameInfo", "fileSizeInfo",     "encodingInfo",   "delimiterInfo",
    "rowCountInfo", "dataRowCountInfo", "columnCountInfo"};

} // namespace

InfoPanel::InfoPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("infoFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(2);
    layout->addWidget(section_title(QStringLiteral("基本情報：")));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    QVBoxLayout* column_layouts[INFO_COLUMNS];
    for (auto*& column : column_layouts) {
        column = new QVBoxLayout;
        column->setSpacing(0);
        columns->addLayout(column, 1);
    }
    for (std::size_t p = 0; p < INFO_KEYS.size(); ++p) {
        auto* label = new QLabel(qs(info_start_text(INFO_KEYS[p])));
        label->setObjectName(QLatin1String(INFO_OBJECT_NAMES[p]));
        label->setMinimumHeight(18);
        label->setWordWrap(true);
        // The remainder deals the labels out row by row: positions 0, 3 and 6 land in the first
        // column, 1 and 4 in the second, 2 and 5 in the third.
        column_layouts[p % INFO_COLUMNS]->addWidget(label);
        info_labels[p] = label;
    }
    // The labels were created without a parent; joining the panel's own layout makes the panel
    // their parent and owner.
    layout->addLayout(columns);

    auto* reading_line = new QHBoxLayout;
    reading_line->setSpacing(8);
    auto* reading_title = new QLabel(QStringLiteral("読み込み方法："));
    reading_title->setObjectName(QStringLiteral("readingTitle"));
    reading_line->addWidget(reading_title);
    reading = new ReadingChoiceBox;
    reading_line->addWidget(reading);
    reopen_button = new QPushButton(QStringLiteral("この設定で開き直す"));
    reopen_button->setObjectName(QStringLiteral("reopenButton"));
    reading_line->addWidget(reopen_button);
    reading_line->addStretch(1);
    layout->addLayout(reading_line);
    reading->setEnabled(false);
    reopen_button->setEnabled(false);
    connect(reading, &ReadingChoiceBox::changed, this, &InfoPanel::update_reopen_button);
    connect(reopen_button, &QPushButton::clicked, this, [this] {
        // An empty choice emits nothing; only a present one may be dereferenced.
        if (const auto choice = reading->choice())
            emit reopen_requested(*choice);
    });

    auto* notices_line = new QHBoxLayout;
    notices_label = new QLabel;
    notices_label->setObjectName(QStringLiteral("readingNotices"));
    // Qt's automatic format could take a notice with angle brackets for markup; plain text shows
    // it as written.
    notices_label->setTextFormat(Qt::PlainText);
    notices_label->setWordWrap(true);
    notices_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The amber of the summary line while findings wait to be checked.
    notices_label->setStyleSheet(QStringLiteral("color: #9a5b00;"));
    notices_label->hide();
    notices_line->addWidget(notices_label, 1);
    reopen_replacing_button =
        new QPushButton(QStringLiteral("UTF-8 として開き直す（読めないバイトを�にする）"));
    reopen_replacing_button->setObjectName(QStringLiteral("reopenReplacingButton"));
    reopen_replacing_button->hide();
    notices_line->addWidget(reopen_replacing_button, 0, Qt::AlignTop);
    layout->addLayout(notices_line);
    connect(reopen_replacing_button, &QPushButton::clicked, this, [this] {
        // shown_choice is read at the click, not when the connection is made, so the delimiter is
        // the one of the file shown then.
        emit reopen_requested(ReadChoice{InputEncoding::utf8_replace, shown_choice.delimiter});
    });
}

void InfoPanel::update_reopen_button() {
    reopen_button->setEnabled(loaded && reading->choice().has_value());
}

void InfoPanel::refresh_info(const CsvData& data) {
    const auto texts = info_texts(data, current_file_size(data.path()));
    for (std::size_t i = 0; i < info_labels.size(); ++i)
        info_labels[i]->setText(qs(texts[i]));
    QStringList notices;
    for (const Notice& notice : reading_notices(data))
        notices << qs(notice.text);
    notices_label->setText(notices.join(QLatin1Char('\n')));
    notices_label->setVisible(!notices.isEmpty());
    // Depends on the damage notice alone: other notices appear without this button.
    reopen_replacing_button->setVisible(data.notices().damaged_utf8.has_value());
    shown_choice = data.read_choice();
    loaded = true;
    // If this emits changed, update_reopen_button runs at once and needs loaded to be set already.
    reading->set_choice(shown_choice);
    reading->setEnabled(true);
    // Called directly so that the button does not depend on the box having emitted changed.
    update_reopen_button();
}

void InfoPanel::clear() {
    for (std::size_t i = 0; i < info_labels.size(); ++i)
        info_labels[i]->setText(qs(info_start_text(INFO_KEYS[i])));
    notices_label->clear();
    notices_label->hide();
    reopen_replacing_button->hide();
    loaded = false;
    shown_choice = {};
    reading->set_choice({});
    reading->setEnabled(false);
    update_reopen_button();
}

} // namespace kelvra
