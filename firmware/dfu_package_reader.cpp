/*
 * Runs one package read at a time on a worker thread and brings its result back to the owner.
 * Read() starts the worker, which queues Deliver(); Wait() calls Deliver() directly instead.
 * Either way the join comes before m_nResult is used.
 */
#include "firmware/dfu_package_reader.h"

#include <QMetaObject>

namespace wd::fw {

CDfuPackageReader::CDfuPackageReader(QObject *parent) : QObject(parent) {}

CDfuPackageReader::~CDfuPackageReader()
{
    if (m_Worker.joinable())
        m_Worker.join();
    // A read nobody took: its files go with the reader.
    m_pPackage->FreeImages();
    m_pPackage->CleanUp();
}

bool CDfuPackageReader::Read(const QString &packagePath)
{
    if (m_bReading)
        return false;
    if (m_Worker.joinable())
        m_Worker.join();
    m_bReading = true;
    const unsigned generation = ++m_nGeneration;
    CDfuPackage *package = m_pPackage.get();
    m_Worker = std::thread([this, package, packagePath, generation] {
        m_nResult = package->OpenPackage(packagePath);
        // The join in Deliver (or Wait) orders the result before its use.
        QMetaObject::invokeMethod(
            this, [this, generation] { Deliver(generation); }, Qt::QueuedConnection);
    });
    return true;
}

void CDfuPackageReader::Deliver(unsigned generation)
{
    // After Wait() delivers read 1 and Read() starts read 2, the queued call of read 1 still
    // arrives: 1 != 2, so it cannot end read 2.
    if (!m_bReading || generation != m_nGeneration)
        return; // Wait() delivered it already
    if (m_Worker.joinable())
        m_Worker.join();
    // Cleared before the signal, since TakePackage() does nothing while it is set.
    m_bReading = false;
    emit finished(m_nResult);
}

int CDfuPackageReader::Wait()
{
    if (!m_bReading)
        return -1;
    Deliver(m_nGeneration);
    return m_nResult;
}

void CDfuPackageReader::TakePackage(CDfuPackage &into)
{
    if (m_bReading)
        return;
    into.FreeImages();
    into.CleanUp();
    into = std::move(*m_pPackage);
    // The next Read() and the destructor dereference m_pPackage unchecked.
    m_pPackage = std::make_unique<CDfuPackage>();
}

} // namespace wd::fw
