// The serial number, tag and UUID edits (CEditNLS, CEditUUID) take text the
// way any edit does (paste from the keyboard and the context menu, cut, undo,
// redo, drops), and every way in goes through the typed-character filter:
// text with one refused character is refused whole. Driven offscreen.
#include "params/edit_text_filters.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks the filtered edits by bringing the same text in by keyboard paste, context menu and drop,
// and comparing the result with what typing gives. MakeEdit builds a focused edit of the wanted
// kind and limit, and small helpers send the events or trigger the menu actions. Pasted or dropped
// text is taken or refused as a whole, whereas typing drops only the refused characters. Clipboard
// content is shared by the whole process, so each paste sets it first.
enum class Kind { Nls, Uuid };

// The caller owns the edit through its base class, so one set of helpers serves both kinds. It
// comes back active and focused, since key events and shortcuts depend on that.
std::unique_ptr<CFilteredEdit> MakeEdit(Kind kind, int maxLength)
{
    std::unique_ptr<CFilteredEdit> e;
    if (kind == Kind::Nls)
        e = std::make_unique<CEditNLS>();
    else
        e = std::make_unique<CEditUUID>();
    e->setMaxLength(maxLength);
    e->show();
    QApplication::setActiveWindow(e.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(e.get(), 10000));
    e->setFocus();
    return e;
}

void PasteKey(QLineEdit *e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }

// An action of the context menu (the one a right click opens): "&Paste",
// "&Undo", ...
void TriggerMenu(QLineEdit *e, const QString &text)
{
    // Qt passes ownership of the menu to the caller. It is built anew for each call because its
    // actions are enabled or disabled from the edit's state at that moment.
    std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
    QAction *action = nullptr;
    for (QAction *a : menu->actions())
        if (a->text().startsWith(text))
            action = a;
    ASSERT_NE(action, nullptr) << qPrintable(text);
    // Triggering a disabled action does nothing, so without this check a test could pass with no
    // paste or undo attempted. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(action->isEnabled()) << qPrintable(text);
    action->trigger();
}
void PasteMenu(QLineEdit *e) { TriggerMenu(e, QStringLiteral("&Paste")); }

// Typing, also characters no key of a US keyboard types.
void TypeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        // For ASCII the upper-case character code equals Qt's key code. Other characters have no
        // such key here, so the event carries Key_unknown and the filter has to go by its text.
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// A drop of text at the end, as a drag from another program delivers it.
void Drop(QLineEdit *e, const QString &text)
{
    QMimeData mime;
    mime.setText(text);
    // Close to the right edge, so that the text lands behind what is already there: TAG- and 12345
    // give TAG-12345.
    const QPointF at(e->width() - 2, e->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e, &drop);
}

} // namespace

