/*
 * Shows a table with an action button per row and at most one row marked as in use. The in-use
 * index, the button map and the caption map together decide what a row shows: SetRowInUse changes
 * the index, UpdateRow refreshes the buttons, and the delegate reads the index when it paints.
 * Columns have to be set before rows are appended, since AppendRow creates items only for the
 * columns that exist, and a row has to exist before it gets a button. Button clicks and presses
 * elsewhere in the action cell both end in listActionClick.
 */
#include "ui/list_ctrl_ex.h"

#include <QCoreApplication>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
// Draws the serial number column empty in every row but the row in use, and
// the text 10 pixels right of and below the cell's top-left corner.
class CListCellDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's QObject parent, so the delegate is deleted with the list it
    // points to.
    explicit CListCellDelegate(CListCtrlEx *list) : QStyledItemDelegate(list), m_pList(list) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QString text = opt.text;
        // Only the painted text is blanked; the item keeps its serial number for when the row
        // comes into use.
        if (index.column() == CListCtrlEx::kSerialColumn && index.row() != m_pList->RowInUse())
            text.clear();
        // With the text removed, the style draws just the background and selection; otherwise it
        // would draw the text a second time at its own position.
        opt.text.clear();
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w); // background, selection
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(opt.rect.adjusted(10, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    CListCtrlEx *m_pList;
};

const char *kButtonStyle = "QPushButton { background: rgb(235,235,235); color: rgb(38,38,38);"
                           " border: 1px solid black; border-radius: 5px; margin: 1px; }"
                           "QPushButton:focus { color: black; border: 2px solid black; }"
                           "QPushButton:pressed { padding-left: 1px; padding-top: 1px; background: rgb(222,222,236); }"
                           "QPushButton:disabled { color: gray; }";
} // namespace

CListCtrlEx::CListCtrlEx(QWidget *parent) : QTableWidget(parent)
{
    m_strConnect = QCoreApplication::translate("WrenDesk", "接続");
    m_strDisconnect = QCoreApplication::translate("WrenDesk", "切断");
    QFont f(QStringLiteral("MS UI Gothic"));
    f.setPixelSize(15);
    setFont(f);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false); // header clicks do nothing
    horizontalHeader()->setHighlightSections(false);
    setItemDelegate(new CListCellDelegate(this));
    // Runs the initial height through the same path as later changes, so the header's default and
    // minimum sizes match it.
    SetRowHeight(m_nRowHeight);
}

void CListCtrlEx::SetColumns(const QList<Column> &columns)
{
    m_Columns = columns;
    setColumnCount(columns.size());
    QStringList titles;
    for (const Column &c : columns)
        titles << c.title;
    setHorizontalHeaderLabels(titles);
    ApplyColumnWidths();
}

void CListCtrlEx::ApplyColumnWidths()
{
    const int width = viewport()->width();
    // A viewport 600 pixels wide with 25 percent and an adjustment of -4 gives 146. A large
    // negative adjustment stops at zero.
    for (int i = 0; i < m_Columns.size(); ++i)
        setColumnWidth(i, std::max(0, width * m_Columns[i].percent / 100 + m_Columns[i].pixelAdjust));
}

// Gives column 0 the width the other columns leave. A later resize applies the percentages again,
// so the fit has to be repeated after it.
void CListCtrlEx::FitColumns()
{
    if (columnCount() == 0)
        return;
    int others = 0;
    for (int i = 1; i < columnCount(); ++i)
        others += columnWidth(i);
    // Starts from the outer width, so the frame and a visible scroll bar are taken off by hand:
    // 600 - 2 - 400 - 16 leaves 182.
    int left = width() - frameWidth() * 2 - others;
    if (verticalScrollBar()->isVisible())
        left -= verticalScrollBar()->width();
    // When the other columns use up everything, the first column still gets its title's width plus
    // 12 pixels instead of vanishing.
    if (left <= 0)
        left = horizontalHeader()->fontMetrics().horizontalAdvance(
                   horizontalHeaderItem(0) ? horizontalHeaderItem(0)->text() : QString()) +
            12;
    setColumnWidth(0, left);
}

void CListCtrlEx::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    ApplyColumnWidths();
}

int CListCtrlEx::AppendRow(const QStringList &texts)
{
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, m_nRowHeight);
    for (int c = 0; c < columnCount(); ++c) {
        // Missing texts become empty items and surplus texts are ignored. An item in each cell
        // gives UpdateRow and ShownSerial something to look up.
        auto *item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, c, item);
    }
    return row;
}

