// The parameter views standalone: a real core, the views' own widgets driven
// with QTest, a recorder in place of the main window's send request.
#include "app/app_core.h"
#include "params/edit_ex.h"
#include "params/form_param_pwi.h"
#include "params/form_param_sys.h"
#include "params/form_param_user.h"
#include "params/form_util_sensor_cal.h"
#include "params/form_util_set_mode.h"
#include "params/param_csv.h"
#include "tests/params/scripted_file_dialogs.h"
#include "tests/support/scripted_message_box.h"
#include "params/param_store.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Drives the parameter views through their real widgets against records held in the fixture. A
// test typically writes the band's records, passes the reply code to OnRecordUpdated so that the
// view loads them, then types and clicks by control id and checks the edits, the records and the
// codes in posted. Message boxes and file dialogs are answered by the two scripted helpers, so a
// click on Save, Import or Export runs through without a user. GoogleTest builds a new fixture for
// each test, but within one test posted and boxes.shown accumulate, which is why tests with
// several steps clear them in between.
class ParamViewTest : public ::testing::Test {
protected:
    CWrenDeskCore core;
    CBandState band;
    ScriptedMessageBox boxes;
    ScriptedFileDialogs dialogs;
    QTemporaryDir dir;
    std::vector<int> posted;

    // The work folder is the temporary one, so that the file dialogs start there and proposed file
    // names lie in it. The serial number becomes part of the proposed name, so a test can predict
    // it.
    void SetUp() override
    {
        core.m_strWorkDir = dir.path();
        band.m_strSerialNo = QStringLiteral("WR2SN01");
    }
    // The function captures the fixture, so a view must not outlive it; views are locals of the
    // test bodies and go first. The byte is stored as an int, which lets posted be compared with a
    // plain list such as {0x21}.
    CParamForm::CommandPoster Poster()
    {
        return [this](uint8_t code) { posted.push_back(code); };
    }
    // Shows the view as an active window so that focus changes are real.
    template <typename V>
    std::unique_ptr<V> Make()
    {
        auto v = std::make_unique<V>(core, band, Poster());
        v->show();
        QApplication::setActiveWindow(v.get());
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(v.get(), 10000));
        return v;
    }
    // Gives null when the id has no control or the control is not a line edit. Callers use the
    // result unchecked, so a wrong id ends in a crash and not in a failed expectation.
    static QLineEdit *EditOf(CParamForm &v, int id) { return qobject_cast<QLineEdit *>(v.Control(id)); }
    // The band's user record as a reply left it: 170.5 cm, 65 kg, 30 years,
    // and kept bytes the view must send back unchanged.
    void SeedUserRecord()
    {
        // Height and weight are held in tenths, so 1705 is 170.5 and 650 is 65; the age is a whole
        // number.
        ParamRecords(band).m_UserParam.Height = 1705;
        ParamRecords(band).m_UserParam.Weight = 650;
        ParamRecords(band).m_UserParam.Age = 30;
        for (int i = 0; i < 14; ++i)
            ParamRecords(band).m_UserParam.Kept[i] = static_cast<uint8_t>(0xC0 + i);
    }
    // Replaces the content by key events, so that the edit's own filter and length limit see each
    // character; setText would go past the key handling. The result can therefore differ from the
    // text passed in, and an empty text just leaves the edit empty.
    static void Type(CParamForm &v, int id, const QString &text)
    {
        QLineEdit *e = EditOf(v, id);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static void Click(CParamForm &v, int id)
    {
        QTest::mouseClick(qobject_cast<QPushButton *>(v.Control(id)), Qt::LeftButton);
    }
    // Polls for up to ten seconds, because a focus change may need the event loop to run before it
    // shows.
    static bool HasFocus(CParamForm &v, int id)
    {
        return QTest::qWaitFor([&] { return v.Control(id)->hasFocus(); }, 10000);
    }
    // Written without text translation, so the \r\n in a test's content reaches the file as it
    // stands. The file is closed when f goes out of scope, so its content is complete once the
    // caller has the path.
    QByteArray WriteFile(const QString &name, const QByteArray &content)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return dir.filePath(name).toUtf8();
    }
};

// ---- user parameters --------------------------------------------------------

