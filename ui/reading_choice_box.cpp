/*
 * Turns a ReadChoice into the state of two combos and a one-character field, and back again. The
 * entry order of the combos follows INPUT_ENCODINGS and DELIMITER_NAMES, so indexes translate
 * directly to table positions. Edits to the three widgets end in changed(), after which a listener
 * can ask choice() for the current state.
 */
#include "ui/reading_choice_box.h"

#include "text/text.h"
#include "ui/strings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace kelvra {

namespace {

// Entries of the delimiter combo: detection, the four by name, then その他.
constexpr int AUTO_ENTRY = 0;
// With four named delimiters this is 1 + 4 = 5, the last entry; the constructor must add the
// entries in this order.
constexpr int OTHER_ENTRY = 1 + static_cast<int>(DELIMITER_NAMES.size());

} // namespace

ReadingChoiceBox::ReadingChoiceBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    encoding_combo = new QComboBox;
    encoding_combo->setObjectName(QStringLiteral("readingEncoding"));
    for (const InputEncodingInfo& info : INPUT_ENCODINGS)
        encoding_combo->addItem(qs(info.label));
    delimiter_combo = new QComboBox;
    delimiter_combo->setObjectName(QStringLiteral("readingDelimiter"));
    // Detection carries the same label in both combos, taken from the first encoding entry.
    delimiter_combo->addItem(qs(INPUT_ENCODINGS[0].label));
    for (const DelimiterName& named : DELIMITER_NAMES)
        delimiter_combo->addItem(qs(delimiter_display_name(named.delimiter)));
    delimiter_combo->addItem(QString::fromUtf8(OTHER_DELIMITER_LABEL));
    other_delimiter = new QLineEdit;
    other_delimiter->setObjectName(QStringLiteral("readingDelimiterChar"));
    other_delimiter->setMaxLength(1);
    other_delimiter->setFixedWidth(32);
    other_delimiter->setEnabled(false);

    layout->addWidget(new QLabel(QStringLiteral("文字コード")));
    layout->addWidget(encoding_combo);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("区切り文字")));
    layout->addWidget(delimiter_combo);
    layout->addWidget(other_delimiter);

    // Connected after the combos are filled, since adding the first item already moves the current
    // index from -1 to 0.
    connect(encoding_combo, &QComboBox::currentIndexChanged, this, &ReadingChoiceBox::changed);
    connect(delimiter_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        other_delimiter->setEnabled(index == OTHER_ENTRY);
        emit changed();
    });
    connect(other_delimiter, &QLineEdit::textChanged, this, &ReadingChoiceBox::changed);
}

InputEncoding ReadingChoiceBox::encoding() const {
    const int index = encoding_combo->currentIndex();
    // The index is -1 when a combo has no selection, which counts as detection.
    return index >= 0 && index < static_cast<int>(INPUT_ENCODINGS.size())
               ? INPUT_ENCODINGS[static_cast<std::size_t>(index)].value
               : InputEncoding::automatic;
}

std::optional<ReadChoice> ReadingChoiceBox::choice() const {
    ReadChoice choice;
    choice.encoding = encoding();
    const int delimiter = delimiter_combo->currentIndex();
    if (delimiter == OTHER_ENTRY) {
        const std::optional<char> typed =
            parse_delimiter_choice(other_delimiter->text().toStdString());
        // Only a character: the words of the CLI ("tab") are not what その他 means.
        if (!typed || *typed == '\0' || other_delimiter->text().size() != 1)
            return std::nullopt;
        choice.delimiter = *typed;
    } else if (delimiter > AUTO_ENTRY) {
        // Entry 0 is detection, so entry 1 maps to table position 0 and entry 4 to position 3.
        choice.delimiter = DELIMITER_NAMES[static_cast<std::size_t>(delimiter - 1)].delimiter;
    }
    return choice;
}

// Can emit changed() several times. On a switch to その他 the first signal comes before the character
// is set, so choice() may briefly be nullopt. An encoding absent from the table leaves its combo
// as it was.
void ReadingChoiceBox::set_choice(ReadChoice choice) {
    for (std::size_t i = 0; i < INPUT_ENCODINGS.size(); ++i)
        if (INPUT_ENCODINGS[i].value == choice.encoding)
            encoding_combo->setCurrentIndex(static_cast<int>(i));
    // A delimiter that is neither '\0' nor in the table stays at その他.
    int entry = choice.delimiter == '\0' ? AUTO_ENTRY : OTHER_ENTRY;
    for (std::size_t i = 0; i < DELIMITER_NAMES.size(); ++i)
        if (DELIMITER_NAMES[i].delimiter == choice.delimiter)
            entry = static_cast<int>(i) + 1;
    // Also enables or disables the character field, through the handler connected in the
    // constructor.
    delimiter_combo->setCurrentIndex(entry);
    other_delimiter->setText(entry == OTHER_ENTRY ? QString(QLatin1Char(choice.delimiter))
                                                  : QString());
}

} // namespace kelvra
