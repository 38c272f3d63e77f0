#include "app/kelvra_app.h"

#include "app/check_list.h"
#include "app/data_table_rows.h"
#include "app/data_table_window.h"
#include "app/elided_label.h"
#include "app/extraction_dialog.h"
#include "app/file_sources.h"
#include "app/info_panel.h"
#include "app/issue_rows_dialog.h"
#include "app/panel_parts.h"
#include "app/preview_panel.h"
#include "app/report_export.h"
#include "app/results_list.h"
#include "app/results_model.h"
#include "app/structure_table.h"
#include "app/window_fit.h"
#include "app_info.h"
#include "platform/paths.h"
#include "read/reader.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "text/text.h"
#include "ui/native_path.h"
#include "ui/theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>
#include <new>
#include <string_view>

namespace kelvra {

namespace {

// Rough memory of the panels per column of a record: the result lines (up to six a column, each
// its text, key and state) and the keys of the preview; a whole load of 200,000 columns took
// about 350 bytes a column. The structure table and the results list make their widgets for the
// rows in view only.
constexpr std::size_t PANEL_BYTES_PER_COLUMN = 1024;

// Asks for the memory the panels of `data` will take, and gives it back at once: a system that
// cannot provide it refuses here, before any widget changed. Without it, a record whose lines
// just fit would leave too little for the widgets that follow them, and Qt does not survive an
// allocation that fails inside it.
void reserve_panel_memory(const CsvData& data) {
    const std::size_t bytes = (data.column_count() + 1) * PANEL_BYTES_PER_COLUMN;
    // Kept in a volatile variable so that the request is not optimised away.
    void* volatile probe = ::operator new(bytes);
    ::operator delete(probe);
}

// The read-error text for a pipe, device or socket.
std::string not_a_regular_file_text(const std::string& path) {
    return "通常のファイルではありません（パイプ・デバイスなど）: '" + path + "'";
}

QPushButton* header_button(const QString& text, const QString& object_name, bool enabled) {
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    button->setMinimumHeight(38);
    button->setEnabled(enabled);
    return button;
}

// The scrolled content of the window. Where a label wraps (a long file name, the purpose on a
// narrow window), the scroll area asks the content for its height at the given width; the
// content answers with the height its blocks need at least, so that the blocks are squeezed to
// their minimum before the window starts to scroll, as they are when nothing wraps.
class WindowContent final : public QWidget {
  public:
    [[nodiscard]] int heightForWidth(int width) const override {
        return layout() ? layout()->totalMinimumHeightForWidth(width) : -1;
    }
};

} // namespace

KelvraApp::KelvraApp(Prompts& prompts_, QWidget* parent)
    : QMainWindow(parent), operation(new LongOperation(this, prompts_)), prompts(prompts_) {
    setWindowTitle(qs(APP_NAME) + QStringLiteral(" - Free版"));
    fit_to_screen(screen()->availableGeometry().size());
    _build_ui();
    _apply_style();
}

void KelvraApp::fit_to_screen(QSize available, QMargins frame) {
    fitted_available = available;
    const WindowFit fit = window_fit(available, frame);
    setMinimumSize(fit.minimum);
    resize(fit.size);
    setWindowState(fit.maximized ? windowState() | Qt::WindowMaximized
                                 : windowState() & ~Qt::WindowMaximized);
}

bool KelvraApp::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // A window manager reports its frame with the first move or resize after it framed the
    // window.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        fit_frame_to_screen();
    return handled;
}

void KelvraApp::fit_frame_to_screen() {
    const QWindow* window = windowHandle();
    if (frame_fitted || !window || !isVisible())
        return;
    const QMargins frame = window->frameMargins();
    // No frame yet, or a platform that draws none: the first fit stands.
    if (frame.isNull())
        return;
    // Once only: later the frame changes with the window's state (a maximized window has no
    // borders), and the user's own sizes are left alone. A window that fits is placed within
    // the area by the window manager; a maximized one is fitted into it anew under the new
    // minimum.
    frame_fitted = true;
    fit_to_screen(fitted_available, frame);
}

// ---------------------------------------------------------------------------------------------
// Building the window

