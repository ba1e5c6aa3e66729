/*
 * Shows a reading as two columns of labels, names on the left and values on the right, in a tool
 * window that takes no focus. Callers go through ShowDataDetail, which finds or creates the one
 * popup of a main window, or DataDetailOf, which only finds it. The window has no title bar, so
 * the mouse handlers do the moving, and a mask renewed on each resize gives it its shape.
 */
#include "sensing/dlg_ble_data_detail.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {
const QColor kBack(0, 191, 255);
const QColor kText(255, 50, 0);
constexpr double kOpacity = 200.0 / 255.0;
constexpr int kCorner = 30; // ellipse of the rounded corners
} // namespace

CDlgBleDataDetail::CDlgBleDataDetail(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("CDlgBleDataDetail"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(kOpacity);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kText);
    setPalette(pal);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(18, 14, 18, 14);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(3);
    const QStringList labels = wd::sensing::DetailLabels();
    const QStringList texts = wd::sensing::DetailTexts(std::nullopt);
    // The lists are indexed without a check, so DetailLabels and DetailTexts must each give at
    // least kDetailFields entries.
    for (int i = 0; i < wd::sensing::kDetailFields; ++i) {
        auto *label = new QLabel(labels[i], this);
        auto *value = new QLabel(texts[i], this);
        value->setObjectName(QString::number(kFirstFieldId + i));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(90);
        value->setAccessibleName(labels[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(value, i, 1);
        m_Values[size_t(i)] = value;
    }
    adjustSize();
}

void CDlgBleDataDetail::SetTexts(const QStringList &texts)
{
    // A short list leaves the remaining fields as they were; extra entries are ignored.
    for (int i = 0; i < wd::sensing::kDetailFields && i < texts.size(); ++i)
        if (m_Values[size_t(i)]->text() != texts[i])
            m_Values[size_t(i)]->setText(texts[i]);
}

void CDlgBleDataDetail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBack);
}

void CDlgBleDataDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCorner / 2.0, kCorner / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CDlgBleDataDetail::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        // The offset from the window's corner is kept for the whole drag: a popup at (300, 200)
        // pressed at (340, 220) gives (40, 20), and moving the mouse to (400, 260) puts the popup
        // at (360, 240).
        m_DragOffset = event->globalPosition().toPoint() - pos();
    }
}

void CDlgBleDataDetail::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bDragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_DragOffset);
}

void CDlgBleDataDetail::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
}

CDlgBleDataDetail *DataDetailOf(QWidget *frame)
{
    return frame ? frame->findChild<CDlgBleDataDetail *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

CDlgBleDataDetail *ShowDataDetail(QWidget *frame, bool show, QWidget *anchor, const QStringList &texts)
{
    if (!frame)
        return nullptr;
    CDlgBleDataDetail *popup = DataDetailOf(frame);
    // Created even when `show` is false; the frame owns the popup and deletes it.
    if (!popup)
        popup = new CDlgBleDataDetail(frame);
    // Without an anchor the popup keeps its place and its texts, so one the user dragged reappears
    // where it was left.
    if (show && anchor) {
        popup->move(anchor->mapToGlobal(QPoint(0, 0)));
        popup->SetTexts(texts.isEmpty() ? wd::sensing::DetailTexts(std::nullopt) : texts);
    }
    popup->setVisible(show);
    return popup;
}
