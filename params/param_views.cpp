#include "params/param_views.h"

#include "app/app_core.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "params/form_param_pwi.h"
#include "params/form_param_sys.h"
#include "params/form_param_user.h"
#include "params/form_util_sensor_cal.h"
#include "params/form_util_set_mode.h"

namespace {
template <typename View>
CMainFrame::ViewFactory Factory()
{
    return [](CMainFrame *frame) -> QWidget * {
        return new View(theCore(), [frame](uint8_t code) { frame->Engine().PostSendCommand(code, 0); });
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
}