void KelvraApp::_build_ui() {
    auto* content = new WindowContent;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addLayout(build_header_bar(), 0);
    info_panel = new InfoPanel;
    connect(info_panel, &InfoPanel::reopen_requested, this,
            [this](ReadChoice choice) { reopen(choice); });
    layout->addWidget(info_panel, 0);
    preview_panel = new PreviewPanel;
    layout->addWidget(preview_panel, 0);
    layout->addLayout(build_structure_title(), 0);
    structure_table = new StructureTable;
    layout->addWidget(structure_table, 0);
    layout->addLayout(build_option_row(), 0);
    layout->addWidget(build_results_frame(), 3);
    layout->addWidget(build_version_label(), 0);
    // Where the window is smaller than its blocks need (small screens, a long file name that
    // wraps), the blocks keep their sizes and the whole content scrolls.
    window_scroll = new QScrollArea;
    window_scroll->setObjectName(QStringLiteral("windowScroll"));
    window_scroll->setWidgetResizable(true);
    window_scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, the area scrolling to each; the area itself is none.
    window_scroll->setFocusPolicy(Qt::NoFocus);
    window_scroll->setWidget(content);
    window_scroll->viewport()->installEventFilter(this);
    content->installEventFilter(this);
    setCentralWidget(window_scroll);

    connect(open_btn, &QPushButton::clicked, this, &KelvraApp::open_csv);
    auto* open_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open_shortcut, &QShortcut::activated, this, &KelvraApp::open_csv);
    setAcceptDrops(true);
    connect(extract_btn, &QPushButton::clicked, this, &KelvraApp::open_extraction);
    connect(report_btn, &QPushButton::clicked, this, &KelvraApp::export_report);
    const auto header_mode_changed = [this] { guarded([this] { _header_mode_changed(); }); };
    for (QRadioButton* radio : {header_as_title, header_duplicate, header_as_data})
        connect(radio, &QRadioButton::toggled, this, header_mode_changed);

    connect(check_list, &CheckList::extra_checks_toggled, this, &KelvraApp::reload_for_checks);

    connect(preview_panel, &PreviewPanel::controls_changed, this,
            [this] { guarded([this] { refresh_preview(); }); });
    connect(preview_panel, &PreviewPanel::data_table_requested, this,
            [this] { guarded([this] { open_data_table(); }); });
    auto* table_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(table_shortcut, &QShortcut::activated, this,
            [this] { guarded([this] { open_data_table(); }); });

    connect(issue_scroll, &ResultsList::ignore_toggled, this, [this](IssueKey key, bool checked) {
        guarded([this, key, checked] { _toggle_issue_ignore(key, checked); });
    });
    connect(issue_scroll, &ResultsList::rows_requested, this,
            [this](IssueKey key) { guarded([this, key] { open_issue_rows(key); }); });
    connect(issue_scroll, &ResultsList::first_row_requested, this,
            [this](IssueKey key) { guarded([this, key] { show_first_row_in_data_table(key); }); });
}

QLayout* KelvraApp::build_header_bar() {
    auto* bar = new QHBoxLayout;
    header_bar = bar;
    auto* title = new QLabel(qs(APP_NAME));
    title->setObjectName(QStringLiteral("mainTitle"));
    bar->addWidget(title);
    bar->addStretch();

    auto* purpose = new QLabel(
        QStringLiteral("受け取ったCSVの内容・構造を確認し、必要な項目だけを安全に書き出します。"));
    purpose->setObjectName(QStringLiteral("purposeLabel"));
    purpose->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // On narrow windows the purpose wraps onto a second line (arrange_for_width) and then
    // needs the height of both.
    purpose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    purpose->setWordWrap(false);
    purpose_label = purpose;
    bar->addWidget(purpose);

    open_btn =
        header_button(QStringLiteral("CSVファイルを開く(&O)"), QStringLiteral("openButton"), true);
    bar->addWidget(open_btn);

    // A long file name is shortened in the middle rather than cut off; the information block
    // shows it whole.
    file_label = new ElidedLabel(QStringLiteral("未選択"));
    file_label->setObjectName(QStringLiteral("fileLabel"));
    file_label->setMinimumWidth(180);
    file_label->setMaximumWidth(360);
    file_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    file_label->setToolTip(QStringLiteral("現在読み込んでいるCSVファイル"));
    bar->addWidget(file_label);

    extract_btn =
        header_button(QStringLiteral("簡易抽出(&E)"), QStringLiteral("extractButton"), false);
    bar->addWidget(extract_btn);
    report_btn = header_button(QStringLiteral("解析レポートを書き出す(&R)"),
                               QStringLiteral("reportButton"), false);
    bar->addWidget(report_btn);
    return bar;
}

