#pragma once

#include "app/data_table_model.h"
#include "app/data_table_rows.h"
#include "read/csv_data.h"
#include "ui/long_operation.h"
#include "ui/prompts.h"

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace kelvra {

// "データ全体": every row of the record in a table of its own window, the cells of the active
// findings marked, with a jump to a row number, the next and previous problem (F8, Shift+F8),
// "問題のある行だけ", a search (Ctrl+F, F3) that runs off the GUI thread, and Ctrl+C. The main
// window keeps one, shows it without blocking itself, and tells it every new record, header
// mode and set of active keys. It only reads the record.
class DataTableWindow final : public QDialog {
    Q_OBJECT

  public:
    explicit DataTableWindow(QWidget* parent = nullptr, Prompts& prompts = platform_prompts());

    // Shows `data` under `mode` with the `active` keys marked. The same record again (a new
    // header mode) keeps the selected row where it is still listed; a new one starts at the top
    // and forgets the search.
    void show_record(std::shared_ptr<const CsvData> data, HeaderMode mode,
                     std::set<IssueKey> active);
    // The keys that mark cells changed; with "問題のある行だけ" the rows are chosen again.
    void set_active(std::set<IssueKey> active);
    // Selects the cell of row `number` in column `column` (or, for WHOLE_ROW_COLUMN, the whole
    // row) and scrolls it into view, showing every row again where the filter hides it. False,
    // with a note on the status line, for the row that names the columns.
    bool show_cell(std::size_t number, std::int64_t column);

    [[nodiscard]] DataTableModel& model() const noexcept { return *table_model; }
    // The selected cell that has the focus frame, by row number and column.
    [[nodiscard]] std::optional<TableCell> current_cell() const;

    // "移動": the row of the number in its field, or the nearest listed one after it (the last
    // when none follows); the status line says where that is not the row asked for.
    void go_to_row();
    // "次の問題" and "前の問題": the next or previous marked cell, or row mark, from the current
    // cell; the status line says when there is none.
    void next_problem();
    void previous_problem();
    // "問題のある行だけ": lists only the active rows (found as a long operation) or all again.
    void set_problem_only(bool on);
    // "次を検索" (also Enter in the field and F3) and "前を検索" (Shift+F3). A new text or column
    // searches the listed rows first, as a long operation; then the next or previous cell with
    // the text is selected.
    void find_next();
    void find_previous();
    // The tab-separated text of the selected cells (table_copy_text), or of the current cell
    // when none is selected; Ctrl+C and "コピー" put it on the clipboard.
    [[nodiscard]] std::string copy_text() const;
    void copy_cells();
    // The line below the table: what the last step found or could not find.
    [[nodiscard]] QString status_text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The rows found for a query among the rows listed now.
    struct Found {
        SearchQuery query;
        RowNumbers rows;
    };

    void build_ui();
    [[nodiscard]] QLayout* build_move_row();
    [[nodiscard]] QLayout* build_search_row();
    void build_table();
    [[nodiscard]] QLayout* build_bottom_row();
    void fill_search_columns();
    void update_count();
    void show_status(const QString& text);
    void move_to_problem(bool forward);
    void find(bool forward);
    void step_to_match(bool forward, bool from_current);
    // Lists `rows` and selects the row of `keep` again, or the nearest listed one after it.
    void list_rows(TableRows rows, std::optional<TableCell> keep);
    // Selects the cell at model row `row`, column `column`; for a row mark the whole row.
    void select(int row, int column, bool whole_row);
    [[nodiscard]] SearchQuery current_query() const;

    Prompts& prompts;
    LongOperation* operation = nullptr;
    DataTableModel* table_model = nullptr;
    QTableView* table = nullptr;
    QLabel* count_label = nullptr;
    QLabel* status_label = nullptr;
    QLineEdit* goto_edit = nullptr;
    QCheckBox* problem_only_check = nullptr;
    QLineEdit* search_edit = nullptr;
    QComboBox* search_column = nullptr;

    std::optional<Found> found;
    // Where the last row mark (a short row) was shown: its first cell.
    std::optional<TableCell> row_mark_shown;
    // The cell made current when rows were listed anew: the next problem may be that cell.
    std::optional<TableCell> start_cell;
};

} // namespace kelvra
