/*
 * Registers, for each parameter and utility screen, a function that builds its view against the
 * frame it is handed. The new view gets the core, a callback that sends a bare command code
 * through the frame's session, and either the session's band or the session itself. That last
 * difference decides which of the two factory templates a view uses.
 */
#include "params/param_views.h"

#include "app/app_core.h"
#include "control/band_session.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "params/form_param_pwi.h"
#include "params/form_param_sys.h"
#include "params/form_param_user.h"
#include "params/form_util_sensor_cal.h"
#include "params/form_util_set_mode.h"
#include "params/form_util_set_sn_tag.h"
#include "params/form_util_set_tag_ex.h"
#include "params/form_util_set_time.h"

namespace {
// View must offer SetParamSender as well as the three-argument constructor; get views are built
// here too, so they need that method even though they only fetch.
template <typename View>
CMainFrame::ViewFactory Factory()
{
    // Captures nothing because the frame arrives with the call. The callbacks inside keep the raw
    // frame pointer, so the frame must outlive the view.
    return [](CMainFrame *frame) -> QWidget * {
        auto *view = new View(theCore(), frame->Session().Band(),
                              [frame](uint8_t code) { frame->Session().Send(code, 0); });
        // A set view's record goes out as the band session's request.
        view->SetParamSender(
            [frame](ParamKind kind, const QByteArray &record) { frame->Session().SetParams(kind, record); });
        return view;
    };
}

// The identity and clock views send their records through the band session's requests.
template <typename View>
CMainFrame::ViewFactory SessionFactory()
{
    return [](CMainFrame *frame) -> QWidget * {
        return new View(theCore(), frame->Session(),
                        [frame](uint8_t code) { frame->Session().Send(code, 0); });
    };
}
} // namespace

void RegisterParamViews()
{
    CMainFrame::RegisterViewFactory(kViewParamSet, kUtilNone, Factory<CFormParamSet>());
    CMainFrame::RegisterViewFactory(kViewParamGet, kUtilNone, Factory<CFormParamGet>());
    CMainFrame::RegisterViewFactory(kViewParamSetEx, kUtilNone, Factory<CFormParamSetEx>());
    CMainFrame::RegisterViewFactory(kViewParamGetEx, kUtilNone, Factory<CFormParamGetEx>());
    CMainFrame::RegisterViewFactory(kViewParamSetSys, kUtilNone, Factory<CFormParamSetSys>());
    CMainFrame::RegisterViewFactory(kViewParamGetSys, kUtilNone, Factory<CFormParamGetSys>());
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSensorCal, Factory<CFormUtilSensorCal>());
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSetMode, Factory<CFormUtilSetMode>());
    // These four constructors take the session itself instead of its band, and no sender is set
    // afterwards.
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSetTime, SessionFactory<CFormUtilSetTime>());
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSetSn, SessionFactory<CFormUtilSetSn>());
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSetTag, SessionFactory<CFormUtilSetTag>());
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSetTagEx, SessionFactory<CFormUtilSetTagEx>());
}