void CListCtrlEx::AddButtonCell(int row, const QString &caption)
{
    if (row < 0 || row >= rowCount())
        return;
    auto *button = new QPushButton(caption);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    button->setAccessibleName(caption);
    // Inside a dialog an auto-default button could be pressed by the Enter key.
    button->setAutoDefault(false);
    // A mouse click must not make the row current (the view selects the
    // row of a cell widget that takes focus); Tab still reaches it.
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, [this, button] {
        // Rows may have been re-created since the button was made.
        for (auto it = m_ButtonCells.constBegin(); it != m_ButtonCells.constEnd(); ++it) {
            // The row is looked up by button pointer at click time; a button no longer in the map
            // emits nothing.
            if (it.value() == button) {
                emit listActionClick(it.key(), kActionColumn);
                return;
            }
        }
    });
    if (columnCount() > kActionColumn)
        setCellWidget(row, kActionColumn, button);
    m_ButtonCells.insert(row, button);
    // Only captions that differ from the default are stored. Removing the entry otherwise keeps an
    // earlier special caption from returning when the row's button is replaced.
    if (caption != m_strConnect)
        m_RowCaptions.insert(row, caption);
    else
        m_RowCaptions.remove(row);
    // If the row is already in use, this replaces the caption just given with the disconnect text.
    UpdateRow(row);
}

void CListCtrlEx::ClearRows()
{
    m_ButtonCells.clear(); // the cell widgets are deleted with their rows
    m_RowCaptions.clear();
    setRowCount(0);
    // Without this reset, a new row that gets the same index would appear as in use.
    m_nRowInUse = -1;
}

void CListCtrlEx::SetRowHeight(int height)
{
    m_nRowHeight = std::max(1, height);
    verticalHeader()->setDefaultSectionSize(m_nRowHeight);
    // Lowers the header's own minimum, which could otherwise keep small rows taller than
    // requested.
    verticalHeader()->setMinimumSectionSize(1);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, m_nRowHeight);
}

void CListCtrlEx::SetRowInUse(int row)
{
    const int old = m_nRowInUse;
    // The index has to change before the updates because ButtonCaption compares against it. Going
    // from row 2 to row 5, row 2 gets its own caption back and row 5 shows the disconnect text. An
    // index of -1 marks no row, and UpdateRow ignores it.
    m_nRowInUse = row;
    if (old != row)
        UpdateRow(old);
    UpdateRow(row);
    viewport()->update();
}

QString CListCtrlEx::ButtonCaption(int row) const
{
    // Being in use outranks a stored caption, which stays in the map and shows again once another
    // row is in use.
    return row == m_nRowInUse ? m_strDisconnect : m_RowCaptions.value(row, m_strConnect);
}

QPushButton *CListCtrlEx::ButtonAt(int row) const { return m_ButtonCells.value(row); }

QString CListCtrlEx::ShownSerial(int row) const
{
    // Follows the delegate's rule, so the result is the serial text visible on screen: empty for
    // each row that is not in use.
    if (row != m_nRowInUse || row < 0 || row >= rowCount() || columnCount() <= kSerialColumn)
        return QString();
    const QTableWidgetItem *it = item(row, kSerialColumn);
    return it ? it->text() : QString();
}

void CListCtrlEx::UpdateRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (QPushButton *b = ButtonAt(row)) {
        const QString caption = ButtonCaption(row);
        b->setText(caption);
        b->setAccessibleName(caption);
        // The cell under the button is what a screen reader walking the
        // table reaches: it carries the caption too.
        if (QTableWidgetItem *cell = item(row, kActionColumn))
            cell->setData(Qt::AccessibleTextRole, caption);
    }
    // The row repaints with its serial number shown or blanked.
    const QModelIndex first = model()->index(row, 0);
    const QModelIndex last = model()->index(row, columnCount() - 1);
    // The in-use index is not model data, so changing it notifies no view; the signal is emitted
    // by hand for the whole row.
    emit model()->dataChanged(first, last);
}

// A press on the button goes to the button itself, so this handles the rest of the action cell.
// Returning before the base class call is what leaves the selection unchanged.
void CListCtrlEx::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == kActionColumn) {
        // The Action cell (outside its button's face): report, do not select.
        emit listActionClick(index.row(), kActionColumn);
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}
