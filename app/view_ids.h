#pragma once
// Ids of the views that can stand in the main window's slot. The window's
// router (control/view_router.h) decides by them which view presents a band
// event, and the logs show their numbers; they live here, free of widgets.

// Main view ids (m_nViewId).
enum ViewId : int {
    kViewIdle = 0,        // CFormIdle, the device list
    kViewParamSet = 1,    // CFormParamSet
    kViewParamGet = 2,    // CFormParamGet
    kViewParamSetEx = 3,  // CFormParamSetEx
    kViewParamGetEx = 4,  // CFormParamGetEx
    kViewParamSetSys = 5, // CFormParamSetSys
    kViewParamGetSys = 6, // CFormParamGetSys
    kViewDataLog = 7,     // CFormDataLog
    kViewDataErase = 8,   // CFormDataErase
    kViewUtility = 9,     // the sub-view in m_nUtilId
    kViewBleData = 10,    // CFormBleData
    kViewRasData = 11,    // CFormRasData
};

// Utility sub-view ids (m_nUtilId, meaningful while m_nViewId is kViewUtility).
enum UtilId : int {
    kUtilNone = -1,
    kUtilSetTime = 0,    // CFormUtilSetTime
    kUtilFwUpdate = 1,   // CFormUtilFwUpdate
    kUtilSensorCal = 2,  // CFormUtilSensorCal
    kUtilReset = 3,      // CFormUtilReset
    kUtilSetSn = 4,      // CFormUtilSetSn
    kUtilSetTag = 5,     // CFormUtilSetTag
    kUtilSetTagEx = 6,   // CFormUtilSetTagEx
    kUtilBleConnect = 7, // CFormUtilBleConnect
    kUtilSensing = 8,    // CFormUtilSensing
    kUtilSetMode = 10,   // CFormUtilSetMode
};
