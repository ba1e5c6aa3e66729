/*
 * Shows a message box on the screen and turns the clicked button into a result number. Show builds
 * the box with CreateBox, runs it, and reads the answer with ResultOf. The two helpers share a
 * property on each button that carries its result, so the answer depends on neither caption nor
 * position.
 */
#include "app/qt_message_box.h"

#include "app/language.h"

#include <QAbstractButton>
#include <QPushButton>

#include "app/string_table.h"

namespace {

constexpr const char *kResultProperty = "wdResult";

QMessageBox::Icon IconOf(unsigned style)
{
    // The icon is a value in these four bits, not a set of flags: the warning's 0x30 contains the
    // bits of both 0x10 and 0x20, so the whole field must be compared.
    switch (style & 0xF0) {
    case wd::MB_ICONSTOP: return QMessageBox::Critical;
    case wd::MB_ICONQUESTION: return QMessageBox::Question;
    case wd::MB_ICONWARNING: return QMessageBox::Warning;
    case wd::MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

QMessageBox *CQtMessageBoxHandler::CreateBox(QWidget *owner, const QString &text, unsigned style)
{
    auto *box = new QMessageBox(owner);
    box->setWindowTitle(wd::LoadString(wd::IDS_APP_TITLE));
    box->setText(text);
    box->setIcon(IconOf(style));
    box->setAccessibleName(text);

    struct Button {
        const char *label;
        QMessageBox::ButtonRole role;
        int result;
    };
    QList<Button> buttons;
    switch (style & 0xF) {
    case wd::MB_OKCANCEL:
        // Both buttons carry the same caption; only the stored result tells them apart.
        buttons = {{QT_TRANSLATE_NOOP("WrenDesk", "閉じる"), QMessageBox::AcceptRole, wd::IDOK},
                   {QT_TRANSLATE_NOOP("WrenDesk", "閉じる"), QMessageBox::RejectRole, wd::IDCANCEL}};
        break;
    case 0x3: // Yes, No, Cancel
        buttons = {{QT_TRANSLATE_NOOP("WrenDesk", "はい"), QMessageBox::YesRole, wd::IDYES},
                   {QT_TRANSLATE_NOOP("WrenDesk", "いいえ"), QMessageBox::NoRole, wd::IDNO},
                   {QT_TRANSLATE_NOOP("WrenDesk", "閉じる"), QMessageBox::RejectRole, wd::IDCANCEL}};
        break;
    case wd::MB_YESNO:
        buttons = {{QT_TRANSLATE_NOOP("WrenDesk", "はい"), QMessageBox::YesRole, wd::IDYES},
                   {QT_TRANSLATE_NOOP("WrenDesk", "いいえ"), QMessageBox::NoRole, wd::IDNO}};
        break;
    // An unknown button set also gets this single button, so the list is never empty and
    // made.last() below is valid.
    default: buttons = {{QT_TRANSLATE_NOOP("WrenDesk", "閉じる"), QMessageBox::AcceptRole, wd::IDOK}}; break;
    }
    QList<QPushButton *> made;
    for (const Button &b : buttons) {
        QPushButton *pb = box->addButton(wd::Tr(b.label), b.role);
        pb->setProperty(kResultProperty, b.result);
        pb->setAccessibleName(pb->text());
        made.append(pb);
    }
    // Style 0x104 is MB_YESNO with MB_DEFBUTTON2, so index 1, the No button, becomes the default.
    // A box with one button stays at index 0.
    const int defIndex = (style & wd::MB_DEFBUTTON2) && made.size() > 1 ? 1 : 0;
    box->setDefaultButton(made[defIndex]);
    // Escape answers with the last button (OK, Cancel or No).
    box->setEscapeButton(made.last());
    return box;
}

int CQtMessageBoxHandler::ResultOf(QMessageBox *box)
{
    QAbstractButton *clicked = box->clickedButton();
    if (clicked && clicked->property(kResultProperty).isValid())
        return clicked->property(kResultProperty).toInt();
    // Reached when no button was clicked, or when the clicked one was not made by CreateBox.
    return wd::IDCANCEL;
}

int CQtMessageBoxHandler::Show(const QString &text, unsigned style)
{
    // The owner is the box's parent and deletes it when it is destroyed itself. exec() runs a
    // nested event loop in which that can happen, and QPointer then turns null instead of
    // dangling.
    QPointer<QMessageBox> box = CreateBox(m_pOwner, text, style);
    box->exec();
    if (!box) // the owner went away while the box was open
        return wd::IDCANCEL;
    const int result = ResultOf(box);
    // The result must be read before this, since it is stored on the box's buttons.
    delete box;
    return result;
}
