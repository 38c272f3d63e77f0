#pragma once

#include "extract/export.h"
#include "extract/extraction_item.h"
#include "extract/output_encoding.h"
#include "read/csv_data.h"
#include "theme/long_operation.h"
#include "theme/prompts.h"

#include <QDialog>
#include <QMetaType>

#include <memory>
#include <vector>

class QBoxLayout;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QShortcut;

Q_DECLARE_METATYPE(kelvra::ExtractionItem)

namespace kelvra {

// Tells the user how a CSV export ended: the CP932 refusal, the failure, or where the file was
// written; a cancelled export leaves the target as it was and needs no word.
void show_export_result(QWidget* parent, Prompts& prompts, const ExportResult& result,
                        const QString& path);

// The dialog in which the user composes the columns of a new CSV file from the loaded one:
// the source columns on the left, the output columns in file order on the right, and the
// output encoding below. It only reads the record; several files can be written per opening.
class ExtractionDialog : public QDialog {
    Q_OBJECT

  public:
    ExtractionDialog(std::shared_ptr<const CsvData> csv_data, HeaderMode header_mode,
                     QWidget* parent = nullptr, Prompts& prompts = platform_prompts());

    // The extraction items of the output list, top to bottom.
    [[nodiscard]] std::vector<ExtractionItem> output_items() const;
    // The encoding of the selected radio button.
    [[nodiscard]] OutputEncoding output_encoding() const;

    // The widgets, under the names the window documents.
    QListWidget* available = nullptr; // one entry per source column, filled once
    QListWidget* selected = nullptr;  // the output columns, top to bottom
    QShortcut* delete_shortcut = nullptr;
    QPushButton* select_all_btn = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* back_btn = nullptr;
    QPushButton* up_btn = nullptr;
    QPushButton* down_btn = nullptr;
    QPushButton* del_btn = nullptr;
    QPushButton* blank_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QRadioButton* cp932_radio = nullptr;
    QRadioButton* utf8_bom_radio = nullptr;
    QRadioButton* utf8_radio = nullptr;
    // Runs the write; busy while it runs.
    LongOperation* operation = nullptr;

  public slots:
    void select_all_available();
    void add_selected();
    void remove_selected();
    void move_up();
    void move_down();
    void add_blank_column();
    void export_csv();

  private:
    void _apply_dialog_style();
    void _build_ui();
    QFrame* _build_input_area();
    QFrame* _build_button_area();
    QFrame* _build_output_area();
    void _build_bottom_bar(QBoxLayout* root);
    void _populate_available();
    // The box that tells how an export ended (none when the user cancelled it).
    void _report_export(const ExportResult& result, const QString& path);
    // Appends `data` unless the output list holds its column already, and makes it the current
    // and only selected entry.
    void _add_output_item(const ExtractionItem& data);
    // The appending part of _add_output_item; null when refused.
    QListWidgetItem* _append_output_item(const ExtractionItem& data);
    // Selects only the entries appended from row `first_new` on and makes the last one current;
    // with nothing appended, the selection stays as it was.
    void _select_appended(int first_new);

    std::shared_ptr<const CsvData> csv_data;
    HeaderMode header_mode;
    Prompts& prompts;
    // Per source column, whether the output list holds it: a column is added at most once, and
    // adding all of thousands of columns stays linear.
    std::vector<bool> in_output;
};

} // namespace kelvra