TEST_F(ParamViewTest, UserSetShowsReplyAndSavesItBackWithKeptBytes)
{
    auto v = Make<CFormParamSet>();
    SeedUserRecord();
    ParamRecords(band).m_UserParam.Practice = 2;
    ParamRecords(band).m_UserParam.History = 10;
    // The snapshot is taken after Practice and History are set, so the byte comparison after Save
    // covers these two and the kept bytes as well as the three edits.
    const UserParamRecord reply = ParamRecords(band).m_UserParam;
    v->OnRecordUpdated(0x62);
    EXPECT_EQ(EditOf(*v, 1015)->text(), "170.5");
    EXPECT_EQ(EditOf(*v, 1016)->text(), "65");
    EXPECT_EQ(EditOf(*v, 1017)->text(), "30");

    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x21});
    EXPECT_EQ(std::memcmp(&ParamRecords(band).m_UserParam, &reply, sizeof reply), 0);
    EXPECT_TRUE(boxes.shown.isEmpty());

    // A reply for another view changes nothing here.
    ParamRecords(band).m_UserParam.Height = 1703;
    // 0x78 is the code the work intensity view loads on. The record already holds 1703 here, so an
    // edit still showing 170.5 proves that the code was ignored.
    v->OnRecordUpdated(0x78);
    EXPECT_EQ(EditOf(*v, 1015)->text(), "170.5");
    v->OnRecordUpdated(0x62);
    // 170.3 has no exact binary form, unlike 170.5, so this value would expose a conversion that
    // loses a tenth: 1703 has to come back as 1703, not 1702.
    Click(*v, kIdSave);
    // The unary plus passes a plain value, so that the macro neither binds a reference to the
    // record's field nor prints a small integer as a character.
    EXPECT_EQ(+ParamRecords(band).m_UserParam.Height, 1703);
}

// With a sender (the window gives the band session's SetParams) the record
// goes out as the request's data: the whole record with the edited value and
// the kept bytes, and nothing is staged in the band's records by the view.
TEST_F(ParamViewTest, UserSetSendsItsRecordAsTheRequestsData)
{
    auto v = Make<CFormParamSet>();
    std::vector<std::pair<ParamKind, QByteArray>> sent;
    // Once a sender is set, Save hands the finished record to it and the plain command poster
    // stays unused.
    v->SetParamSender([&](ParamKind kind, const QByteArray &record) { sent.emplace_back(kind, record); });
    SeedUserRecord();
    const UserParamRecord before = ParamRecords(band).m_UserParam;
    v->OnRecordUpdated(0x62);
    Type(*v, 1017, "33");

    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty()) << "the request carries the code itself";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, ParamKind::User);
    // The size has to be exact before the memcpy below, which would otherwise read past the end of
    // the data.
    ASSERT_EQ(sent[0].second.size(), int(sizeof(UserParamRecord)));
    UserParamRecord out{};
    std::memcpy(&out, sent[0].second.constData(), sizeof out);
    EXPECT_EQ(+out.Age, 33);
    EXPECT_EQ(+out.Height, 1705);
    EXPECT_EQ(std::memcmp(out.Kept, before.Kept, sizeof out.Kept), 0);
    // The band's copy still has the age 30 although 33 was sent, so an unsaved or failed request
    // leaves no trace in it.
    EXPECT_EQ(std::memcmp(&ParamRecords(band).m_UserParam, &before, sizeof before), 0);
}

TEST_F(ParamViewTest, UserSetHeightEditRefusesPointAndSeventhDigit)
{
    auto v = Make<CFormParamSet>();
    // The filter works key by key: the point is dropped and the digits around it stay, so 170.5
    // becomes 1705. Only text loaded from a record can show a decimal here.
    Type(*v, 1015, "170.5");
    EXPECT_EQ(EditOf(*v, 1015)->text(), "1705");
    Type(*v, 1015, "1234567");
    EXPECT_EQ(EditOf(*v, 1015)->text(), "123456");
    // 123456 cm: range prompt, focus on the height, nothing sent.
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(boxes.sawText("0 から 250 までの数字を入力してください。"));
    EXPECT_TRUE(HasFocus(*v, 1015));
}

