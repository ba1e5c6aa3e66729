#pragma once
// CDlgBleDataDetail: the detail popup of the live views, with every value of
// the latest 1-second reading. A borderless window over the main window, 78 %
// opaque, its corners rounded; it follows the mouse while the left button is
// held anywhere on it. Created once per main window and kept; the live views
// show and hide it (ShowDataDetail).
#include <QLabel>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <array>

#include "sensing/live_sensing_model.h"

class CDlgBleDataDetail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstFieldId = 1064;
    explicit CDlgBleDataDetail(QWidget *parent);

    void SetTexts(const QStringList &texts);
    QString FieldText(int index) const { return m_Values[size_t(index)]->text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::array<QLabel *, wd::sensing::kDetailFields> m_Values{};
    QPoint m_DragOffset;
    bool m_bDragging = false;
};

// The main window's popup: created on first use as a child of `frame`;
// with `anchor`, moved so that its top-left corner is the anchor's and its
// fields set to `texts`; then shown or hidden. Returns the popup.
CDlgBleDataDetail *ShowDataDetail(QWidget *frame, bool show, QWidget *anchor = nullptr, const QStringList &texts = {});
// The popup of `frame` if it was created.
CDlgBleDataDetail *DataDetailOf(QWidget *frame);
