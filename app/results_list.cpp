#include "app/results_list.h"

#include "app/panel_parts.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvra {

ResultsList::ResultsList(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("issueScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Tab goes from line to line; the list itself takes the focus only from a click, or while
    // the line that had it is scrolled out of view.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    issue_options_widget = new QWidget;
    issue_options_widget->setObjectName(QStringLiteral("issueOptions"));
    issue_options_layout = new QVBoxLayout(issue_options_widget);
    issue_options_layout->setContentsMargins(0, 2, 0, 0);
    issue_options_layout->setSpacing(2);
    issue_options_layout->setAlignment(Qt::AlignTop);
    setWidget(issue_options_widget);

    // Scrolling the list, or giving it more room, builds the lines that come into view.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ResultsList::update_issue_lines_in_view);
    connect(bar, &QScrollBar::rangeChanged, this, &ResultsList::update_issue_lines_in_view);
}

void ResultsList::show_lines(std::vector<ResultLine> lines, const std::set<IssueKey>& ignored) {
    _clear_issue_options();
    issue_lines = std::move(lines);
    issue_ticked.reserve(issue_lines.size());
    for (const ResultLine& line : issue_lines)
        issue_ticked.push_back(ignored.contains(line.key));
    issue_lines_above = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    issue_options_layout->addItem(issue_lines_above);
    update_issue_lines_in_view();
}

void ResultsList::_clear_issue_options() {
    // Taken from the end: removing the first item of a box layout moves all the others.
    while (QLayoutItem* item = issue_options_layout->takeAt(issue_options_layout->count() - 1)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    issue_slots.clear();
    issue_lines_above = nullptr;
    issue_lines.clear();
    issue_ticked.clear();
    issue_lines_bound = false;
    issue_first_line = 0;
    issue_focus_parked.reset();
    issue_text_selections.clear();
}

void ResultsList::_resize_result_splitter_for_issues() {
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Scrolling moves the window of lines that have widgets: a spacer above the slots takes the
// height of the lines before it, and each slot is given its new line's text and state. There
// are at least MIN_ISSUE_LINE_SLOTS slots, so that a short list has all its lines.
void ResultsList::update_issue_lines_in_view() {
    const std::size_t count = issue_lines.size();
    if (count == 0 || !issue_lines_above || issue_lines_updating)
        return;
    // Reserving the height and laying out change the scroll range, which calls this again.
    issue_lines_updating = true;
    const auto done = qScopeGuard([this] { issue_lines_updating = false; });
    if (issue_slots.empty()) {
        // Every line has the height of the first: a check box beside one line of text.
        add_issue_line_slot();
        issue_slots.front().line->show();
        issue_slots.front().line->ensurePolished();
        bind_issue_line_slot(0);
        issue_line_pitch = std::max(1, issue_slots.front().line->sizeHint().height() +
                                           issue_options_layout->spacing());
        reserve_issue_lines_height();
    }

    const QMargins margins = issue_options_layout->contentsMargins();
    const int scrolled = std::max(0, verticalScrollBar()->value() - margins.top());
    const std::size_t in_view =
        static_cast<std::size_t>(viewport()->height() / issue_line_pitch) + 2;
    const std::size_t slot_count = std::min(count, std::max(MIN_ISSUE_LINE_SLOTS, in_view));
    const std::size_t first =
        std::min(static_cast<std::size_t>(scrolled / issue_line_pitch), count - slot_count);
    if (slot_count == issue_slots.size() && first == issue_first_line && issue_lines_bound)
        return;

    // New slots are shown one by one while the layout is off and then laid out once: a line
    // shown into an active layout lays out every line before it again.
    issue_options_layout->setEnabled(false);
    while (issue_slots.size() < slot_count) {
        add_issue_line_slot();
        issue_slots.back().line->show();
    }
    // The keyboard focus and a label's selected text stay with their line, not with the slot
    // that showed it.
    const std::optional<IssueFocus> focus = issue_focus();
    remember_issue_selections();
    issue_first_line = first;
    for (std::size_t slot = 0; slot < issue_slots.size(); ++slot)
        bind_issue_line_slot(slot);
    issue_lines_bound = true;
    issue_lines_above->changeSize(0, static_cast<int>(first) * issue_line_pitch,
                                  QSizePolicy::Minimum, QSizePolicy::Fixed);
    issue_options_layout->setEnabled(true);
    issue_options_layout->invalidate();
    issue_options_layout->activate();
    restore_issue_selections();
    restore_issue_focus(focus);
}

void ResultsList::add_issue_line_slot() {
    const std::size_t slot = issue_slots.size();
    auto* line = new QWidget(issue_options_widget);
    line->setObjectName(QStringLiteral("issueLine"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* box = new QCheckBox(line);
    box->setObjectName(QStringLiteral("issueCheckBox"));
    auto* text_label = new QLabel(line);
    text_label->setObjectName(QStringLiteral("issueText"));
    text_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ignore_label = new QLabel(QStringLiteral("このエラーは無視"), line);
    ignore_label->setObjectName(QStringLiteral("ignoredLabel"));
    ignore_label->setStyleSheet(QStringLiteral("color: #777777;"));
    ignore_label->setVisible(false);

    auto* show_rows = new QPushButton(QStringLiteral("行を表示"), line);
    show_rows->setObjectName(QStringLiteral("showRowsButton"));
    show_rows->setAutoDefault(false);
    show_rows->setToolTip(QStringLiteral("この項目に該当する行を一覧で表示します"));
    // Small, so that a line keeps the height of its check box and text.
    show_rows->setStyleSheet(QStringLiteral("padding: 0px 8px;"));

    auto* show_in_table = new QPushButton(QStringLiteral("データ全体で表示"), line);
    show_in_table->setObjectName(QStringLiteral("showInTableButton"));
    show_in_table->setAutoDefault(false);
    show_in_table->setToolTip(QStringLiteral("この項目の最初の行をデータ全体の表で表示します"));
    show_in_table->setStyleSheet(QStringLiteral("padding: 0px 8px;"));

    layout->addWidget(box, 0);
    layout->addWidget(text_label, 0);
    layout->addWidget(show_rows, 0);
    layout->addWidget(show_in_table, 0);
    layout->addStretch(1);
    layout->addWidget(ignore_label, 0);

    for (QWidget* part : {line, static_cast<QWidget*>(box), static_cast<QWidget*>(text_label)}) {
        part->setProperty("issueSlot", QVariant::fromValue(static_cast<qulonglong>(slot)));
        part->installEventFilter(this);
    }
    connect(show_rows, &QPushButton::clicked, this, [this, slot] { request_rows_of_slot(slot); });
    connect(show_in_table, &QPushButton::clicked, this,
            [this, slot] { request_first_row_of_slot(slot); });

    // The line is the one this slot shows at the moment of the click.
    connect(box, &QCheckBox::toggled, this, [this, slot](bool checked) {
        const std::size_t line_index = issue_first_line + slot;
        issue_ticked[line_index] = checked;
        emit ignore_toggled(issue_lines[line_index].key, checked);
    });
    connect(box, &QCheckBox::toggled, ignore_label, &QLabel::setVisible);
    issue_slots.push_back({line, box, text_label, ignore_label, show_rows, show_in_table});
    issue_options_layout->addWidget(line);
}

void ResultsList::request_rows_of_slot(std::size_t slot) {
    const std::size_t line = issue_first_line + slot;
    if (issue_lines_bound && line < issue_lines.size())
        emit rows_requested(issue_lines[line].key);
}

void ResultsList::request_first_row_of_slot(std::size_t slot) {
    const std::size_t line = issue_first_line + slot;
    if (issue_lines_bound && line < issue_lines.size())
        emit first_row_requested(issue_lines[line].key);
}

bool ResultsList::eventFilter(QObject* watched, QEvent* event) {
    const QVariant slot = watched->property("issueSlot");
    if (!slot.isValid())
        return QScrollArea::eventFilter(watched, event);
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (enter || event->type() == QEvent::MouseButtonDblClick) {
        request_rows_of_slot(static_cast<std::size_t>(slot.toULongLong()));
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void ResultsList::bind_issue_line_slot(std::size_t slot) {
    const IssueLineSlot& widgets = issue_slots[slot];
    const std::size_t line = issue_first_line + slot;
    const bool ticked = issue_ticked[line];
    widgets.text->setText(qs(issue_lines[line].text));
    {
        // Showing another line toggles nothing.
        const QSignalBlocker blocker(widgets.box);
        widgets.box->setChecked(ticked);
    }
    widgets.ignore->setVisible(ticked);
}

void ResultsList::reserve_issue_lines_height() {
    const auto count = static_cast<int>(issue_lines.size());
    const QMargins margins = issue_options_layout->contentsMargins();
    issue_options_widget->setMinimumHeight(margins.top() + margins.bottom() +
                                           count * issue_line_pitch -
                                           issue_options_layout->spacing());
}

std::optional<ResultsList::IssueFocus> ResultsList::issue_focus() const {
    for (std::size_t slot = 0; slot < issue_slots.size() && issue_lines_bound; ++slot) {
        if (issue_slots[slot].box->hasFocus())
            return IssueFocus{issue_first_line + slot, false};
        if (issue_slots[slot].text->hasFocus())
            return IssueFocus{issue_first_line + slot, true};
    }
    if (issue_focus_parked && hasFocus())
        return issue_focus_parked;
    return std::nullopt;
}

void ResultsList::restore_issue_focus(std::optional<IssueFocus> focus) {
    issue_focus_parked.reset();
    if (!focus)
        return;
    if (focus->line >= issue_first_line && focus->line < issue_first_line + issue_slots.size()) {
        const IssueLineSlot& widgets = issue_slots[focus->line - issue_first_line];
        (focus->on_text ? static_cast<QWidget*>(widgets.text) : widgets.box)
            ->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The line has no widget while it is out of view. The focus waits on the list, where Space
    // ticks nothing, and goes back to the line when it returns.
    issue_focus_parked = focus;
    setFocus(Qt::OtherFocusReason);
}

void ResultsList::remember_issue_selections() {
    for (std::size_t slot = 0; slot < issue_slots.size() && issue_lines_bound; ++slot) {
        const QLabel* text = issue_slots[slot].text;
        const std::size_t line = issue_first_line + slot;
        if (text->hasSelectedText())
            issue_text_selections[line] = {text->selectionStart(),
                                           static_cast<int>(text->selectedText().size())};
        else
            issue_text_selections.erase(line);
    }
}

void ResultsList::restore_issue_selections() {
    for (std::size_t slot = 0; slot < issue_slots.size(); ++slot) {
        const auto selection = issue_text_selections.find(issue_first_line + slot);
        if (selection != issue_text_selections.end())
            issue_slots[slot].text->setSelection(selection->second.first, selection->second.second);
    }
}

} // namespace kelvra
