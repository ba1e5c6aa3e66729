#pragma once
// CListCtrlEx: the device list. A report-style table with a fixed row
// height, a push button in the Action column of every row that has one, and
// one "row in use" whose button reads "切断" and whose serial number column
// is the only one that shows its text.
//
// A click on the Action cell is reported to the owner (listActionClick, the
// list action message with the row and column 2) and does not select the
// row; clicks on other columns select as usual. The Action buttons are real
// buttons: reachable with Tab, pressed with Space, named by their caption
// for assistive technology.
#include <QMap>
#include <QPointer>
#include <QHash>
#include <QTableWidget>

class QPushButton;

class CListCtrlEx : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kActionColumn = 2;
    static constexpr int kSerialColumn = 3;
    static constexpr int kVisibleRows = 15; // the top row and the 14 below it

    explicit CListCtrlEx(QWidget *parent = nullptr);

    // Columns with their widths in percent of the list width and a pixel
    // correction each (the index column is "percent minus 3 pixels").
    struct Column {
        QString title;
        int percent;
        int pixelAdjust = 0;
    };
    void SetColumns(const QList<Column> &columns);

    // Inserts a row at the end with the given cell texts; returns its index.
    int AppendRow(const QStringList &texts);
    // Adds the push-button cell of row `row` (after the row is inserted).
    void AddButtonCell(int row, const QString &caption);
    // Removes every row and every button cell.
    void ClearRows();

    void SetRowHeight(int height);
    int RowHeight() const { return m_nRowHeight; }

    // The row whose band is connected, -1 for none; repaints the affected
    // rows and re-captions their buttons.
    void SetRowInUse(int row);
    int RowInUse() const { return m_nRowInUse; }

    // The caption an Action cell shows now ("切断" in the row in use).
    QString ButtonCaption(int row) const;
    QPushButton *ButtonAt(int row) const;
    // The text the serial number column shows for `row` (empty except in
    // the row in use).
    QString ShownSerial(int row) const;

    // The first column takes the width left by the others (minus the
    // vertical scroll bar when shown), or its header width when none is left.
    void FitColumns();

    // The captions of the row in use and of the other rows.
    QString m_strConnect;
    QString m_strDisconnect;
    // Rows whose button has a caption of its own (AddButtonCell with another
    // caption than m_strConnect): shown unless the row is in use.
    QHash<int, QString> m_RowCaptions;

signals:
    // The list action message: row and column (always 2).
    void listActionClick(int row, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void ApplyColumnWidths();
    void UpdateRow(int row);

    QList<Column> m_Columns;
    QMap<int, QPointer<QPushButton>> m_ButtonCells; // row -> cell, in row order
    int m_nRowHeight = 30;
    int m_nRowInUse = -1;
};
