/*
 * Common base for the parameter views: it lays out labels, edits and buttons, and keeps each
 * control under its numeric ID. Views build their rows with the Add functions, which register the
 * controls, and later reach them by ID through Edit, the Read and Show functions and FocusControl.
 * SendParams carries a finished record to the band's state and posts the command for it. The Ask
 * and Done functions bracket a CSV import or export: one obtains the path, the other reports the
 * result and remembers the path.
 */
#include "params/param_form.h"

#include "app/band_state.h"

#include "app/language.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "params/edit_ex.h"
#include "params/file_dialogs.h"
#include "params/param_kinds.h"
#include "params/param_store.h"
#include "params/param_values.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {
const QString kCsvSuffix = QStringLiteral("csv");
const QString kCsvFilter = QStringLiteral("(*.csv)");

void Prompt(const QString &text) { MessageBoxText(text, wd::MB_OK | wd::MB_ICONWARNING); }
} // namespace

void CParamForm::SendParams(ParamKind kind, const QByteArray &record)
{
    // A callback, when set, takes over completely: the band's stored record stays untouched and no
    // command is posted here.
    if (m_fnSendParams) {
        m_fnSendParams(kind, record);
        return;
    }
    const ParamKindInfo &k = ParamKindOf(kind);
    auto *dst = static_cast<uint8_t *>(k.record(ParamRecords(m_band)));
    // Cleared first so that a record shorter than the stored one leaves zeros, not old bytes,
    // behind it; a longer one is cut to recordSize. The copy must be in place before the command
    // that refers to it is posted.
    std::memset(dst, 0, k.recordSize);
    std::memcpy(dst, record.constData(), std::min<size_t>(k.recordSize, size_t(record.size())));
    PostCommand(k.setCode);
}

