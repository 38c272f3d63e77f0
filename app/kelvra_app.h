#pragma once

#include "app/preview_panel.h"
#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/read_choice.h"
#include "read/read_result.h"
#include "ui/long_operation.h"
#include "ui/prompts.h"

#include <QMainWindow>
#include <QMargins>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <set>

class QBoxLayout;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QWidget;

namespace kelvra {

class CheckList;
class DataTableWindow;
class InfoPanel;
class ResultsList;
class StructureTable;

// The main window. It owns the current record and the ignored set, builds the header bar, the
// header-mode choice and the results frame with its summary line, places the panels (InfoPanel,
// PreviewPanel, StructureTable, CheckList, ResultsList) and wires them: a load, a change of the
// header mode or a ticked line refreshes the panels it concerns. What each panel shows is
// computed by the plain functions of info_model.h, results_model.h and preview_model.h.
//
// Tests find the widgets by their object names, as a user finds them by sight.
class KelvraApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit KelvraApp(Prompts& prompts = platform_prompts(), QWidget* parent = nullptr);

    // Sizes the window for a screen whose available area is `available`, with the window
    // manager's `frame` around the window (see window_fit). The constructor calls it with the
    // area of the screen the window starts on and no frame, as none is known before the window
    // is shown; once the window manager has framed the window, it runs again with that frame.
    void fit_to_screen(QSize available, QMargins frame = {});

    // The file name and the way to read it from the open dialog (also Ctrl+O), then
    // open_path.
    void open_csv();
    // Reads the file at `path` as a long operation (off the GUI thread, with the progress
    // dialog once it takes a while) and then shows it, or the read error; a cancelled read
    // changes nothing. Does nothing while another operation runs. Every way of opening a file
    // ends here: the open button, the command line and a drop.
    void open_path(const QString& path, ReadChoice choice = {});
    // The file shown read again with `choice` (the reading line's "この設定で開き直す", the
    // damaged-UTF-8 notice's button), keeping the ignored lines whose keys are still there.
    void reopen(ReadChoice choice);
    // Shows a record that was read successfully: the file label, every panel, the controls.
    // The keys of `ignored` that have a result line in the record (under some header mode) stay
    // ignored, all others are not: a new file starts with none, the same file read again for the
    // extra checks keeps the user's choices. When the system refuses the memory for the panels,
    // shows the read-error box with the out-of-memory text and keeps the previous record, ignored
    // set and panels.
    void load_record(std::shared_ptr<const CsvData> record, const std::set<IssueKey>& ignored = {});
    // "簡易抽出": a new extraction dialog on the current record and header mode.
    void open_extraction();
    // "解析レポートを書き出す".
    void export_report();
    // The list of the rows of the result line of `key`, in a dialog on the current record;
    // its "データ全体で表示" shows the chosen row in the data table.
    void open_issue_rows(IssueKey key);
    // "データ全体" (also Ctrl+D): the window of every row of the current record, made once and
    // kept in step with the record, the header mode and the ignored lines.
    void open_data_table();
    // Opens the data table at row `number`, column `column` (WHOLE_ROW_COLUMN: the whole row).
    void show_in_data_table(std::size_t number, std::int64_t column);
    // The first row of the line of `key` (the first after the names row in header mode, where
    // it has one) in the data table.
    void show_first_row_in_data_table(IssueKey key);
    // The data table once opened, else null.
    [[nodiscard]] DataTableWindow* data_table_window() const noexcept { return data_table; }

    // The header mode chosen with the three radio buttons.
    [[nodiscard]] HeaderMode _header_mode() const;

    // Each rebuilds its panel from the current record; none does anything without one.
    // refresh_structure also rebuilds the results list and the summary line.
    void refresh_info();
    void refresh_structure();
    void refresh_preview();

    // The keys of the results list's lines that are not ignored.
    [[nodiscard]] std::set<IssueKey> _active_issue_keys() const;