TEST_F(ParamViewTest, UserSetPromptsDoNotStopTheSave)
{
    auto v = Make<CFormParamSet>();
    ParamRecords(band).m_UserParam.Age = 44;
    v->OnRecordUpdated(0x62);
    // An empty age and an age out of range are treated differently. The empty one brings a prompt,
    // but Save goes on and keeps the 44 from the record; 121 further down stops Save before
    // anything is written or posted.
    Type(*v, 1017, "");
    Type(*v, 1015, "170");
    Click(*v, kIdSave);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "整数を入力してください。");
    EXPECT_EQ(posted, std::vector<int>{0x21});
    EXPECT_EQ(ParamRecords(band).m_UserParam.Age, 44); // the previous age is sent
    // The typed 170 is in whole units and is stored in tenths, hence 1700.
    EXPECT_EQ(+ParamRecords(band).m_UserParam.Height, 1700);

    posted.clear();
    boxes.shown.clear();
    Type(*v, 1017, "121");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(boxes.sawText("0 から 120 までの整数を入力してください。"));
    EXPECT_TRUE(HasFocus(*v, 1017));
    EXPECT_EQ(ParamRecords(band).m_UserParam.Age, 44);
}

TEST_F(ParamViewTest, UserSetClearImportExport)
{
    auto v = Make<CFormParamSet>();
    ParamRecords(band).m_UserParam.Height = 1705;
    v->OnRecordUpdated(0x62);
    // Clear changes only the edits. The record keeps 1705 and nothing is posted until Save.
    Click(*v, kIdClear);
    EXPECT_EQ(EditOf(*v, 1015)->text(), "0");
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(+ParamRecords(band).m_UserParam.Height, 1705);

    // Export of typed values; the record and the band are untouched.
    Type(*v, 1015, "1703");
    Click(*v, kIdSave); // 1703 cm: refused, focus on height
    EXPECT_TRUE(posted.empty());
    Type(*v, 1015, "172");
    Type(*v, 1016, "60");
    const QString out = dir.filePath("out.csv");
    // One path answers one dialog, in order. With no answer left a dialog counts as cancelled,
    // which the clicks near the end of this test rely on.
    dialogs.answers = {out};
    Click(*v, kIdExport);
    EXPECT_EQ(dialogs.proposed.value(0), DefaultParamFileName(ParamKind::User, dir.path(), "WR2SN01"));
    EXPECT_EQ(dialogs.lastSuffix, "csv");
    EXPECT_TRUE(boxes.sawText("保存完了!"));
    // The recent path moves only after a successful export or import; the bad file and the full
    // device below have to leave it at this value.
    EXPECT_EQ(core.m_strParamFile, out);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(+ParamRecords(band).m_UserParam.Height, 1705);

    // Import it back after a Clear.
    Click(*v, kIdClear);
    dialogs.answers = {out};
    Click(*v, kIdImport);
    EXPECT_EQ(dialogs.openedIn.value(0), dir.path());
    EXPECT_EQ(EditOf(*v, 1015)->text(), "172");
    EXPECT_EQ(EditOf(*v, 1016)->text(), "60");

    // A bad file: message, nothing changes.
    const QString bad = QString::fromUtf8(WriteFile("bad.csv", ""));
    dialogs.answers = {bad};
    Click(*v, kIdImport);
    EXPECT_TRUE(boxes.sawText("データフォーマットエラー!"));
    // The mask keeps the icon bits of the Win32 message box style, so the buttons chosen do not
    // matter.
    EXPECT_EQ(boxes.shown.last().style & 0xF0, wd::MB_ICONSTOP);
    EXPECT_EQ(core.m_strParamFile, out);
    EXPECT_EQ(EditOf(*v, 1015)->text(), "172");

    // Cancelled dialogs do nothing.
    const int shown = static_cast<int>(boxes.shown.size());
    Click(*v, kIdImport);
    Click(*v, kIdExport);
    EXPECT_EQ(boxes.shown.size(), shown);

    // An export whose writes fail (a full device) is reported as failed, not
    // saved, and the recent path stays.
    dialogs.answers = {QStringLiteral("/dev/full")};
    Click(*v, kIdExport);
    ASSERT_EQ(boxes.shown.size(), shown + 1);
    // Only the start of the message is compared, up to the path; the text that follows is left
    // open.
    EXPECT_TRUE(
        boxes.shown.last().text.startsWith(QStringLiteral("Operation Failed. [ErrorCode=%1]\n/dev/full\n").arg(ENOSPC)))
        << boxes.shown.last().text.toStdString();
    EXPECT_EQ(boxes.shown.last().style & 0xF0, wd::MB_ICONSTOP);
    EXPECT_EQ(core.m_strParamFile, out);
}