TEST(TextEditPaste, PastesAndDropsPassTheFilterWhole)
{
    struct Case {
        const char *name;
        Kind kind;
        int maxLength;
        const char *before; // typed first
        QString incoming;
        const char *after; // the same for each way in
    };
    // The filter looks at the whole text, so one ü in 12ü45 leaves TAG- unchanged. Length is
    // handled differently: 13 allowed letters are cut to the limit of 11 and not refused. The
    // refused texts would all fit their limits, so only the filter can have stopped them.
    const Case cases[] = {
        {"serial: ASCII pasted", Kind::Nls, 14, "", QStringLiteral("WR2-SN 0042"), "WR2-SN 0042"},
        {"tag: appended to what was typed", Kind::Nls, 11, "TAG-", QStringLiteral("12345"), "TAG-12345"},
        {"tag: one non-ASCII character refuses all", Kind::Nls, 11, "TAG-", QStringLiteral("12ü45"), "TAG-"},
        {"tag: full-width letters refused", Kind::Nls, 11, "", QStringLiteral("ＡＢＣ"), ""},
        {"tag: a tab refused", Kind::Nls, 11, "A", QStringLiteral("B\tC"), "A"},
        {"tag: a line break refused", Kind::Nls, 11, "A", QStringLiteral("BC\n"), "A"},
        {"tag: longer than the edit, cut at its limit", Kind::Nls, 11, "", QStringLiteral("ABCDEFGHIJKLM"),
         "ABCDEFGHIJK"},
        {"UUID: hexadecimal digits", Kind::Uuid, 2, "", QStringLiteral("7f"), "7f"},
        {"UUID: a point, as typing allows", Kind::Uuid, 2, "", QStringLiteral("."), "."},
        {"UUID: one letter past f refuses all", Kind::Uuid, 2, "", QStringLiteral("7g"), ""},
        {"UUID: a space refused", Kind::Uuid, 2, "1", QStringLiteral(" "), "1"},
    };
    const std::pair<const char *, std::function<void(QLineEdit *, const QString &)>> ways[] = {
        {"Ctrl+V",
         [](QLineEdit *e, const QString &t) {
             QApplication::clipboard()->setText(t);
             PasteKey(e);
         }},
        {"context menu",
         [](QLineEdit *e, const QString &t) {
             QApplication::clipboard()->setText(t);
             PasteMenu(e);
         }},
        {"drop", [](QLineEdit *e, const QString &t) { Drop(e, t); }},
    };
    for (const Case &c : cases) {
        for (const auto &[way, bringIn] : ways) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << way);
            // A new edit for each pair of case and way, so no text or undo step carries over.
            auto e = MakeEdit(c.kind, c.maxLength);
            EXPECT_TRUE(e->acceptDrops());
            EXPECT_EQ(e->contextMenuPolicy(), Qt::DefaultContextMenu);
            QTest::keyClicks(e.get(), QString::fromLatin1(c.before));
            // Stops here if the starting text was not taken, since the comparison after the paste
            // would then say nothing.
            ASSERT_EQ(e->text(), QString::fromLatin1(c.before));
            bringIn(e.get(), c.incoming);
            EXPECT_EQ(e->text(), QString::fromUtf8(c.after));
        }
    }
}

TEST(TextEditPaste, TypingIsStillFilteredCharacterByCharacter)
{
    auto nls = MakeEdit(Kind::Nls, 14);
    // Only the ü is dropped and the rest stays, giving A-1; the same text pasted would be refused
    // entirely.
    TypeText(nls.get(), QStringLiteral("Aü-1"));
    EXPECT_EQ(nls->text(), QStringLiteral("A-1"));
    auto uuid = MakeEdit(Kind::Uuid, 2);
    QTest::keyClicks(uuid.get(), QStringLiteral("g1"));
    EXPECT_EQ(uuid->text(), QStringLiteral("1"));
    // Backspace is not a character to filter and has to keep working in an edit that takes so few.
    QTest::keyClick(uuid.get(), Qt::Key_Backspace);
    EXPECT_EQ(uuid->text(), QString());
}

TEST(TextEditPaste, CutUndoAndRedoWork)
{
    auto e = MakeEdit(Kind::Nls, 14);
    QTest::keyClicks(e.get(), QStringLiteral("WR2"));
    QApplication::clipboard()->setText(QStringLiteral("-0042"));
    PasteKey(e.get());
    ASSERT_EQ(e->text(), QStringLiteral("WR2-0042"));
    // The typed text and the paste are separate undo steps: one undo removes -0042 and leaves WR2.
    QTest::keyClick(e.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->text(), QStringLiteral("WR2"));
    e->redo(); // Ctrl+Y or Ctrl+Shift+Z, as the platform binds it
    EXPECT_EQ(e->text(), QStringLiteral("WR2-0042"));

    e->setSelection(0, 3);
    QTest::keyClick(e.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e->text(), QStringLiteral("-0042"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("WR2"));
    // The cut is undone as one step too, and the menu has to offer Undo as enabled for it.
    TriggerMenu(e.get(), QStringLiteral("&Undo"));
    EXPECT_EQ(e->text(), QStringLiteral("WR2-0042"));
    // A refused paste leaves nothing to undo of its own.
    QApplication::clipboard()->setText(QStringLiteral("ü"));
    PasteKey(e.get());
    EXPECT_EQ(e->text(), QStringLiteral("WR2-0042"));
}
