#pragma once
// CDfuPackageReader: opens a firmware package (CDfuPackage::OpenPackage:
// extraction, the manifest, both files, the init packet checked against the
// image) on a worker thread, so that the window stays responsive meanwhile.
//
// Thread rules:
//  - Read(), Wait(), TakePackage() and the destructor are called on the
//    thread that owns the reader (the user-interface thread); finished() is
//    emitted there.
//  - From Read() until the read ended, the worker thread alone uses the
//    package being read. Reading a package is file and zip work only: it
//    logs nothing and reads no process-wide state.
//  - The end comes back to the owning thread as a queued call; finished()
//    then says the result and TakePackage() hands the package over.
//  - One read at a time: Read() while one runs returns false.
//  - Wait() blocks until the read ended and emits finished() at once (the
//    command-line tool, which has no window to keep responsive). The wait is
//    bounded: a package is refused from its directory before anything
//    large is extracted, and at most kMaxExtractedBytes are written.
//  - The destructor waits for a read under way in the same way and removes
//    whatever a read left that nobody took.
#include "firmware/dfu_package.h"

#include <QObject>
#include <QString>
#include <memory>
#include <thread>

namespace wd::fw {

class CDfuPackageReader : public QObject {
    Q_OBJECT
public:
    explicit CDfuPackageReader(QObject *parent = nullptr);
    ~CDfuPackageReader() override;

    // Starts reading `packagePath`; false when a read already runs.
    bool Read(const QString &packagePath);
    bool IsReading() const { return m_bReading; }
    // Blocks until the read under way ended (finished() is emitted before it
    // returns); the result, or -1 when nothing was being read.
    int Wait();
    // After finished(): the package read (its extracted files and loaded
    // blocks) replaces `into`, whose own files are removed first.
    void TakePackage(CDfuPackage &into);

signals:
    // A PackageResult: kPackageOk, or the reason the package was refused.
    void finished(int result);

private:
    void Deliver(unsigned generation);

    std::unique_ptr<CDfuPackage> m_pPackage = std::make_unique<CDfuPackage>();
    std::thread m_Worker;
    int m_nResult = -1;        // written by the worker before it posts its end
    unsigned m_nGeneration = 0; // which read a posted end belongs to
    bool m_bReading = false;
};

} // namespace wd::fw
