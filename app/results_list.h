#pragma once

#include "app/results_model.h"
#include "checks/checks.h"

#include <QScrollArea>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace kelvra {

// The results list: one line per issue key, with a check box that ignores the key, the line's
// text (selectable with the mouse) and "このエラーは無視" while the box is ticked.
//
// The list can hold thousands of lines (six checks for every column), and a line is four
// widgets: building, polishing and laying out all of them would take seconds. It therefore
// reserves the height of all its lines and keeps line widgets only for a window of consecutive
// lines that covers the visible part (see update_issue_lines_in_view).
class ResultsList final : public QScrollArea {
    Q_OBJECT

  public:
    explicit ResultsList(QWidget* parent = nullptr);

    // Replaces the lines with `lines`, each ticked when its key is in `ignored`; building them
    // toggles nothing. Keeps the scroll position where the new lines allow it.
    void show_lines(std::vector<ResultLine> lines, const std::set<IssueKey>& ignored);
    // Every line in order, also those scrolled out of view.
    [[nodiscard]] const std::vector<ResultLine>& lines() const noexcept { return issue_lines; }

    // Removes every line; their widgets are deleted once control returns to the event loop.
    void _clear_issue_options();
    // The vertical scroll bar shows as needed.
    void _resize_result_splitter_for_issues();

  signals:
    // The user ticked (checked) or unticked the line of `key`.
    void ignore_toggled(IssueKey key, bool checked);
    // The user asked for the rows of the line of `key`: its button "行を表示", a double click
    // on the line, or Enter while the line has the focus.
    void rows_requested(IssueKey key);
    // The user asked for the first row of the line of `key` in the data table: its button
    // "データ全体で表示".
    void first_row_requested(IssueKey key);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The widgets of one line, given to whichever line is in view at its place.
    struct IssueLineSlot {
        QWidget* line;
        QCheckBox* box;
        QLabel* text;
        QLabel* ignore;
        QPushButton* show_rows;
        QPushButton* show_in_table;
    };
    // The line whose check box (or text) has the keyboard focus, also while it is scrolled out
    // of view; the focus then waits on the list.
    struct IssueFocus {
        std::size_t line;
        bool on_text;
    };

    void update_issue_lines_in_view();
    void request_rows_of_slot(std::size_t slot);
    void request_first_row_of_slot(std::size_t slot);
    void add_issue_line_slot();
    void bind_issue_line_slot(std::size_t slot);
    void reserve_issue_lines_height();
    [[nodiscard]] std::optional<IssueFocus> issue_focus() const;
    void restore_issue_focus(std::optional<IssueFocus> focus);
    void remember_issue_selections();
    void restore_issue_selections();

    QWidget* issue_options_widget = nullptr;
    QVBoxLayout* issue_options_layout = nullptr;

    std::vector<ResultLine> issue_lines;
    // By line: ticked, its key ignored.
    std::vector<bool> issue_ticked;
    std::vector<IssueLineSlot> issue_slots;
    QSpacerItem* issue_lines_above = nullptr;
    std::size_t issue_first_line = 0;
    bool issue_lines_bound = false;
    bool issue_lines_updating = false;
    int issue_line_pitch = 1;
    std::optional<IssueFocus> issue_focus_parked;
    // The text selected with the mouse in a line's label, as start and length, by line.
    std::map<std::size_t, std::pair<int, int>> issue_text_selections;
    static constexpr std::size_t MIN_ISSUE_LINE_SLOTS = 40;
};

} // namespace kelvra
