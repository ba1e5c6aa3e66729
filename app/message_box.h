#pragma once
// Message boxes go through one seam: the window installs a Qt implementation,
// tests and the command-line tool install their own.
#include <QString>

namespace wd {
// Style bits (button set and icon), kept with their usual values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageBoxHandler {
public:
    virtual ~IMessageBoxHandler() = default;
    // Shows `text` with the program's caption; returns IDOK/IDYES/IDNO/IDCANCEL.
    virtual int Show(const QString &text, unsigned style) = 0;
};

// Installs the handler used by MessageBoxText/MessageBoxById (not owned).
// With none installed, boxes are logged and answered with the default button.
void SetMessageBoxHandler(IMessageBoxHandler *handler);
IMessageBoxHandler *GetMessageBoxHandler();

// While it lives, the boxes of MessageBoxText/MessageBoxById on this thread
// go to `handler` (nothing changes when it is null): the boxes of one band's
// work that runs to its end inside one call, such as a parameter file
// written. Other threads' boxes are not touched; the work inside must not run
// a nested event loop that lets other bands' boxes of this thread through.
class CMessageBoxScope {
public:
    explicit CMessageBoxScope(IMessageBoxHandler *handler);
    ~CMessageBoxScope();
    CMessageBoxScope(const CMessageBoxScope &) = delete;
    CMessageBoxScope &operator=(const CMessageBoxScope &) = delete;

private:
    IMessageBoxHandler *m_pPrevious;
    bool m_bSet;
};
} // namespace wd

// A box through `handler`, or through the process's handler when it is null
// (a band's own boxes: CBandState::m_pBoxes).
int MessageBoxTextVia(wd::IMessageBoxHandler *handler, const QString &text, unsigned style);

int MessageBoxText(const QString &text, unsigned style);
int MessageBoxById(int stringId, unsigned style);