QLayout* KelvraApp::build_structure_title() {
    auto* row = new QHBoxLayout;
    row->addWidget(section_title(QStringLiteral("項目構成：")));
    row->addStretch();
    return row;
}

QLayout* KelvraApp::build_option_row() {
    option_row = new QHBoxLayout;
    option_row->setSpacing(14);
    option_row->addWidget(build_header_group(), 0);
    check_list = new CheckList;
    option_row->addWidget(check_list, 1);
    return option_row;
}

// Fits the blocks whose arrangement depends on the window's width to the room the content has.
// The purpose text stays on one line where the header bar can hold it with the file name at its
// narrowest, and otherwise wraps onto two lines. The header-mode group and the check list stand
// side by side where both fit, and otherwise one above the other. Squeezed instead, their texts
// would be cut or the content would scroll sideways.
void KelvraApp::arrange_for_width() {
    const QMargins margins = window_scroll->widget()->layout()->contentsMargins();
    const int room = window_scroll->viewport()->width() - margins.left() - margins.right();

    const QMargins purpose_margins = purpose_label->contentsMargins();
    const int purpose_line = purpose_label->fontMetrics().horizontalAdvance(purpose_label->text()) +
                             purpose_margins.left() + purpose_margins.right();
    // As a layout counts it: a minimum set on the widget wins over its hint.
    const int purpose_minimum = purpose_label->minimumWidth() > 0
                                    ? purpose_label->minimumWidth()
                                    : purpose_label->minimumSizeHint().width();
    const int others = header_bar->minimumSize().width() - purpose_minimum;
    const bool one_line = others + purpose_line <= room;
    if (purpose_label->wordWrap() == one_line) {
        purpose_label->setWordWrap(!one_line);
        // Half the text and a character to spare: two lines at most.
        purpose_label->setMinimumWidth(
            one_line ? 0 : purpose_line / 2 + purpose_label->fontMetrics().averageCharWidth() * 2);
    }

    const int side_by_side = header_group->minimumSizeHint().width() + option_row->spacing() +
                             check_list->minimumSizeHint().width();
    const auto direction = side_by_side <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (option_row->direction() != direction)
        option_row->setDirection(direction);
}

bool KelvraApp::eventFilter(QObject* watched, QEvent* event) {
    // The room changes with the window, the needs with the fonts and texts.
    if ((watched == window_scroll->viewport() && event->type() == QEvent::Resize) ||
        (watched == window_scroll->widget() && event->type() == QEvent::LayoutRequest))
        arrange_for_width();
    return QMainWindow::eventFilter(watched, event);
}

QGroupBox* KelvraApp::build_header_group() {
    header_group = new QGroupBox(qs(HEADER_MODE_TITLE));
    header_group->setObjectName(QStringLiteral("headerGroup"));
    auto* layout = new QHBoxLayout(header_group);
    layout->setContentsMargins(10, 4, 10, 4);
    header_as_title = new QRadioButton(qs(header_mode_label(HeaderMode::header)));
    header_duplicate = new QRadioButton(qs(header_mode_label(HeaderMode::duplicate)));
    header_as_data = new QRadioButton(qs(header_mode_label(HeaderMode::data)));
    header_as_title->setObjectName(QStringLiteral("headerAsTitle"));
    header_duplicate->setObjectName(QStringLiteral("headerDuplicate"));
    header_as_data->setObjectName(QStringLiteral("headerAsData"));
    header_as_title->setChecked(true);
    for (QRadioButton* radio : {header_as_title, header_duplicate, header_as_data})
        layout->addWidget(radio);
    layout->addStretch();
    return header_group;
}

