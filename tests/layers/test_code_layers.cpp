// Rules of the code's shape that the compiler does not check: the include
// graph of the programs and libraries has no cycle (a header and its .cpp
// count as one unit), the command-line tool neither implements nor
// includes a window interface, and the window's band-presenting parts reach
// the band through its session alone. Read from the source tree itself.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>

namespace {

const QString kRoot = QStringLiteral(WD_SOURCE_DIR);

QStringList SourceFiles(const QString &under = QString())
{
    QStringList files;
    QDirIterator it(under.isEmpty() ? kRoot : kRoot + u'/' + under, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(kRoot).relativeFilePath(it.next());
        if (rel.startsWith(QLatin1String("tests/")) || rel.startsWith(QLatin1String("build")) ||
            rel.startsWith(u'.'))
            continue;
        files << rel;
    }
    return files;
}

QString Unit(const QString &path) { return path.left(path.lastIndexOf(u'.')); }

QString Text(const QString &rel)
{
    QFile f(kRoot + u'/' + rel);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(CodeLayers, NoIncludeCycleBetweenUnits)
{
    static const QRegularExpression include(QStringLiteral(R"re(^#include "([^"]+)\.(h|cpp)")re"),
                                            QRegularExpression::MultilineOption);
    QHash<QString, QSet<QString>> deps;
    for (const QString &file : SourceFiles()) {
        const QString unit = Unit(file);
        auto &d = deps[unit];
        for (auto m = include.globalMatch(Text(file)); m.hasNext();) {
            const QString to = m.next().captured(1);
            if (to != unit)
                d.insert(to);
        }
    }
    ASSERT_GT(deps.size(), 100) << "source tree not found at " << kRoot.toStdString();

    // Depth-first search; a unit reached again while on the path closes a cycle.
    QHash<QString, int> state; // 1 on the path, 2 done
    QStringList path, cycles;
    std::function<void(const QString &)> visit = [&](const QString &u) {
        state[u] = 1;
        path << u;
        for (const QString &v : deps.value(u)) {
            if (!deps.contains(v))
                continue;
            if (state.value(v) == 1)
                cycles << (path.mid(path.indexOf(v)) << v).join(QStringLiteral(" -> "));
            else if (state.value(v) == 0)
                visit(v);
        }
        path.removeLast();
        state[u] = 2;
    };
    for (auto it = deps.cbegin(); it != deps.cend(); ++it)
        if (state.value(it.key()) == 0)
            visit(it.key());
    EXPECT_TRUE(cycles.isEmpty()) << cycles.join(u'\n').toStdString();
}

TEST(CodeLayers, CommandLineToolImplementsNoWindowInterface)
{
    const QStringList windowHeaders = {QStringLiteral("control/ack_view.h"), QStringLiteral("control/view_router.h"),
                                       QStringLiteral("control/frame_slot.h"), QStringLiteral("control/view_switcher.h"),
                                       QStringLiteral("control/main_frame.h"), QStringLiteral("control/form_idle.h")};
    static const QRegularExpression derives(
        QStringLiteral(R"(public\s+(IAckView|ITransferPresenter|IDeviceListView|IViewPresenter|IFrameSlot)\b)"));
    const QStringList files = SourceFiles(QStringLiteral("cli"));
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QString text = Text(file);
        for (const QString &h : windowHeaders)
            EXPECT_FALSE(text.contains(u'"' + h + u'"')) << file.toStdString() << " includes " << h.toStdString();
        EXPECT_FALSE(derives.match(text).hasMatch()) << file.toStdString();
    }
}

// The window's parts that present a band take its session: none of them
// reaches the engine (its header, its type) behind the session's back.
TEST(CodeLayers, WindowPartsPresentTheBandSession)
{
    const QStringList units = {QStringLiteral("control/form_idle"),        QStringLiteral("control/form_util_ble_connect"),
                               QStringLiteral("control/dlg_mode_select"),  QStringLiteral("control/dlg_connecting"),
                               QStringLiteral("control/device_dialogs"),   QStringLiteral("control/view_router"),
                               QStringLiteral("control/main_menu"),        QStringLiteral("control/view_switcher"),
                               QStringLiteral("control/frame_slot")};
    int read = 0;
    for (const QString &unit : units) {
        for (const QString &ext : {QStringLiteral(".h"), QStringLiteral(".cpp")}) {
            if (!QFileInfo::exists(kRoot + u'/' + unit + ext))
                continue;
            ++read;
            const QString text = Text(unit + ext);
            EXPECT_FALSE(text.contains(QStringLiteral("\"control/operation_engine.h\""))) << (unit + ext).toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("COperationEngine"))) << (unit + ext).toStdString();
        }
    }
    EXPECT_EQ(read, 2 * units.size() - 1) << "every unit has its header and source (frame_slot a header alone)";
}

} // namespace