CParamForm::CParamForm(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : QWidget(parent), m_core(core), m_band(band), m_fnPost(std::move(post))
{
    // The outer layout is a QVBoxLayout and has to remain one: AddTitle and AddButtons cast
    // layout() to it without a check.
    auto *outer = new QVBoxLayout(this);
    m_pGrid = new QGridLayout;
    m_pGrid->setColumnStretch(4, 1);
    outer->addLayout(m_pGrid);
    // The stretch lies between the grid and the button row that AddButtons appends, so buttons
    // stay at the bottom when the view grows.
    outer->addStretch(1);
}

// Replaces any object name set before; ID 1001 becomes "ctl1001".
void CParamForm::Register(int id, QWidget *control)
{
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_Controls.insert(id, control);
}

QLabel *CParamForm::AddTitle(const QString &text)
{
    auto *title = new QLabel(text, this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    // Index 0 puts the title above the grid, no matter when it is added.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, title);
    return title;
}

QLabel *CParamForm::AddLabel(QGridLayout *grid, int row, int col, const QString &text)
{
    auto *label = new QLabel(text, this);
    grid->addWidget(label, row, col);
    return label;
}

QLineEdit *CParamForm::AddEditRow(QGridLayout *grid, int row, int id, const QString &label, const QString &rangeText,
                                  const EditExSettings *numeric)
{
    QLabel *l = AddLabel(grid, row, 0, label);
    QLineEdit *edit;
    // With settings the row gets a CEditEx that applies them; a null pointer gives an edit for
    // digits only.
    if (numeric) {
        auto *ex = new CEditEx(this);
        ex->SetSettings(*numeric);
        edit = ex;
    } else {
        edit = MakeDigitsOnlyEdit(this);
    }
    edit->setText(QStringLiteral("0"));
    l->setBuddy(edit);
    // Screen readers announce the field by its label.
    edit->setAccessibleName(label);
    edit->setAccessibleDescription(rangeText);
    grid->addWidget(edit, row, 1);
    if (!rangeText.isEmpty())
        AddLabel(grid, row, 2, rangeText);
    Register(id, edit);
    return edit;
}

void CParamForm::AddButtons()
{
    auto *row = new QHBoxLayout;
    const struct {
        int id;
        const char *text;
        void (CParamForm::*handler)();
    } buttons[] = {
        {kIdSave, QT_TRANSLATE_NOOP("WrenDesk", "保存"), &CParamForm::OnSave},
        {kIdClear, QT_TRANSLATE_NOOP("WrenDesk", "クリア"), &CParamForm::OnClear},
        {kIdImport, QT_TRANSLATE_NOOP("WrenDesk", "インポート"), &CParamForm::OnImport},
        {kIdExport, QT_TRANSLATE_NOOP("WrenDesk", "エクスポート"), &CParamForm::OnExport},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(wd::Tr(b.text), this);
        button->setAccessibleName(button->text());
        Register(b.id, button);
        // The handler is copied into the lambda because the `buttons` array is gone once this
        // function returns. Calling it through the member pointer still reaches an override if the
        // handler is virtual.
        connect(button, &QPushButton::clicked, this, [this, h = b.handler] { (this->*h)(); });
        row->addWidget(button);
    }
    row->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

// Covers the controls registered so far, buttons included, so it belongs after the view has been
// built.
void CParamForm::MakeReadOnly()
{
    for (QWidget *w : std::as_const(m_Controls)) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setReadOnly(true);
        w->setEnabled(false);
    }
}

// Gives null for an ID whose control is not a QLineEdit. The Read and Show functions use the
// result unchecked, so they may be called only with the IDs of registered line edits.
QLineEdit *CParamForm::Edit(int id) const { return qobject_cast<QLineEdit *>(Control(id)); }

// A value that is not a number keeps the previous one; a value outside the
// control's range is taken, and the view's own check then stops the Save.
void CParamForm::ReadFloat(int id, float &value, float lo, float hi)
{
    float v = 0;
    if (!ParseViewFloat(Edit(id)->text(), v)) {
        Prompt(QCoreApplication::translate("WrenDesk", "数字を入力してください。"));
        return;
    }
    value = v;
    if (v < lo || v > hi)
        Prompt(QCoreApplication::translate("WrenDesk", "%1 から %2 までの数字を入力してください。")
                   .arg(FormatViewFloat(lo), FormatViewFloat(hi)));
}

// Same contract as ReadFloat, with inclusive limits: for 0 to 59, an entry of 60 is stored and
// then prompts, while text that does not parse leaves `value` alone. Callers should therefore
// initialise it.
void CParamForm::ReadInt(int id, int32_t &value, int32_t lo, int32_t hi)
{
    int32_t v = 0;
    if (!ParseViewInt(Edit(id)->text(), v)) {
        Prompt(QCoreApplication::translate("WrenDesk", "整数を入力してください。"));
        return;
    }
    value = v;
    if (v < lo || v > hi)
        Prompt(QCoreApplication::translate("WrenDesk", "%1 から %2 までの整数を入力してください。").arg(lo).arg(hi));
}

void CParamForm::ReadInt16(int id, int16_t &value, int16_t lo, int16_t hi)
{
    int16_t v = 0;
    if (!ParseViewInt16(Edit(id)->text(), v)) {
        Prompt(QCoreApplication::translate("WrenDesk", "整数を入力してください。"));
        return;
    }
    value = v;
    if (v < lo || v > hi)
        Prompt(QCoreApplication::translate("WrenDesk", "%1 から %2 までの整数を入力してください。").arg(lo).arg(hi));
}

void CParamForm::ShowFloat(int id, float value) { Edit(id)->setText(FormatViewFloat(value)); }
void CParamForm::ShowInt(int id, int32_t value) { Edit(id)->setText(QString::number(value)); }

// An ID without a control is ignored here, unlike in the Read and Show functions.
void CParamForm::FocusControl(int id)
{
    if (QWidget *w = Control(id))
        w->setFocus(Qt::OtherFocusReason);
}

// The time is taken at the call, so the fields should be requested when the file is written, not
// when the view opens.
QStringList CParamForm::IdentificationFields() const
{
    return MakeIdentificationFields(m_band.m_strSerialNo, QDateTime::currentDateTime());
}

QString CParamForm::AskExportPath(ParamKind kind)
{
    return FileDialogs().GetSaveFileName(this, DefaultParamFileName(kind, m_core.m_strWorkDir, m_band.m_strSerialNo),
                                         kCsvSuffix, kCsvFilter);
}

void CParamForm::ExportDone(ParamKind kind, const QString &path, bool written)
{
    // No message on this path: when a file cannot be created or completed, the CSV writer has
    // already shown one. The recent path keeps its former value.
    if (!written)
        return;
    RecentParamPath(m_core, kind) = path;
    MessageBoxText(QCoreApplication::translate("WrenDesk", "保存完了!"), wd::MB_OK | wd::MB_ICONINFORMATION);
}

QString CParamForm::AskImportPath()
{
    return FileDialogs().GetOpenFileName(this, m_core.m_strWorkDir, kCsvSuffix, kCsvFilter);
}

// Takes the result of one of the CSV readers. Both non-zero results, no file and format error,
// lead to the same message; on false the caller must drop the record it passed to the reader, as
// it may be partly overwritten.
bool CParamForm::ImportDone(ParamKind kind, const QString &path, int readResult)
{
    if (readResult != kParamReadOk) {
        MessageBoxText(QCoreApplication::translate("WrenDesk", "データフォーマットエラー!"),
                       wd::MB_OK | wd::MB_ICONSTOP);
        return false;
    }
    RecentParamPath(m_core, kind) = path;
    return true;
}
