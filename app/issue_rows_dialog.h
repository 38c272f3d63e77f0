#pragma once

#include "app/issue_rows_model.h"
#include "extract/export.h"
#include "extract/output_encoding.h"
#include "read/csv_data.h"
#include "ui/long_operation.h"
#include "ui/prompts.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace kelvra {

// The rows of one result line: how many there are, a filter, a jump to a row number, the list
// itself, and copying or saving it. Opened from a line of the results list; it only reads the
// record.
class IssueRowsDialog final : public QDialog {
    Q_OBJECT

  public:
    IssueRowsDialog(std::shared_ptr<const CsvData> data, IssueKey key, HeaderMode mode,
                    QWidget* parent = nullptr, Prompts& prompts = platform_prompts());

    [[nodiscard]] IssueRowsModel& model() const noexcept { return *rows_model; }
    // The tab-separated text that Ctrl+C and "コピー" put on the clipboard: the selected rows,
    // or every shown row when none is selected.
    [[nodiscard]] std::string copy_text() const;
    [[nodiscard]] OutputEncoding output_encoding() const;

    // Applies the filter field's text at once (typing applies it after a short pause).
    void apply_filter();
    // Selects the first shown row at or after the number in the jump field (the last shown row
    // when none follows); where that is not the row asked for, the count line says so.
    void go_to_row();
    void copy_rows();
    // "CSVとして書き出す…": the shown rows, through the save dialog.
    void export_csv();
    // "データ全体で表示" (also a double click on a row): closes the dialog, accepted, asking
    // for the current row's cell of the line's column in the data table.
    void show_in_data_table();
    // The cell asked for that way (WHOLE_ROW_COLUMN for a row check), else nullopt.
    [[nodiscard]] std::optional<MarkPosition> cell_to_show() const { return requested_cell; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_ui(const QString& title);
    void update_count();

    std::shared_ptr<const CsvData> data;
    Prompts& prompts;
    IssueRowsModel* rows_model = nullptr;
    LongOperation* operation = nullptr;
    QLabel* count_label = nullptr;
    QLineEdit* filter_edit = nullptr;
    QLineEdit* goto_edit = nullptr;
    QTableView* table = nullptr;
    QRadioButton* utf8_bom_radio = nullptr;
    QRadioButton* utf8_radio = nullptr;
    QRadioButton* cp932_radio = nullptr;
    QTimer* filter_timer = nullptr;
    std::optional<MarkPosition> requested_cell;
};

} // namespace kelvra
