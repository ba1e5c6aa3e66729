/*
 * Wires the eraser into a data view: the constructor builds it from the core and the inherited
 * m_Host, then binds it, so that the base view's labels and progress bar serve this operation.
 */
#include "data/form_util_reset.h"

#include "app/app_core.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace wd::data {

CFormUtilReset::CFormUtilReset(COperationEngine &engine, QWidget *parent)
    : CDataViewBase(engine, parent), m_Eraser(theCore(), m_Host)
{
    setObjectName(QStringLiteral("CFormUtilReset"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "リセット"));
    // The names come from the control ids, so the status label becomes "ctl1015".
    m_pStatus->setObjectName(QStringLiteral("ctl%1").arg(kIdStatus));
    m_pProgress->setObjectName(QStringLiteral("ctl%1").arg(kIdProgress));
    m_pElapsed->setObjectName(QStringLiteral("ctl%1").arg(kIdElapsed));
    LayOutStatusCentered();
    Bind(m_Eraser);
    // The elapsed time in minutes and seconds; the label stays hidden.
    connect(&m_Eraser, &CStoredDataOperation::elapsedChanged, this,
            [this](qint64 ms) { m_pElapsed->setText(CResetEraser::ElapsedText(ms)); });
}

} // namespace wd::data