TEST_F(ParamViewTest, GetViewsAreDisplayOnly)
{
    auto user = Make<CFormParamGet>();
    // A display view has no Save control at all, and its edits are disabled, yet replies still
    // fill them.
    EXPECT_EQ(user->Control(kIdSave), nullptr);
    EXPECT_FALSE(EditOf(*user, 1015)->isEnabled());
    ParamRecords(band).m_UserParam.Weight = 650;
    user->OnRecordUpdated(0x62);
    EXPECT_EQ(EditOf(*user, 1016)->text(), "65");

    auto pwi = Make<CFormParamGetEx>();
    ParamRecords(band).m_PwiParam.job_grade = 3;
    pwi->OnRecordUpdated(0x78);
    // Control ids belong to one view: 1017 is the age in the user views and the job grade here.
    EXPECT_EQ(EditOf(*pwi, 1017)->text(), "3");
    EXPECT_FALSE(EditOf(*pwi, 1017)->isEnabled());
}

TEST_F(ParamViewTest, NumericEditTakesOnlyTypedCharacters)
{
    auto v = Make<CFormUtilSensorCal>();
    QLineEdit *offset = EditOf(*v, 1021); // minus, point, one decimal, limit 5
    // Traced key by key: 1 and 2 are taken, the minus is refused away from the start, the point
    // and the 3 are taken, the second point is refused, and the 4 would be a second decimal. That
    // leaves 12.3.
    Type(*v, 1021, "12-.3.4");
    EXPECT_EQ(offset->text(), "12.3");
    // The minus is accepted only at the front, so the caret has to move there first. The result,
    // -12.3, fills the limit of five characters exactly.
    offset->setCursorPosition(0);
    QTest::keyClicks(offset, "-");
    EXPECT_EQ(offset->text(), "-12.3");
    offset->end(false);
    QTest::keyClick(offset, Qt::Key_Backspace);
    EXPECT_EQ(offset->text(), "-12.");
    // Paste would bypass the filter: refused like any other control key.
    QApplication::clipboard()->setText(QStringLiteral("99999"));
    QTest::keyClick(offset, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(offset->text(), "-12.");
    // Keys that are not characters still move the caret.
    QTest::keyClick(offset, Qt::Key_Home);
    EXPECT_EQ(offset->cursorPosition(), 0);
}

// ---- work intensity -----------------------------------------------------------

TEST_F(ParamViewTest, WorkIntensitySaveAndRangeFocus)
{
    auto v = Make<CFormParamSetEx>();
    ParamRecords(band).m_PwiParam.Kept[0] = 0x99;
    Type(*v, 1017, "4");
    Type(*v, 1009, "2");
    Type(*v, 1010, "1");
    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x37});
    EXPECT_EQ(ParamRecords(band).m_PwiParam.job_grade, 4);
    EXPECT_EQ(ParamRecords(band).m_PwiParam.pulse_delta, 2);
    EXPECT_EQ(ParamRecords(band).m_PwiParam.blood_delta, 1);
    EXPECT_EQ(ParamRecords(band).m_PwiParam.Kept[0], 0x99);

    posted.clear();
    // 3 is too large for the blood delta, although the edit lets it be typed. The range is checked
    // at Save, which then posts nothing and returns the focus to the edit.
    Type(*v, 1010, "3");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1010));
    // Letters cannot be typed into the digits-only edits.
    Type(*v, 1009, "a1");
    EXPECT_EQ(EditOf(*v, 1009)->text(), "1");
}

// ---- system parameters ----------------------------------------------------------

