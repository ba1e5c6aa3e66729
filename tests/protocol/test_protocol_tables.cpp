// The code tables, the error-acknowledgement rule and the status texts.
#include <gtest/gtest.h>

#include <QString>

#include "app/message_box.h"
#include "protocol/command_table.h"
#include "protocol/device_link.h"
#include "protocol/status_text.h"

using namespace wd::protocol;

TEST(CommandTable, LogNamesOfBothGenerationsAndTheGaps)
{
    // Each row is looked up twice, as a command at its code and as an acknowledgement at code +
    // kAckOffset. Texts must match exactly, including uneven capitals and the "0x21" and "0x24"
    // prefixes that only some command names carry.
    const struct {
        uint32_t code;
        const char *command;
        const char *ack; // name of code + 0x40
    } cases[] = {
        {0x01, "set parameter", "ack for set parameter"},
        {0x07, "set clock time", "ack for set clock time"},
        {0x0C, "get product unique ID (serial number)", "ack for get product unique ID (serial number)"},
        {0x12, "get product tag", "ack for get product tag"},
        {0x13, "", "ack End"}, // 0x53 answers no command
        {0x14, "", ""},
        {0x20, "", ""},
        {0x21, "0x21 Set User Parameters", "ack for Set User Parameters"},
        {0x24, "0x24 get storage data content", "ack for get storage data content"},
        {0x3A, "Download GPS bin files data", "ack for download GPS bin files data"},
        {0x3B, "Start Update GPS", "ack for start Update GPS"},
        {0x3C, "", "ack End"}, // 0x7C, the newer general result
        {0x3D, "", ""},
        {0x00, "", ""},
    };
    for (const auto &c : cases) {
        // EXPECT_STREQ tells a null pointer from an empty string, so a code without a name must
        // return "" and not null.
        EXPECT_STREQ(CommandLogName(c.code), c.command) << std::hex << c.code;
        EXPECT_STREQ(AckLogName(c.code + kAckOffset), c.ack) << std::hex << c.code + kAckOffset;
    }
    // Acknowledgement codes are never command names and vice versa.
    EXPECT_STREQ(CommandLogName(0x62), "");
    EXPECT_STREQ(AckLogName(0x22), "");
    EXPECT_STREQ(AckLogName(0xFF), "");
    // Wider than one byte: the lookup has to accept codes far beyond its named ones.
    EXPECT_STREQ(CommandLogName(0x1234), "");
}

// A report counts as an error when its length is exactly the one its code calls for and its first
// byte is not zero. In these rows 0x47 and 0x52 need one byte, while 0x53, 0x61 and 0x7C need
// five. So 0x61 with {2} is no error, but the same 2 followed by four zeros is.
TEST(StatusRule, ErrorReportsNeedTheExactStatusLength)
{
    const struct {
        uint32_t code;
        std::vector<uint8_t> payload;
        bool error;
    } cases[] = {
        {0x61, {2}, false}, // the newer set needs five bytes
        {0x61, {2, 0, 0, 0, 0}, true},
        {0x61, {0, 0, 0, 0, 0}, false}, // success
        {0x47, {0}, false},
        {0x47, {3}, true},
        {0x4C, {1, 2, 3}, false}, // a reply, whatever its first byte
        {0x52, {7}, true},
        {0x53, {1}, false}, // 0x53 belongs to the five-byte rule
        {0x53, {1, 0, 0, 0, 0}, true},
        {0x7C, {6, 0, 0, 0, 0}, true},
        {0x62, {}, false},
    };
    for (const auto &c : cases) {
        // The 0x62 row has an empty payload, whose data() may be null, so the length must be
        // checked before the first byte is read.
        EXPECT_EQ(IsErrorAck(c.code, c.payload.data(), static_cast<int32_t>(c.payload.size())), c.error)
            << std::hex << c.code << " len " << c.payload.size();
        // The record lists payload, length, code, while the function takes the code first. Both
        // forms must give the same answer.
        const AckRecord ack{c.payload.data(), static_cast<int32_t>(c.payload.size()), c.code};
        EXPECT_EQ(IsErrorAck(ack), c.error);
    }
}

TEST(StatusText, EveryStatusShowsItsText)
{
    // The text depends on the status and the acknowledgement code together: status 1 is string 131
    // on 0x61 but nothing on 0x53, and status 16 is 135 on 0x61 but nothing on 0x66. Id 0 goes
    // with an empty text.
    const struct {
        uint8_t status;
        uint32_t ack;
        int id;
        const char *text;
    } cases[] = {
        {0, 0x47, 130, "OK!"},
        {0, 0x6F, 166, "センサ校正値書き込み完了しました。"},
        {1, 0x61, 131, "コマンドエラー!"},
        {1, 0x53, 0, ""}, // general result: back to idle without a box
        {1, 0x7C, 0, ""},
        {2, 0x61, 132, "引数エラー!"},
        {3, 0x6D, 133, "パラメータエラー!"},
        {4, 0x71, 126, "チェックサムエラー!"},
        {5, 0x4C, 134, "この機能は現在のモードでは利用できません。"},
        {6, 0x7C, 124, "ストレージフルであるため、データを削除してから、センシング機能をご利用ください。"},
        {7, 0x7C, 123, "電池残量不足であるため、ご利用できません。充電してからご利用ください。"},
        {8, 0x61, 135, "不明なエラー!"},
        {9, 0x64, 194, "Save file error."},
        {16, 0x66, 0, ""}, // erase still running: sent again
        {16, 0x76, 0, ""},
        {16, 0x61, 135, "不明なエラー!"},
        {255, 0x61, 135, "不明なエラー!"},
    };
    for (const auto &c : cases) {
        // The status is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(StatusStringId(c.status, c.ack), c.id) << int(c.status) << " on " << std::hex << c.ack;
        EXPECT_EQ(StatusText(c.status, c.ack), QString::fromUtf8(c.text)) << int(c.status);
    }
    // The style follows the status alone. Status 1 gets the stop icon even though it has no text
    // on 0x53, so whether to show a box must be decided from the text or id.
    EXPECT_EQ(StatusBoxStyle(0), wd::MB_OK | wd::MB_ICONINFORMATION);
    for (uint8_t s : {1, 2, 9, 200})
        EXPECT_EQ(StatusBoxStyle(s), wd::MB_OK | wd::MB_ICONSTOP);
    EXPECT_TRUE(IsEraseNotFinished(16, 0x66));
    EXPECT_FALSE(IsEraseNotFinished(0, 0x66));
}
