/*
 * Turns a run's result index and duration into the text the user reads.
 */
#include "firmware/dfu_texts.h"

#include <QCoreApplication>

namespace wd::fw {

QString DfuResultText(int resultIndex)
{
    switch (resultIndex) {
    case 4: return QStringLiteral("DFU Error File Name!");
    case 5: return QStringLiteral("DFU File Open Error!");
    case 7: return QStringLiteral("DFU File Data Error!");
    case 8: return QStringLiteral("DFU Error Json File!");
    case 9: return QStringLiteral("DFU Error No Memory!");
    case 10: return QStringLiteral("DFU Error CheckSum!");
    case 11: return QStringLiteral("DFU Unknown Ack!");
    case 12: return QStringLiteral("DFU Ack Timeout!");
    case 13: return QStringLiteral("DFU Device PlugOut!");
    case 16: return QStringLiteral("DFU Ack Error!");
    case kResultStopped: return QCoreApplication::translate("WrenDesk", "中断");
    // Indexes without a text give an empty string, so a failure message then ends after the time.
    default: return {};
    }
}

QString DfuEndMessage(bool success, qint64 elapsedMs, int resultIndex)
{
    // 65000 ms gives 65000 / 60000 = 1, shown as "01", and 65 % 60 = 5, shown as "05"; the minutes
    // do not wrap at an hour.
    const QString minutes = QStringLiteral("%1").arg(elapsedMs / 60000, 2, 10, QLatin1Char('0'));
    const QString seconds = QStringLiteral("%1").arg((elapsedMs / 1000) % 60, 2, 10, QLatin1Char('0'));
    if (success)
        return QCoreApplication::translate("WrenDesk", "FWアップデート成功 [ %1 M %2 S ]").arg(minutes, seconds);
    // A single arg call fills all three places in one pass, so a percent sign inside a text is not
    // replaced.
    return QCoreApplication::translate("WrenDesk", "FWアップデート失敗 [ %1 M %2 S ] %3")
        .arg(minutes, seconds, DfuResultText(resultIndex));
}

} // namespace wd::fw
