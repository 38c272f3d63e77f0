#pragma once

#include "checks/checks.h"
#include "read/csv_data.h"

#include <QFrame>
#include <QIcon>

#include <cstddef>
#include <set>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace kelvra {

class VisibleArrowSpinBox;

// The preview block "読み込みデータ：": the controls that choose the rows and columns shown, and
// the table of at most 10 rows with the cells of active findings highlighted.
class PreviewPanel final : public QFrame {
    Q_OBJECT

  public:
    explicit PreviewPanel(QWidget* parent = nullptr);

    // The value of 表示行数 and the state of "問題のある行だけ", which the report takes too.
    [[nodiscard]] int preview_rows() const;
    [[nodiscard]] bool problem_only() const;

    // Rebuilds the table from `data` under `mode`, highlighting the cells of the `active` keys.
    // A last column below the first is set back to the first without a second refresh.
    void refresh_preview(const CsvData& data, HeaderMode mode, const std::set<IssueKey>& active);
    // After a load of a record of `column_count` columns: enables the controls and sets both
    // column boxes to the range 1 … max(1, column_count), from 1, to at most 20. Each value
    // that changes reports controls_changed.
    void enable_for(std::size_t column_count);
    // As before the first load: the controls disabled, the table empty.
    void clear();

    // The column boxes' range and values.
    struct ColumnChoice {
        int columns;
        int from;
        int to;
    };
    [[nodiscard]] ColumnChoice column_choice() const;
    // Puts a choice back without reporting a change.
    void restore_column_choice(const ColumnChoice& choice);

  signals:
    // The user changed a control or asked for a refresh.
    void controls_changed();
    // "データ全体": the user asked for the table of every row.
    void data_table_requested();

  private:
    VisibleArrowSpinBox* preview_rows_spin = nullptr;
    VisibleArrowSpinBox* preview_col_from = nullptr;
    VisibleArrowSpinBox* preview_col_to = nullptr;
    QPushButton* preview_btn = nullptr;
    QCheckBox* problem_only_check = nullptr;
    QPushButton* data_table_btn = nullptr;
    QTableWidget* preview_table = nullptr;
    QIcon row_mark; // on the header of a row marked as a whole
};

} // namespace kelvra