    // The current record; null before the first successful load.
    std::shared_ptr<const CsvData> csv_data;
    std::set<IssueKey> ignored_issues;

    // Runs the load and the report write; busy while one of them runs.
    LongOperation* operation = nullptr;

  protected:
    // A drag of one local file is accepted; dropping it opens the file.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Fits the window again once the window manager has framed it.
    bool event(QEvent* event) override;

  private:
    // The extra checks' box changed: reads the current file again, keeping the ignored lines
    // that are still there. A read that is cancelled or fails puts the box back.
    void reload_for_checks();
    // Why a file is read: opened, the shown one again for the extra checks (a failure puts the
    // box back), or the shown one again in another way. Only a file opened starts without
    // ignored lines.
    enum class ReadKind { open, recheck, reopen };
    void read_path(const QString& path, ReadKind kind, ReadChoice choice);
    void _header_mode_changed();
    // A result line ticked or unticked: the ignored set, the summary line and the preview.
    void _toggle_issue_ignore(IssueKey key, bool checked);
    void _apply_style();
    // The summary line for the results list and the ignored set.
    void show_summary();

    // What a failed load puts back.
    struct ShownState {
        std::shared_ptr<const CsvData> record;
        std::set<IssueKey> ignored;
        QString file_label;
        PreviewPanel::ColumnChoice columns;
    };
    [[nodiscard]] ShownState shown_state() const;
    void restore(const ShownState& state);
    void show_empty();
    void show_record(std::shared_ptr<const CsvData> record, const std::set<IssueKey>& ignored);
    // "CSV読み込みエラー": "CSVを読み込めませんでした。", an empty line and `failure`.
    void show_read_error(const std::string& failure);
    // The same for a failed read of `path` with `choice`; where EUC-JP reads the file the box
    // offers "EUC-JP として開き直す", which opens it so.
    void show_read_failure(const ReadError& error, const QString& path, ReadChoice choice);
    // The data table, where it was opened, shows the current record, mode and active keys.
    void update_data_table();
    // Runs a refresh started by a control; a refused allocation ends it with the read-error
    // box.
    void guarded(const std::function<void()>& refresh);

    void _build_ui();
    [[nodiscard]] QLayout* build_header_bar();
    [[nodiscard]] QLayout* build_structure_title();
    [[nodiscard]] QLayout* build_option_row();
    [[nodiscard]] QGroupBox* build_header_group();
    [[nodiscard]] QFrame* build_results_frame();
    [[nodiscard]] QLabel* build_version_label();
    void arrange_for_width();
    // The frame and title bar too lie within the screen's available area: with a frame known
    // at last, the window is sized again for the area it was fitted to.
    void fit_frame_to_screen();
    void enable_controls_after_load();

    Prompts& prompts;

    // The window's content, scrolled where the window is smaller than the blocks need.
    QScrollArea* window_scroll = nullptr;

    // The header bar.
    QLayout* header_bar = nullptr;
    QLabel* purpose_label = nullptr;
    QPushButton* open_btn = nullptr;
    QLabel* file_label = nullptr;
    QPushButton* extract_btn = nullptr;
    QPushButton* report_btn = nullptr;

    // The blocks below it, top to bottom.
    InfoPanel* info_panel = nullptr;
    PreviewPanel* preview_panel = nullptr;
    StructureTable* structure_table = nullptr;
    QBoxLayout* option_row = nullptr;
    QGroupBox* header_group = nullptr;
    QRadioButton* header_as_title = nullptr;
    QRadioButton* header_duplicate = nullptr;
    QRadioButton* header_as_data = nullptr;
    CheckList* check_list = nullptr;
    QLabel* check_summary = nullptr;
    ResultsList* issue_scroll = nullptr;
    DataTableWindow* data_table = nullptr;

    // The available area of the last fit, and whether the window manager's frame has been
    // taken into account.
    QSize fitted_available;
    bool frame_fitted = false;
};

} // namespace kelvra
