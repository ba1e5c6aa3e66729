// The stored-data views and the reset utility view in the main window's view
// registry. Kept apart from the views so that no view's file needs another's.
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "data/dlg_data_plot.h"
#include "data/form_data_views.h"
#include "data/form_util_reset.h"

namespace wd::data {

void RegisterDataViews()
{
    CMainFrame::RegisterViewFactory(kViewDataLog, kUtilNone,
                                    [](CMainFrame *f) { return new CFormDataLog(f->Engine()); });
    CMainFrame::RegisterViewFactory(kViewDataErase, kUtilNone,
                                    [](CMainFrame *f) { return new CFormDataErase(f->Engine()); });
    CMainFrame::RegisterViewFactory(kViewRasData, kUtilNone,
                                    [](CMainFrame *f) { return new CFormRasData(f->Engine()); });
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilReset,
                                    [](CMainFrame *f) { return new CFormUtilReset(f->Engine()); });
    CMainMenu::SetPlotWindowFactory([](QWidget *mainWindow) { return new CDlgDataPlot(mainWindow); });
}

} // namespace wd::data
