/*
 * Edits the band's Advertise ID together with its UUID and received power, the last two guarded by
 * a change box. A tag reply fills the members and edits and locks the guarded fields; ticking the
 * box unlocks them. Saving gathers all entries into one input, checks it, builds a record, asks
 * the user and passes the record to the session. The UUID is spread over a list of two-character
 * edits whose order is the order of its fields.
 */
#include "params/form_util_set_tag_ex.h"

#include "app/message_box.h"
#include "control/band_session.h"
#include "params/edit_ex.h"
#include "params/edit_text_filters.h"
#include "params/identity_records.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

using namespace wd::identity;

namespace {
constexpr uint32_t kAckSetAdvertise = 0x67;
constexpr uint32_t kAckGetTag = 0x6C;
const EditExSettings kIdSettings{5, false, 0, false};
const EditExSettings kPowerSettings{2, true, 0, false};
} // namespace

CFormUtilSetTagEx::CFormUtilSetTagEx(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent)
    : CIdentityForm(core, session, std::move(post), parent)
{
    setObjectName(QStringLiteral("CFormUtilSetTagEx"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "Advertise ID設定"));
    m_pIdLabel = AddLabel(m_pGrid, 0, 0, QString());
    Register(kIdIdLabel, m_pIdLabel);

    AddEditRow(m_pGrid, 1, kIdNewId, QCoreApplication::translate("WrenDesk", "新しいID番号 ："),
               QCoreApplication::translate("WrenDesk", "( 0 ～ 131,071 )"), &kIdSettings);

    // A label with a buddy takes "&" as the mark of a shortcut letter: "&&"
    // shows the text (and gives its accessible name) as it stands.
    const QString changeText = QCoreApplication::translate("WrenDesk", "UUID & Power Change Flag ：");
    QLabel *changeLabel = AddLabel(m_pGrid, 2, 0, QString(changeText).replace(u'&', QStringLiteral("&&")));
    m_pChange = new QCheckBox(QCoreApplication::translate("WrenDesk", "変更"), this);
    m_pChange->setAccessibleName(QCoreApplication::translate("WrenDesk", "UUID & Power Change Flag 変更"));
    changeLabel->setBuddy(m_pChange);
    Register(kIdChange, m_pChange);
    m_pGrid->addWidget(m_pChange, 2, 1);

    QLabel *uuidLabel = AddLabel(m_pGrid, 3, 0, QCoreApplication::translate("WrenDesk", "UUID ："));
    auto *uuidRow = new QHBoxLayout;
    uuidRow->setSpacing(2);
    // Counts the edits across all groups while k starts again in each, so it gives every edit its
    // id, name and place in m_Uuid: the third edit is field 2, with id 1038 and the name "UUID 3".
    // The ids following kIdFirstUuid must stay free for them.
    int field = 0;
    for (size_t g = 0; g < std::size(kUuidGroups); ++g) {
        if (g > 0)
            uuidRow->addWidget(new QLabel(QCoreApplication::translate("WrenDesk", "－"), this));
        for (int k = 0; k < kUuidGroups[g]; ++k, ++field) {
            auto *edit = new CEditUUID(this);
            edit->setMaxLength(2);
            edit->setText(QStringLiteral("00"));
            // Leaves room for three wide letters and 8 pixels more, although two characters are
            // the most that can be entered.
            edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
            edit->setAccessibleName(QStringLiteral("UUID %1").arg(field + 1));
            Register(kIdFirstUuid + field, edit);
            uuidRow->addWidget(edit);
            m_Uuid << edit;
        }
    }
    uuidRow->addStretch(1);
    // Needs at least one edit in the list, so it stands after the loop.
    uuidLabel->setBuddy(m_Uuid.first());
    m_pGrid->addLayout(uuidRow, 3, 1, 1, 3);

    AddEditRow(m_pGrid, 4, kIdPower, QCoreApplication::translate("WrenDesk", "１ｍ地点の受信電力 ："),
               QCoreApplication::translate("WrenDesk", "( -128 ～ +127  dB )"), &kPowerSettings);
    AddSaveClearButtons();
    ShowIdLabel();

    // Qt sends clicked for the user's clicks but not for setChecked, which is why OnRecordUpdated
    // calls EnableUuidAndPower itself.
    connect(m_pChange, &QCheckBox::clicked, this, [this](bool on) { EnableUuidAndPower(on); });
}

