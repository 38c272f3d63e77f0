#pragma once

#include "extract/export.h"
#include "extract/extraction_item.h"
#include "extract/output_encoding.h"
#include "extract/repair_preview.h"
#include "read/csv_data.h"
#include "ui/long_operation.h"
#include "ui/prompts.h"

#include <QDialog>
#include <QMetaType>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QShortcut;

Q_DECLARE_METATYPE(kelvra::ExtractionItem)

namespace kelvra {

// The file types of the save dialog of a CSV file.
[[nodiscard]] QString csv_file_filter();

// Tells the user how a CSV export ended: the CP932 refusal, the failure, or where the file was
// written; a cancelled export leaves the target as it was and needs no word.
void show_export_result(QWidget* parent, Prompts& prompts, const ExportResult& result,
                        const QString& path);

// The text of the box after an export with repairs was written: where the file went, the
// values each rule changed (those that changed none left out), the values whose mojibake could
// not be restored, and where the change log went when one was written.
[[nodiscard]] QString repaired_export_text(const ExportResult& result, const QString& path,
                                           const QString& change_log_path);

// The preview of the repairs: for each rule with changes its label and count, then up to
// REPAIR_SAMPLES_PER_RULE changed values; a hint when no rule is chosen.
[[nodiscard]] QString repair_preview_text(const RepairPreview& preview, RepairRules rules,
                                          std::span<const ExtractionItem> items);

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
    // The rules ticked in 「書き出し時の修正」.
    [[nodiscard]] RepairRules repair_rules() const;
    [[nodiscard]] OutputLineEnd line_end() const;
    // The file written last when the user then chose 「書き出したファイルを開く」 (the dialog
    // closed for it); empty otherwise.
    [[nodiscard]] const QString& file_to_open() const noexcept { return file_to_open_; }
    // Whether the counts shown belong to the current columns and rules.
    [[nodiscard]] bool counts_current() const noexcept { return counts_current_; }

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
    // 「書き出し時の修正」: a box per rule with the count of values it changes beside it, the
    // preview, the line end and whether the change log is saved too.
    QGroupBox* repair_group = nullptr;
    std::array<QCheckBox*, REPAIR_RULE_COUNT> rule_boxes{};
    std::array<QLabel*, REPAIR_RULE_COUNT> rule_counts{};
    QLabel* unrestored_count = nullptr;
    QPlainTextEdit* repair_preview = nullptr;
    QProgressBar* count_progress = nullptr; // shown while the counts are computed
    QRadioButton* crlf_radio = nullptr;
    QRadioButton* lf_radio = nullptr;
    QCheckBox* change_log_box = nullptr;
    // Runs the write; busy while it runs.
    LongOperation* operation = nullptr;

    ~ExtractionDialog() override;

  signals:
    // The counts and the preview now show the current columns and rules.
    void counts_updated();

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
    void _build_repair_group(QBoxLayout* root);
    // Counts again soon: the columns or the rules changed.
    void _schedule_counts();
    // Stops the counting under way, if any, and starts it for the current columns and rules.
    void _start_counts();
    void _stop_counts();
    void _show_counts(const RepairPreview& preview, const std::vector<ExtractionItem>& items,
                      RepairRules rules);
    void _update_count_progress();
    void _populate_available();
    // The box that tells how an export ended (none when the user cancelled it).
    void _report_export(const ExportResult& result, const QString& path, RepairRules rules,
                        const QString& change_log_path);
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

    // The counting of the repairs on its worker thread.
    struct CountJob {
        std::atomic<bool> cancel{false};
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
    };
    std::shared_ptr<CountJob> count_job_;
    std::thread count_worker_;
    std::uint64_t count_generation_ = 0;
    QTimer* count_delay_ = nullptr; // gathers a burst of changes into one count
    QTimer* count_poll_ = nullptr;  // updates the bar while counting
    bool counts_current_ = false;
    QString file_to_open_;
};

} // namespace kelvra
