/*
 * Supplies the colours of the light look in two layers: a palette for what Qt styles draw from
 * colour roles, and style sheets for fonts, frames, spacing and widget states. The functions share
 * no state and build their value anew on each call; applying it is up to the caller. Several
 * colours, such as #222222 for text and #cfe8ff for selections, appear in the palette and in both
 * sheets, so a change of shade has to be made in each place.
 */
#include "ui/theme.h"

#include <QColor>

namespace kelvra {

// Starts from Qt's default palette and overwrites nine roles in three colour groups, 27 entries in
// all. Roles outside the table, for example those for links and tool tips, keep what the default
// constructor gave them.
QPalette light_palette() {
    QPalette palette;
    // Colours are kept as "#rrggbb" text, which QColor parses when the loop below runs. A
    // malformed entry would compile and give an invalid colour, so check the spelling when
    // editing.
    const struct {
        QPalette::ColorRole role;
        const char* colour;
    } roles[] = {
        {QPalette::Window, "#f7f7f7"},
        {QPalette::WindowText, "#222222"},
        {QPalette::Base, "#ffffff"},
        {QPalette::AlternateBase, "#f3f3f3"},
        {QPalette::Text, "#222222"},
        {QPalette::Button, "#ffffff"},
        {QPalette::ButtonText, "#222222"},
        {QPalette::Highlight, "#cfe8ff"},
        {QPalette::HighlightedText, "#222222"},
    };
    for (const auto& entry : roles) {
        // Disabled gets the same colours as Active, so the palette alone does not grey a disabled
        // control. That is left to the :disabled rules of the main sheet, with #777777 for text.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, entry.role, QColor(QString::fromLatin1(entry.colour)));
    }
    return palette;
}

// Rule order matters: it decides between rules of equal specificity. The rule after #versionLabel
// greys a disabled button as the spin box rule greys a disabled spin box; it names the buttons
// that have colours of their own, whose id selectors would otherwise win. The rules after it
// grey a disabled check box or radio button too, and give the control that has the keyboard
// focus a clear blue frame (buttons a 2-pixel one, which takes a pixel of their padding so that
// nothing moves), whatever colours it has of its own.
QString main_style_sheet() {
    // The first rule sets the base font, which titles override by id. An id selector outranks a
    // type with a state, so #extractButton needs its own :hover rule: QPushButton:hover cannot
    // change its background. Spin boxes and combos have two :focus rules of equal weight; the
    // later one decides the frame, #3b82c4, while the earlier still sets background and text. A
    // focused button keeps its size because 2 + 6 pixels equal 1 + 7 vertically, and 2 + 13 equal
    // 1 + 14 horizontally. Check boxes and radio buttons carry a transparent border for the same
    // reason.
    return QStringLiteral(
        R"(QWidget { font-family: "Yu Gothic UI"; font-size: 10.5pt; color: #222222; }
QMainWindow { background: #f7f7f7; color: #222222; }
#mainTitle { font-size: 19pt; font-weight: bold; color: #222222; }
#purposeLabel { color: #444444; padding: 0 0 2px 0; }
#fileLabel { color: #444444; padding: 0 0 6px 0; }
QLabel { color: #222222; }
QPushButton { color: #222222; }
QCheckBox { color: #222222; }
QRadioButton { color: #222222; }
QSpinBox, QAbstractSpinBox, QComboBox { background: #ffffff; color: #222222; selection-background-color: #cfe8ff; selection-color: #222222; border: 1px solid #c8c8c8; border-radius: 4px; padding: 3px 6px; }
QSpinBox::up-button, QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 20px; height: 12px; border-left: 1px solid #d0d0d0; background: #f4f4f4; }
QSpinBox::down-button, QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 20px; height: 12px; border-left: 1px solid #d0d0d0; background: #f4f4f4; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover, QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #e8e8e8; }
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed, QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed { background: #d8d8d8; }
QSpinBox:focus, QAbstractSpinBox:focus, QComboBox:focus { background: #ffffff; color: #222222; border: 1px solid #8dbce6; }
QSpinBox:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { background: #f1f1f1; color: #777777; }
QSpinBox QLineEdit, QComboBox QLineEdit { background: #ffffff; color: #222222; selection-background-color: #cfe8ff; selection-color: #222222; border: none; }
QSpinBox QLineEdit:focus, QComboBox QLineEdit:focus { background: #ffffff; color: #222222; }
QComboBox QAbstractItemView { background: #ffffff; color: #222222; selection-background-color: #cfe8ff; selection-color: #222222; }
#checkListFrame { background: #ffffff; border: 1px solid #dddddd; border-radius: 6px; }
#infoFrame, #checkFrame { background: white; border: 1px solid #dddddd; border-radius: 6px; }
#sectionTitle { font-weight: bold; font-size: 11pt; color: #222222; padding-bottom: 2px; border-bottom: 1px solid #dddddd; }
QTableWidget, QTableView#structureTable { background: white; color: #222222; border: 1px solid #dddddd; gridline-color: #e5e5e5; selection-background-color: #dcecff; selection-color: #222222; }
QTableWidget::item, QTableView#structureTable::item { color: #222222; }
QHeaderView::section { background: #eeeeee; color: #222222; padding: 6px; border: 0; border-bottom: 1px solid #d5d5d5; font-weight: bold; }
QPushButton { color: #222222; padding: 7px 14px; border: 1px solid #c8c8c8; border-radius: 5px; background: #ffffff; }
#openButton { color: #222222; background: #ffffff; font-weight: bold; }
#extractButton { color: #222222; background: #ffe1ea; border-color: #efb6c7; font-weight: bold; }
#extractButton:hover { background: #ffd2df; }
#reportButton { color: #222222; background: #eaf2ff; border-color: #bfd2ee; }
#reportButton:hover { background: #dceaff; }
#previewFrame { background: white; border: 1px solid #dddddd; border-radius: 6px; }
QPushButton:hover { background: #eeeeee; }
#dialogTitle { font-size: 13pt; font-weight: bold; color: #222222; padding-bottom: 8px; }
#inputArea { background: #fff1f4; border: 1px solid #efc7d0; border-radius: 7px; }
#buttonArea { background: #f4f4f4; border: 1px solid #dddddd; border-radius: 7px; }
#outputArea { background: #eff9f0; border: 1px solid #c7e3c9; border-radius: 7px; }
QListWidget { color: #222222; }
QListWidget::item { color: #222222; padding: 5px; }
QListWidget::item:selected { background: #cfe8ff; color: #222222; }
QListWidget::item:selected:active { background: #cfe8ff; color: #222222; }
QListWidget::item:selected:!active { background: #dcecff; color: #222222; }
#inputArea QListWidget { background: #fffafb; }
#outputArea QListWidget { background: #fbfffb; }
#areaTitle { font-size: 12pt; font-weight: bold; color: #222222; }
#areaSubTitle { color: #555555; padding-bottom: 4px; }
#buttonArea QPushButton { min-width: 86px; color: #222222; }
#moveButton { background: #ffe1e8; border-color: #e9b9c5; }
#editButton { background: #dff2e1; border-color: #b9d9bd; }
#addBlankButton { background: #ffe1e8; border-color: #e9b9c5; }
#moveButton:hover, #addBlankButton:hover { background: #ffd2dc; }
#editButton:hover { background: #d3ecd6; }
#versionLabel { color: #666666; }
QPushButton:disabled, #extractButton:disabled, #reportButton:disabled { color: #777777; background: #f1f1f1; border-color: #dddddd; }
QCheckBox:disabled, QRadioButton:disabled { color: #777777; }
QCheckBox, QRadioButton { border: 1px solid transparent; border-radius: 3px; }
QCheckBox:focus, QRadioButton:focus { border: 1px solid #3b82c4; }
QLineEdit { background: #ffffff; color: #222222; border: 1px solid #c8c8c8; border-radius: 4px; padding: 3px 5px; selection-background-color: #cfe8ff; selection-color: #222222; }
QLineEdit:focus { border: 1px solid #3b82c4; }
QSpinBox:focus, QAbstractSpinBox:focus, QComboBox:focus { border: 1px solid #3b82c4; }
QTableWidget:focus, QTableView:focus, QListWidget:focus { border: 1px solid #3b82c4; }
QPushButton:focus, #openButton:focus, #extractButton:focus, #reportButton:focus, #moveButton:focus, #editButton:focus, #addBlankButton:focus { border: 2px solid #3b82c4; padding: 6px 13px; }
)");
}

// In Qt a sheet set nearer to a widget wins over an inherited one, whatever the specificity of the
// rules. Inside the dialog these rules therefore beat conflicting ones from the main sheet, while
// properties not mentioned here still come from there, such as the 3px 6px padding of spin boxes.
// The focus rules are repeated for that reason: the plain button and list borders set here would
// otherwise hide the main sheet's focus frames.
QString dialog_style_sheet() {
    // Lists take the pink tint #fffafb by default, and those within #outputArea turn green through
    // the stronger id selector. A selected item keeps #cfe8ff even when its window is inactive,
    // where the main sheet uses the paler #dcecff. As in the main sheet, the second :focus rule
    // for spin boxes and combos has to stay below the first, or the frame falls back to #8dbce6. A
    // change to the button's border or padding needs a matching change in its :focus rule, so that
    // 1 + 7 and 2 + 6 pixels stay equal.
    return QStringLiteral(R"(QDialog { background: #f7f7f7; color: #222222; }
QLabel { color: #222222; background: transparent; }
QFrame#inputArea { background: #fff1f4; border: 1px solid #efc7d0; border-radius: 7px; }
QFrame#buttonArea { background: #f4f4f4; border: 1px solid #dddddd; border-radius: 7px; }
QFrame#outputArea { background: #eff9f0; border: 1px solid #c7e3c9; border-radius: 7px; }
QListWidget { background: #fffafb; color: #222222; border: 1px solid #dddddd; }
#outputArea QListWidget { background: #fbfffb; }
QListWidget::item { color: #222222; padding: 5px; }
QListWidget::item:selected, QListWidget::item:selected:active, QListWidget::item:selected:!active { background: #cfe8ff; color: #222222; }
QPushButton { color: #222222; background: #ffffff; border: 1px solid #c8c8c8; border-radius: 5px; padding: 7px 14px; }
QPushButton:hover { background: #eeeeee; }
QRadioButton { color: #222222; background: transparent; }
#areaTitle { color: #222222; font-size: 12pt; font-weight: bold; background: transparent; }
#areaSubTitle { color: #555555; background: transparent; }
#dialogVersionLabel { color: #777777; background: transparent; padding-left: 12px; }
QSpinBox, QAbstractSpinBox, QComboBox { background: #ffffff; color: #222222; selection-background-color: #cfe8ff; selection-color: #222222; border: 1px solid #c8c8c8; border-radius: 4px; }
QSpinBox:focus, QAbstractSpinBox:focus, QComboBox:focus { background: #ffffff; color: #222222; border: 1px solid #8dbce6; }
QSpinBox QLineEdit, QComboBox QLineEdit { background: #ffffff; color: #222222; border: none; }
QComboBox QAbstractItemView { background: #ffffff; color: #222222; selection-background-color: #cfe8ff; selection-color: #222222; }
QSpinBox:focus, QAbstractSpinBox:focus, QComboBox:focus, QListWidget:focus { border: 1px solid #3b82c4; }
QRadioButton:focus { border: 1px solid #3b82c4; }
QPushButton:focus, #moveButton:focus, #editButton:focus, #addBlankButton:focus { border: 2px solid #3b82c4; padding: 6px 13px; }
)");
}

} // namespace kelvra