TEST_F(ParamViewTest, SystemViewsDecodeAndEncode)
{
    auto set = Make<CFormParamSetSys>();
    auto get = Make<CFormParamGetSys>();
    auto combo = [](CParamForm &v, int id) { return qobject_cast<QComboBox *>(v.Control(id)); };
    auto check = [](CParamForm &v, int id) { return qobject_cast<QCheckBox *>(v.Control(id)); };
    EXPECT_EQ(EditOf(*set, 1028)->text(), "3"); // belt warning starts at 3
    EXPECT_EQ(combo(*get, 1051)->itemText(4), "WR2");

    // setBeacon is the index expected in the set view, with -1 for no selection, and getText is
    // what the get view shows for the same record. The three sent values are what Save has to
    // write back.
    struct Case {
        const char *name;
        uint8_t flag, beacon, interval;
        int setBeacon;
        QString getText;
        int sentBeacon, sentInterval, sentFlag;
    };
    // A beacon mode outside the set view's list leaves it without a selection, and Save then
    // writes 80, so a received 5 also goes out as 80. An interval without an entry, such as 3,
    // goes out as 255, which is -1 in a byte. The flag's check box is ticked only for 2, so a
    // received 1 goes out as 0.
    const Case cases[] = {
        {"beacon 80", 0, 80, 0, -1, "WR2", 80, 0, 0},
        {"beacon 5", 0, 5, 1, -1, "WR2", 80, 1, 0},
        {"sending_flag 1", 1, 2, 2, 2, "iBeacon type2", 2, 2, 0},
        {"sending_flag 2", 2, 0, 0, 0, "OFF", 0, 0, 2},
        {"interval 3", 0, 1, 3, 1, "iBeacon type1", 1, 255, 0},
    };
    for (const Case &c : cases) {
        posted.clear();
        SysParamRecord r{};
        r.sending_flag = c.flag;
        r.SIMode = 1;
        r.beacon_mode = c.beacon;
        // Not kept as it is: the view reduces the value to a tick, and Save writes 1 for it.
        r.record_mode = 5;
        r.sending_interval = c.interval;
        // The threshold and the belt warning have to be within their ranges, or Save would stop
        // before posting. 4 and 30 pass, while the next test shows 5 and 31 refused.
        r.Threshold = 4;
        r.BeltWarning = 30;
        r.Kept[15] = 0x42;
        // Save overwrites the band's record, so each round starts by putting the whole record
        // back.
        ParamRecords(band).m_SysParam = r;
        set->OnRecordUpdated(0x6E);
        get->OnRecordUpdated(0x6E);
        EXPECT_EQ(combo(*set, 1051)->currentIndex(), c.setBeacon) << c.name;
        EXPECT_EQ(combo(*get, 1051)->currentText(), c.getText) << c.name;
        EXPECT_EQ(combo(*set, 1052)->currentIndex(), c.interval < 3 ? c.interval : -1) << c.name;
        EXPECT_EQ(combo(*get, 1052)->currentIndex(), c.interval < 3 ? c.interval : -1) << c.name;
        EXPECT_EQ(check(*set, 1034)->isChecked(), c.flag == 2) << c.name;
        EXPECT_TRUE(check(*get, 1035)->isChecked());
        Click(*set, kIdSave);
        EXPECT_EQ(posted, std::vector<int>{0x2D}) << c.name;
        EXPECT_EQ(ParamRecords(band).m_SysParam.beacon_mode, c.sentBeacon) << c.name;
        EXPECT_EQ(ParamRecords(band).m_SysParam.sending_interval, c.sentInterval) << c.name;
        EXPECT_EQ(ParamRecords(band).m_SysParam.sending_flag, c.sentFlag) << c.name;
        EXPECT_EQ(ParamRecords(band).m_SysParam.SIMode, 1);
        EXPECT_EQ(ParamRecords(band).m_SysParam.record_mode, 1);
        EXPECT_EQ(+ParamRecords(band).m_SysParam.BeltWarning, 30);
        EXPECT_EQ(ParamRecords(band).m_SysParam.Kept[15], 0x42);
    }
}

