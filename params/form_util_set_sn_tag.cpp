/*
 * Provides the two small forms that change the band's serial number and its management symbol, and
 * the base they share. Each shows the current value in a label, takes the new one in an edit and
 * hands it to the band session instead of building a parameter record. The labels are filled from
 * the band state, when the form is built and again when a reply code comes in, so they do not
 * change at the moment of saving.
 */
#include "params/form_util_set_sn_tag.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "control/band_session.h"
#include "params/edit_text_filters.h"
#include "params/identity_records.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace wd::identity;

namespace {
// Each reply code is its command's code plus 0x40: the serial write 0x0B is answered by 0x4B, the
// symbol write 0x2B by 0x6B and the symbol read 0x2C by 0x6C.
constexpr uint32_t kAckSetSerial = 0x4B;
constexpr uint32_t kAckSetTag = 0x6B;
constexpr uint32_t kAckGetTag = 0x6C;

// Builds a label and its edit in columns 0 and 1, both owned by parent. The edit is not registered
// here; the caller must do that before it can be found with Edit().
CEditNLS *AddNlsEdit(QWidget *parent, QGridLayout *grid, int row, const QString &label, int maxChars)
{
    auto *l = new QLabel(label, parent);
    grid->addWidget(l, row, 0);
    auto *edit = new CEditNLS(parent);
    edit->setMaxLength(maxChars);
    edit->setAccessibleName(label);
    l->setBuddy(edit);
    grid->addWidget(edit, row, 1);
    return edit;
}
} // namespace

// The session is kept by reference and also supplies the band state for the base form, so it must
// outlive the form.
CIdentityForm::CIdentityForm(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent)
    : CParamForm(core, session.Band(), std::move(post), parent), m_Session(session)
{}

void CIdentityForm::AddSaveClearButtons()
{
    auto *row = new QHBoxLayout;
    auto *save = new QPushButton(QCoreApplication::translate("WrenDesk", "保存"), this);
    auto *clear = new QPushButton(QCoreApplication::translate("WrenDesk", "クリア"), this);
    for (QPushButton *b : {save, clear}) {
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    row->addStretch(1);
    Register(kIdSave, save);
    Register(kIdClear, clear);
    // The lambdas call the virtual methods at the time of the click, so the derived form's OnSave
    // and OnClear run although the buttons are wired in the base.
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    // The cast relies on the top layout of CParamForm being a QVBoxLayout. Index 1 puts the
    // buttons after its first item.
    static_cast<QVBoxLayout *>(layout())->insertLayout(1, row);
}

// ---------------------------------------------------------- serial number

CFormUtilSetSn::CFormUtilSetSn(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent)
    : CIdentityForm(core, session, std::move(post), parent)
{
    setObjectName(QStringLiteral("CFormUtilSetSn"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "シリアル番号設定"));
    m_pSerial = AddLabel(m_pGrid, 0, 0, QString());
    Register(kIdSerialLabel, m_pSerial);
    Register(kIdNewSerial,
             AddNlsEdit(this, m_pGrid, 1, QCoreApplication::translate("WrenDesk", "新しいシリアル番号設定："),
                        kSerialMaxChars));
    AddSaveClearButtons();
    // Fills the label by taking the same path as a reply. Inside a constructor the call resolves
    // to this class's own method, and m_pSerial must already be set.
    OnRecordUpdated(kAckSetSerial);
}

void CFormUtilSetSn::OnRecordUpdated(uint32_t code)
{
    if (code != kAckSetSerial)
        return;
    m_pSerial->setText(QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(m_band.m_strSerialNo));
    m_pSerial->setAccessibleName(m_pSerial->text());
}

void CFormUtilSetSn::OnSave()
{
    const QString text = Edit(kIdNewSerial)->text();
    // An empty entry is refused with a message and nothing is sent. Unlike the symbol form, no
    // question is asked before the write.
    if (text.isEmpty()) {
        MessageBoxText(QCoreApplication::translate("WrenDesk", "SNを入力してください!"),
                       wd::MB_OK | wd::MB_ICONINFORMATION);
        return;
    }
    m_Session.SetSerial(text);
}

void CFormUtilSetSn::OnClear() { Edit(kIdNewSerial)->clear(); }

// ------------------------------------------------------ management symbol

CFormUtilSetTag::CFormUtilSetTag(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent)
    : CIdentityForm(core, session, std::move(post), parent)
{
    setObjectName(QStringLiteral("CFormUtilSetTag"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "TAG設定"));
    m_pTag = AddLabel(m_pGrid, 0, 0, QString());
    Register(kIdTagLabel, m_pTag);
    CEditNLS *edit =
        AddNlsEdit(this, m_pGrid, 1, QCoreApplication::translate("WrenDesk", "新しい管理記号設定："), kTagMaxChars);
    // The length in this text is fixed and not built from kTagMaxChars, so the two have to be kept
    // in step.
    const QString hint = QCoreApplication::translate("WrenDesk", "(11桁の半角英数字、句読点)");
    edit->setAccessibleDescription(hint);
    AddLabel(m_pGrid, 1, 2, hint);
    Register(kIdNewTag, edit);
    AddSaveClearButtons();
    ShowTag();
}

void CFormUtilSetTag::ShowTag()
{
    m_pTag->setText(QCoreApplication::translate("WrenDesk", "WR2の管理記号 : %1").arg(m_band.m_strTag));
    m_pTag->setAccessibleName(m_pTag->text());
    // The edit is preset with the current symbol too, which replaces anything typed there.
    Edit(kIdNewTag)->setText(m_band.m_strTag);
}

void CFormUtilSetTag::OnRecordUpdated(uint32_t code)
{
    // Only the read reply carries a symbol to decode, and it is stored in the shared band state
    // before ShowTag reads it. After a write reply ShowTag simply displays what m_strTag holds by
    // then.
    if (code == kAckGetTag)
        m_band.m_strTag = DecodeTagReply(IdentityOf(m_band).tagReply.data(), int(IdentityOf(m_band).tagReply.size())).tag;
    if (code == kAckGetTag || code == kAckSetTag)
        ShowTag();
}

void CFormUtilSetTag::OnSave()
{
    const QString text = Edit(kIdNewTag)->text();
    if (text.isEmpty()) {
        MessageBoxText(QCoreApplication::translate("WrenDesk", "管理記号を入力してください!"),
                       wd::MB_OK | wd::MB_ICONINFORMATION);
        return;
    }
    // The question comes after the check for empty text, and any answer but Yes leaves the band
    // unchanged.
    if (MessageBoxText(QCoreApplication::translate("WrenDesk", "新しい管理記号をWR2に保存しますか？"),
                       wd::MB_YESNO | wd::MB_ICONINFORMATION) != wd::IDYES)
        return;
    m_Session.SetTag(text);
}

void CFormUtilSetTag::OnClear() { Edit(kIdNewTag)->clear(); }