void CFormUtilSetTagEx::ShowIdLabel()
{
    m_pIdLabel->setText(QCoreApplication::translate("WrenDesk", "現在のID番号 ： %1").arg(m_nId));
    m_pIdLabel->setAccessibleName(m_pIdLabel->text());
}

// The ID edit is not affected. A disabled edit keeps its text, and OnSave reads it all the same.
void CFormUtilSetTagEx::EnableUuidAndPower(bool enabled)
{
    for (CEditUUID *e : std::as_const(m_Uuid))
        e->setEnabled(enabled);
    Control(kIdPower)->setEnabled(enabled);
}

void CFormUtilSetTagEx::OnRecordUpdated(uint32_t code)
{
    // The write reply is not decoded here; the label is just redrawn from m_nId.
    if (code == kAckSetAdvertise) {
        ShowIdLabel();
        return;
    }
    if (code != kAckGetTag)
        return;
    const TagReply reply = DecodeTagReply(IdentityOf(m_band).tagReply.data(), int(IdentityOf(m_band).tagReply.size()));
    m_nId = int32_t(reply.advertiseId);
    ShowIdLabel();
    // Every tag reply starts again with the change box off, matching the fields disabled at the
    // end.
    m_pChange->setChecked(false);
    // Must yield at least as many texts as there are edits, since at() does not allow an index
    // past the end.
    const QStringList texts = UuidFieldTexts(reply.uuid);
    for (int i = 0; i < m_Uuid.size(); ++i)
        m_Uuid[i]->setText(texts.at(i));
    m_nPower = reply.power;
    ShowInt(kIdNewId, m_nId);
    ShowInt(kIdPower, m_nPower);
    EnableUuidAndPower(false);
}

void CFormUtilSetTagEx::OnSave()
{
    // The members are refreshed from the edits first, because the input below is built from them.
    // The upper limit comes from kAdvertiseIdMax, while the label in the constructor spells out
    // 131,071.
    ReadInt(kIdNewId, m_nId, 0, int32_t(kAdvertiseIdMax));
    ReadInt(kIdPower, m_nPower, -128, 127);
    AdvertiseInput in;
    in.id = m_nId;
    // The UUID and power are put into the input whether or not the box is ticked; this flag goes
    // along to tell the two cases apart.
    in.change = m_pChange->isChecked();
    for (CEditUUID *e : std::as_const(m_Uuid))
        in.uuid << e->text();
    in.power = m_nPower;
    int field = 0;
    // On EmptyUuid, field is used as the index of the edit to focus, which works because the texts
    // were added in the order of m_Uuid. Any failure ends the save before the question.
    switch (CheckAdvertise(in, &field)) {
    case AdvertiseCheck::BadId: FocusControl(kIdNewId); return;
    case AdvertiseCheck::EmptyUuid: m_Uuid[field]->setFocus(Qt::OtherFocusReason); return;
    case AdvertiseCheck::BadPower: FocusControl(kIdPower); return;
    case AdvertiseCheck::Ok: break;
    }
    const AdvertiseRecord record = BuildAdvertiseRecord(in);
    // The record is already built here but goes out only after Yes.
    if (MessageBoxText(QCoreApplication::translate("WrenDesk", "新しいID番号をWR2に保存しますか？"),
                       wd::MB_YESNO | wd::MB_ICONINFORMATION) != wd::IDYES)
        return;
    m_Session.SetAdvertiseId(record);
}

void CFormUtilSetTagEx::OnClear()
{
    // The members are reset along with the edits. The label with the current ID is not redrawn, as
    // nothing has been sent to the band.
    m_nId = 0;
    m_nPower = 0;
    m_pChange->setChecked(false);
    for (CEditUUID *e : std::as_const(m_Uuid))
        e->setText(QStringLiteral("00"));
    ShowInt(kIdNewId, 0);
    ShowInt(kIdPower, 0);
}