TEST_F(ParamViewTest, SystemSetRangeChecksClearAndImport)
{
    auto v = Make<CFormParamSetSys>();
    // The values next to the limits, since 3 to 30 is accepted.
    for (const char *belt : {"2", "31"}) {
        Type(*v, 1028, belt);
        Click(*v, kIdSave);
        EXPECT_TRUE(posted.empty()) << belt;
        EXPECT_TRUE(boxes.sawText("3 から 30 までの整数を入力してください。"));
        EXPECT_TRUE(HasFocus(*v, 1028));
    }
    // The belt warning has to be valid again before the threshold is tried, because Save stops at
    // the belt warning first.
    Type(*v, 1028, "10");
    Type(*v, 1009, "5");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1009));

    Click(*v, kIdClear);
    // Clear gives 0 and not the starting value 3, so a cleared view cannot be saved until the belt
    // warning is filled in.
    EXPECT_EQ(EditOf(*v, 1028)->text(), "0");
    boxes.shown.clear();
    Click(*v, kIdSave); // stops at the belt warning
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1028));

    const QString file = QString::fromUtf8(
        WriteFile("sys.csv",
                  "sending_flag,SIMode,beacon_mode,record_mode,sending_interval,Threshold,BeltWarning\r\n"
                  "2,1,80,1,2,3,30\r\n*serial number,X,timestamp,T\r\n"));
    // The file has beacon mode 80, which the set view shows as no selection, and the Save after
    // the import writes 80 again. The import itself posts nothing.
    dialogs.answers = {file};
    Click(*v, kIdImport);
    EXPECT_EQ(qobject_cast<QComboBox *>(v->Control(1051))->currentIndex(), -1);
    EXPECT_EQ(core.m_strParamSysFile, file);
    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x2D});
    EXPECT_EQ(ParamRecords(band).m_SysParam.beacon_mode, 80);
    EXPECT_EQ(+ParamRecords(band).m_SysParam.BeltWarning, 30);
    EXPECT_EQ(ParamRecords(band).m_SysParam.sending_flag, 2);

    // Export and import of the view's values.
    const QString out = dir.filePath("sys_out.csv");
    // Two answers, one for the export and one for the import that reads the same file back.
    dialogs.answers = {out, out};
    Click(*v, kIdExport);
    EXPECT_TRUE(boxes.sawText("保存完了!"));
    Click(*v, kIdClear);
    Click(*v, kIdImport);
    EXPECT_EQ(EditOf(*v, 1028)->text(), "30");
    EXPECT_EQ(EditOf(*v, 1009)->text(), "3");
}

// ---- mode -------------------------------------------------------------------------

TEST_F(ParamViewTest, ModeViewNoSelectionSends255)
{
    // Set before the view is made, because the label is checked with no reply in between.
    band.m_strSerialNo = "SN77";
    auto v = Make<CFormUtilSetMode>();
    EXPECT_EQ(qobject_cast<QLabel *>(v->Control(1020))->text(), "シリアル番号：SN77");
    // 7 has no entry in the list, so the reply leaves the combo without a selection and Save
    // writes 255. The intensity 3 shows as a tick and is saved as 1.
    ParamRecords(band).m_ModeParam.compatible_flag = 7;
    ParamRecords(band).m_ModeParam.job_intensity = 3;
    ParamRecords(band).m_ModeParam.Kept[17] = 0x31;
    v->OnRecordUpdated(0x72);
    auto *combo = qobject_cast<QComboBox *>(v->Control(1056));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(qobject_cast<QCheckBox *>(v->Control(1057))->isChecked());
    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x31});
    EXPECT_EQ(ParamRecords(band).m_ModeParam.compatible_flag, 255);
    EXPECT_EQ(ParamRecords(band).m_ModeParam.job_intensity, 1);
    EXPECT_EQ(ParamRecords(band).m_ModeParam.Kept[17], 0x31);

    Click(*v, kIdClear);
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setCurrentIndex(4);
    const QString out = dir.filePath("mode.csv");
    dialogs.answers = {out, out};
    Click(*v, kIdExport);
    EXPECT_EQ(core.m_strModeFile, out);
    // Clear selects entry 0, so finding 4 afterwards proves that the value came from the file.
    Click(*v, kIdClear);
    Click(*v, kIdImport);
    EXPECT_EQ(combo->currentIndex(), 4);
}

// ---- calibration ---------------------------------------------------------------

