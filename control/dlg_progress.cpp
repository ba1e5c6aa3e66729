/*
 * Keeps a modal box with a text, a busy bar and a cancel button open until the waiting side or the
 * user ends it. PostClose queues a value for OnCloseProgress, which accepts on 0 and otherwise
 * records the value and rejects. The cancel button rejects directly and records nothing, so after
 * exec() the result and the recorded value together tell the endings apart.
 */
#include "control/dlg_progress.h"

#include "app/messages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CDlgProgress::CDlgProgress(const QString &text, QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QString::number(IDD));
    setModal(true);

    m_pText =
        new QLabel(text.isEmpty() ? QCoreApplication::translate("WrenDesk", "確認を待っています......") : text, this);
    m_pText->setObjectName(QString::number(IDC_STATIC_TEXT));
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAccessibleName(m_pText->text());
    setAccessibleName(m_pText->text());

    // An indeterminate bar serves as the animated indicator.
    m_pIndicator = new QProgressBar(this);
    m_pIndicator->setObjectName(QString::number(IDC_ANIMATION));
    m_pIndicator->setRange(0, 0);
    m_pIndicator->setTextVisible(false);
    m_pIndicator->setAccessibleName(m_pText->text());

    // The way out: the box has no frame and so no close button of its own.
    m_pCancel = new QPushButton(QCoreApplication::translate("WrenDesk", "キャンセル"), this);
    m_pCancel->setAccessibleName(m_pCancel->text());
    // Push buttons in a dialog are auto-default, so Enter could otherwise press this one and end
    // the wait.
    m_pCancel->setAutoDefault(false);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_pText);
    layout->addWidget(m_pIndicator);
    layout->addWidget(m_pCancel, 0, Qt::AlignHCenter);
    setMinimumWidth(240);

    m_Repaint.setInterval(100);
    connect(&m_Repaint, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_Repaint.start();
}

void CDlgProgress::SetText(const QString &text)
{
    m_pText->setText(text);
    m_pText->setAccessibleName(text);
    m_pIndicator->setAccessibleName(text);
    setAccessibleName(text);
}

QString CDlgProgress::Text() const { return m_pText->text(); }

void CDlgProgress::PostClose(int wParam)
{
    QMetaObject::invokeMethod(
        this, [this, wParam] { OnCloseProgress(wParam); }, Qt::QueuedConnection);
}

void CDlgProgress::OnCloseProgress(int wParam)
{
    m_Repaint.stop();
    if (wParam == 0) {
        accept();
        return;
    }
    // Stored before reject() so that it is in place when exec() returns: a value of 1 gives
    // Completed() false and RecordedValue() 1.
    m_nRecorded = wParam;
    reject();
}

void CDlgProgress::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The box has no frame of its own: a one-pixel border sets it apart.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The one-pixel pen draws the right and bottom edges at x + width and y + height, hence the
    // reduction: in a box 240 pixels wide the right edge lands on x = 239, the last visible
    // column.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
