#pragma once
// Stored-data download (menu "データ取得"): the four kinds in turn into four
// CSV files, then the erase question and, on Yes, the erase walk.
// Owned by CFormDataLog; wrendesk-cli drives the same class.
#include "data/stored_data_operation.h"

namespace wd::data {

class CDataDownloader : public CStoredDataOperation {
    Q_OBJECT
public:
    CDataDownloader(CWrenDeskCore &core, IDataHost &host, QObject *parent = nullptr);

    // 0x63 stored: an empty band ends here with string 161, otherwise the
    // download of kind 0 starts.
    void OnStorageInfo(int eraseStepTotal) override;
    // The main window asked the erase question (operation step 1) after this
    // walk reported a complete download. True when the erase may start (Yes,
    // and every kind is in its closed file): only then does the main window
    // send the erase of kind 0, and the walk counts the band's steps from here.
    bool OnEraseQuestion(bool yes);

    // The walk's own operation names, for the views and the tool.
    bool vStopGetData(QString *partialFile = nullptr) { return Stop(partialFile); }

protected:
    void OnWalkEnd() override;

private:
    int m_nPendingEraseTotal = 0;
};

// Stored-data erase (menu "データ削除"): the question, then the erase walk.
class CDataEraser : public CStoredDataOperation {
    Q_OBJECT
public:
    CDataEraser(CWrenDeskCore &core, IDataHost &host, QObject *parent = nullptr);

    // 0x63 stored: progress and counter back to 0; the main window then asks
    // the erase question (operation step 2).
    void OnStorageInfo(int eraseStepTotal) override;
    // Yes: the erase starts (true: the main window sends the erase of kind
    // 0). No: interrupted.
    bool OnEraseQuestion(bool yes);

private:
    int m_nPendingEraseTotal = 0;
};

} // namespace wd::data
