/*
 * Band session signals are tested against the stored view ids and then passed to the presenter, to
 * its list view or back to the session. A signal that does not suit the view in front is dropped,
 * not queued. The ids change only through SetViewIds, so they must be kept in step with the view
 * in the slot.
 */
#include "control/view_router.h"

#include "control/band_session.h"

CViewRouter::CViewRouter(CBandSession &session, IViewPresenter &presenter, QObject *parent)
    : QObject(parent), m_Session(session), m_Presenter(presenter)
{
    connect(&session, &CBandSession::backToList, this, &CViewRouter::OnBackToList);
    connect(&session, &CBandSession::deviceListChanged, this, &CViewRouter::OnDeviceListChanged);
    connect(&session, &CBandSession::bandInUse, this, &CViewRouter::OnBandInUse);
    connect(&session, &CBandSession::bandReleased, this, &CViewRouter::OnBandReleased);
    connect(&session, &CBandSession::bleLinkLost, this, &CViewRouter::OnBleLinkLost);
    connect(&session, &CBandSession::bandConnected, this, &CViewRouter::OnBandConnected);
}

void CViewRouter::SetViewIds(int viewId, int utilId)
{
    m_nViewId = viewId;
    m_nUtilId = utilId;
}

void CViewRouter::ReturnToIdleView()
{
    m_Session.EndViewWork();
    SetViewIds(kViewIdle, kUtilNone);
    m_Presenter.ShowIdleView();
}

void CViewRouter::OnBackToList()
{
    // Tested before ReturnToIdleView, which overwrites the ids and would leave the pane showing.
    if (IsUtilityShown())
        m_Presenter.ShowFunctionPane(false);
    if (!IsIdleViewShown())
        ReturnToIdleView();
}

void CViewRouter::OnDeviceListChanged(bool bleList)
{
    IDeviceListView *list = m_Presenter.ListView();
    if (!list || !IsListShown())
        return;
    // The flag picks which list is rebuilt, whichever of the two list views is in front.
    if (bleList)
        list->vUpdateDeviceScanList();
    else
        list->vUpdateDeviceList();
}

void CViewRouter::OnBandInUse(int row, const QString &serial)
{
    // Rows are marked in the Bluetooth connect view too; there OnBleLinkLost clears them, not
    // OnBandReleased.
    if (IDeviceListView *list = m_Presenter.ListView(); list && IsListShown())
        list->MarkRowInUse(row, serial);
}

void CViewRouter::OnBandReleased(int row)
{
    // The Bluetooth connect view lets a lost row go through OnBleLinkLost.
    if (IDeviceListView *list = m_Presenter.ListView(); list && IsIdleViewShown())
        list->UnmarkRow(row);
}

void CViewRouter::OnBleLinkLost(int row)
{
    if (IDeviceListView *list = m_Presenter.ListView(); list && IsBleConnectViewShown())
        list->OnBleLinkLost(row);
}

void CViewRouter::OnBandConnected(int /*row*/)
{
    // The GPS download is offered from the device list, not over another view.
    if (IsIdleViewShown())
        m_Session.PostGpsPrompt();
}