QFrame* KelvraApp::build_results_frame() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("checkFrame"));
    frame->setMinimumHeight(230);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(5);
    layout->addWidget(section_title(QStringLiteral("解析結果")));

    check_summary = new QLabel(qs(initial_summary_text()));
    check_summary->setObjectName(QStringLiteral("checkSummary"));
    check_summary->setWordWrap(false);
    check_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    check_summary->setStyleSheet(qs(initial_summary_style()));
    layout->addWidget(check_summary, 0);

    auto* heading = new QLabel(
        QStringLiteral("見つかった要確認項目（チェックを入れるとそのエラーは無視されます）"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(heading, 0);

    issue_scroll = new ResultsList;
    layout->addWidget(issue_scroll, 1);
    return frame;
}

QLabel* KelvraApp::build_version_label() {
    auto* label = new QLabel(version_text());
    label->setAlignment(Qt::AlignRight);
    label->setObjectName(QStringLiteral("versionLabel"));
    return label;
}

void KelvraApp::_apply_style() {
    setStyleSheet(main_style_sheet());
}

// ---------------------------------------------------------------------------------------------
// Opening a file

void KelvraApp::open_csv() {
    if (operation->busy())
        return;
    ReadChoice choice;
    const QString path = prompts.open_csv_file_name(
        this, QStringLiteral("CSVファイルを開く"), QString(),
        QStringLiteral("CSVファイル (*.csv *.CSV);;すべてのファイル (*.*)"), choice);
    if (path.isEmpty())
        return;
    open_path(path, choice);
}

void KelvraApp::open_path(const QString& path, ReadChoice choice) {
    read_path(path, ReadKind::open, choice);
}

void KelvraApp::reopen(ReadChoice choice) {
    if (!csv_data || operation->busy())
        return;
    read_path(path_text(csv_data->path()), ReadKind::reopen, choice);
}

void KelvraApp::read_path(const QString& path, ReadKind kind, ReadChoice choice) {
    const bool recheck = kind == ReadKind::recheck;
    const bool extra_checks = check_list->extra_checks();
    // A read that changes nothing leaves the box as the shown record was read.
    const auto box_back = [this, recheck, extra_checks] {
        if (recheck)
            check_list->set_extra_checks(!extra_checks);
    };
    const std::string file = native_path(path);
    // A pipe waits for a writer and a device may never end: reading one would hang the window.
    if (is_special_file(file)) {
        box_back();
        show_read_error(not_a_regular_file_text(file));
        return;
    }
    auto result = std::make_shared<ReadResult>();
    operation->start(
        QStringLiteral("読み込み中…\n") + QFileInfo(path).fileName(),
        [result, native = file, extra_checks, choice](const ProgressHook& progress) {
            ReadOptions options;
            options.progress = progress;
            options.extra_checks = extra_checks;
            options.choice = choice;
            *result = read_csv(native, options);
        },
        [this, result, kind, box_back, path, choice](bool cancelled) {
            // A cancelled read is like a cancelled open dialog, also when the read had just
            // come to its end: the user asked for nothing to change.
            if (cancelled || (!result->ok() && result->error.kind == ReadError::Kind::cancelled)) {
                box_back();
                return;
            }
            if (!result->ok()) {
                box_back();
                show_read_failure(result->error, path, choice);
                return;
            }
            load_record(std::move(result->data),
                        kind == ReadKind::open ? std::set<IssueKey>{} : ignored_issues);
        });
}

void KelvraApp::reload_for_checks() {
    // The checks run while a file is read: the shown file is read again with or without the
    // extra ones.
    if (!csv_data || operation->busy())
        return;
    read_path(path_text(csv_data->path()), ReadKind::recheck, csv_data->read_choice());
}

void KelvraApp::show_read_failure(const ReadError& error, const QString& path, ReadChoice choice) {
    if (!error.readable_as_eucjp) {
        show_read_error(error.text);
        return;
    }
    if (!prompts.critical_with_action(this, QStringLiteral("CSV読み込みエラー"),
                                      QStringLiteral("CSVを読み込めませんでした。\n\n") +
                                          qs(error.text),
                                      QStringLiteral("EUC-JP として開き直す")))
        return;
    // Read once the box and the operation that failed have ended.
    QMetaObject::invokeMethod(
        this,
        [this, path, delimiter = choice.delimiter] {
            open_path(path, ReadChoice{InputEncoding::eucjp, delimiter});
        },
        Qt::QueuedConnection);
}

void KelvraApp::show_read_error(const std::string& failure) {
    prompts.critical(this, QStringLiteral("CSV読み込みエラー"),
                     QStringLiteral("CSVを読み込めませんでした。\n\n") + qs(failure));
}

void KelvraApp::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_file(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KelvraApp::dropEvent(QDropEvent* event) {
    const QString path = dropped_file(*event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop has ended: the program the file came from waits for its end, and
    // neither a long read nor an error box should hold it.
    QMetaObject::invokeMethod(
        this, [this, path] { open_path(path); }, Qt::QueuedConnection);
}

void KelvraApp::load_record(std::shared_ptr<const CsvData> record,
                            const std::set<IssueKey>& ignored) {
    const std::string path = record->path();
    const ShownState previous = shown_state();
    try {
        // Qt's widgets do not survive an allocation that fails inside them, so the memory the
        // panels need is asked for once before any of them changes, where a refusal is still
        // harmless.
        reserve_panel_memory(*record);
        show_record(std::move(record), ignored);
        return;
    } catch (const std::bad_alloc&) {
    }
    restore(previous);
    show_read_error(out_of_memory_error(path).text);
}

KelvraApp::ShownState KelvraApp::shown_state() const {
    return {csv_data, ignored_issues, file_label->text(), preview_panel->column_choice()};
}

void KelvraApp::restore(const ShownState& state) {
    csv_data = state.record;
    ignored_issues = state.ignored;
    file_label->setText(state.file_label);
    preview_panel->restore_column_choice(state.columns);
    try {
        if (csv_data) {
            refresh_info();
            refresh_structure();
            refresh_preview();
            update_data_table();
            return;
        }
    } catch (const std::bad_alloc&) {
        // Not even the previous file can be shown again: the window starts over empty.
    }
    show_empty();
}

void KelvraApp::show_empty() {
    csv_data.reset();
    ignored_issues.clear();
    file_label->setText(QStringLiteral("未選択"));
    info_panel->clear();
    structure_table->refresh_structure(nullptr, HeaderMode::header);
    issue_scroll->_clear_issue_options();
    check_summary->setText(qs(initial_summary_text()));
    check_summary->setStyleSheet(qs(initial_summary_style()));
    preview_panel->clear();
    extract_btn->setEnabled(false);
    report_btn->setEnabled(false);
    if (data_table) {
        data_table->show_record(nullptr, _header_mode(), {});
        data_table->hide();
    }
}

void KelvraApp::guarded(const std::function<void()>& refresh) {
    try {
        refresh();
    } catch (const std::bad_alloc&) {
        // An exception must not reach Qt's event loop, which would end the program.
        show_read_error(out_of_memory_error(csv_data ? csv_data->path() : std::string()).text);
    }
}

void KelvraApp::show_record(std::shared_ptr<const CsvData> record,
                            const std::set<IssueKey>& ignored) {
    csv_data = std::move(record);
    ignored_issues.clear();
    // The keys that have a line in the record, in whichever header mode: a change of the mode
    // later keeps them too.
    for (const HeaderMode mode : {HeaderMode::header, HeaderMode::data}) {
        for (const IssueCount& line : csv_data->tally(mode)) {
            if (ignored.contains(line.key))
                ignored_issues.insert(line.key);
        }
    }
    file_label->setText(QStringLiteral("ファイル：") + path_text(file_name(csv_data->path())));
    // A new file's results start at the top; a change of header mode keeps the place.
    issue_scroll->verticalScrollBar()->setValue(0);
    refresh_info();
    refresh_structure();
    refresh_preview();
    enable_controls_after_load();
    update_data_table();
}

void KelvraApp::enable_controls_after_load() {
    extract_btn->setEnabled(true);
    preview_panel->enable_for(csv_data->column_count());
    report_btn->setEnabled(true);
}

HeaderMode KelvraApp::_header_mode() const {
    if (header_duplicate->isChecked())
        return HeaderMode::duplicate;
    if (header_as_data->isChecked())
        return HeaderMode::data;
    return HeaderMode::header;
}

void KelvraApp::_header_mode_changed() {
    refresh_structure();
    refresh_preview();
    update_data_table();
}

void KelvraApp::refresh_info() {
    if (!csv_data)
        return;
    info_panel->refresh_info(*csv_data);
}

void KelvraApp::open_extraction() {
    if (!csv_data || operation->busy())
        return;
    ExtractionDialog dialog(csv_data, _header_mode(), this, prompts);
    prompts.run_dialog(dialog);
    // 「書き出したファイルを開く」: the written file is shown with its checks.
    if (!dialog.file_to_open().isEmpty())
        open_path(dialog.file_to_open());
}

void KelvraApp::open_issue_rows(IssueKey key) {
    if (!csv_data || operation->busy())
        return;
    IssueRowsDialog dialog(csv_data, key, _header_mode(), this, prompts);
    prompts.run_dialog(dialog);
    if (const auto cell = dialog.cell_to_show())
        show_in_data_table(cell->row, cell->column);
}

void KelvraApp::open_data_table() {
    if (!csv_data)
        return;
    if (!data_table) {
        data_table = new DataTableWindow(this, prompts);
        update_data_table();
    }
    data_table->show();
    data_table->raise();
    data_table->activateWindow();
}

void KelvraApp::show_in_data_table(std::size_t number, std::int64_t column) {
    if (!csv_data)
        return;
    open_data_table();
    data_table->show_cell(number, column);
}

void KelvraApp::show_first_row_in_data_table(IssueKey key) {
    if (!csv_data || operation->busy())
        return;
    const RowNumbers rows = Attribution(*csv_data, _header_mode()).rows_for(key);
    if (rows.empty())
        return;
    // The names row is the table's header: the first row below it, where there is one.
    const std::size_t position = rows.lower_bound(first_table_row(_header_mode()));
    show_in_data_table(rows[position < rows.size() ? position : 0], key.column);
}

void KelvraApp::update_data_table() {
    if (data_table && csv_data)
        data_table->show_record(csv_data, _header_mode(), _active_issue_keys());
}

void KelvraApp::export_report() {
    if (!csv_data)
        return;
    ::kelvra::export_report(
        this, prompts, csv_data,
        [this] {
            return ReportOptions{_header_mode(), ignored_issues, preview_panel->preview_rows(),
                                 preview_panel->problem_only()};
        },
        *operation);
}

// ---------------------------------------------------------------------------------------------
// Column structure and results

void KelvraApp::refresh_structure() {
    if (!csv_data)
        return;
    structure_table->refresh_structure(csv_data, _header_mode());

    issue_scroll->show_lines(result_lines(Attribution(*csv_data, _header_mode()).tally()),
                             ignored_issues);
    show_summary();
    issue_scroll->_resize_result_splitter_for_issues();
}

void KelvraApp::show_summary() {
    const SummaryLine summary =
        results_summary(issue_scroll->lines(), ignored_issues, csv_data->row_count());
    check_summary->setText(qs(summary.text));
    check_summary->setStyleSheet(qs(summary_style(summary.state)));
}

void KelvraApp::_toggle_issue_ignore(IssueKey key, bool checked) {
    if (checked)
        ignored_issues.insert(key);
    else
        ignored_issues.erase(key);
    // The summary line and the report say the same about the lines left active.
    show_summary();
    refresh_preview();
    if (data_table)
        data_table->set_active(_active_issue_keys());
}

std::set<IssueKey> KelvraApp::_active_issue_keys() const {
    // Every line of the list counts, also those scrolled out of view that have no check box.
    std::vector<IssueKey> keys;
    keys.reserve(issue_scroll->lines().size());
    for (const ResultLine& line : issue_scroll->lines())
        keys.push_back(line.key);
    return active_issue_keys(keys, ignored_issues);
}

// ---------------------------------------------------------------------------------------------
// Data preview

void KelvraApp::refresh_preview() {
    if (!csv_data)
        return;
    preview_panel->refresh_preview(*csv_data, _header_mode(), _active_issue_keys());
}

} // namespace kelvra