TEST_F(ParamViewTest, CalibrationRoundingsAndKeyLimits)
{
    auto v = Make<CFormUtilSensorCal>();
    for (int i = 0; i < 16; ++i)
        ParamRecords(band).m_CalData.Kept[i] = static_cast<uint8_t>(0x10 + i);
    ParamRecords(band).m_CalData.PulseGain = 5;
    v->OnRecordUpdated(0x70);

    // A negative zero has to be stored as plain 0.
    Type(*v, 1021, "-0.0");
    // The decimal edits are stored in tenths with their sign: -12.3 becomes -123, and 20.0 and
    // 10.0 below become 200 and 100, the largest values accepted there.
    Type(*v, 1022, "-12.3");
    Type(*v, 1020, "20.0");
    Type(*v, 1012, "10.0");
    Type(*v, 1014, "1.25"); // the second decimal cannot be typed
    EXPECT_EQ(EditOf(*v, 1014)->text(), "1.2");
    // The gain edit holds four characters and the offset edit seven, so the last zero is dropped
    // in both: 10000 becomes 1000 and 10000000 becomes 1000000.
    Type(*v, 1023, "10000");
    EXPECT_EQ(EditOf(*v, 1023)->text(), "1000");
    Type(*v, 1029, "10000000");
    EXPECT_EQ(EditOf(*v, 1029)->text(), "1000000");
    Type(*v, 1008, "-2048");
    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x2F});
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(+ParamRecords(band).m_CalData.Temperature, 0);
    EXPECT_EQ(+ParamRecords(band).m_CalData.HumidityOffset, -123);
    EXPECT_EQ(ParamRecords(band).m_CalData.WBGT, 200);
    EXPECT_EQ(+ParamRecords(band).m_CalData.Temp, 100);
    EXPECT_EQ(+ParamRecords(band).m_CalData.Humidity, 12);
    EXPECT_EQ(+ParamRecords(band).m_CalData.PulseGain, 1000);
    EXPECT_EQ(+ParamRecords(band).m_CalData.PulseOffset, 1000000u);
    EXPECT_EQ(+ParamRecords(band).m_CalData.AccelerationX, -2048);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ParamRecords(band).m_CalData.Kept[i], 0x10 + i);

    posted.clear();
    // One tenth above the limit of 20.0. It is set back to 0 afterwards, because Save would
    // otherwise stop here again and not reach 1012.
    Type(*v, 1020, "20.1");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1020));
    Type(*v, 1020, "0");
    Type(*v, 1012, "10.1");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1012));
}

TEST_F(ParamViewTest, CalibrationReplyClearImportKeepBytes)
{
    auto v = Make<CFormUtilSensorCal>();
    ParamRecords(band).m_CalData.WBGT = 255;
    ParamRecords(band).m_CalData.PulseGain = 7;
    ParamRecords(band).m_CalData.Kept[0] = 0xEE;
    v->OnRecordUpdated(0x70);
    // A reply is shown even when it is out of range: 255 appears as 25.5, and only Save refuses
    // it.
    EXPECT_EQ(EditOf(*v, 1020)->text(), "25.5");
    Click(*v, kIdSave);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1020));

    Click(*v, kIdClear);
    // Clear leaves the gain at 0, which Save does not accept, unlike the zeros in the other edits.
    Click(*v, kIdSave); // stops at the pulse gain
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(HasFocus(*v, 1023));
    EXPECT_EQ(ParamRecords(band).m_CalData.WBGT, 255); // Clear leaves the record alone

    // The kept bytes are zero in this record, while the band has 0xEE in the first one, so the
    // check at the end can tell which of the two was sent.
    CalDataRecord file{};
    file.PulseGain = 9;
    file.Optical = -1000;
    file.Temperature = 15;
    const QString path = dir.filePath("cal.csv");
    ASSERT_TRUE(WriteCalDataCsv(MakeIdentificationFields("x", QDateTime::currentDateTime()), path, file));
    dialogs.answers = {path};
    Click(*v, kIdImport);
    EXPECT_EQ(EditOf(*v, 1021)->text(), "1.5");
    EXPECT_EQ(core.m_strCalDataFile, path);
    Click(*v, kIdSave);
    EXPECT_EQ(posted, std::vector<int>{0x2F});
    EXPECT_EQ(+ParamRecords(band).m_CalData.Optical, -1000);
    EXPECT_EQ(+ParamRecords(band).m_CalData.PulseGain, 9);
    EXPECT_EQ(ParamRecords(band).m_CalData.Kept[0], 0xEE); // the band's kept bytes, not the file's
}

} // namespace
