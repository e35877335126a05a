// Failures travel one way: action, object and the system's reason on
// standard error, and the operator's text handed to the window; none is
// dropped, not even inside the handling of a reply.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cerrno>

#include "device/Failure.h"
#include "device/Report.h"
#include "device/SerialLink.h"
#include "support/WindowFixture.h"

namespace {

using kx518::Failure;

TEST(Failure, ReadsAsActionObjectAndTheSystemsReason) {
    struct Case {
        Failure failure;
        const char* line;
    };
    const Case cases[] = {
        {kx518::SystemFailure(QStringLiteral("open"), QStringLiteral("/dev/ttyUSB0"), EACCES),
         "cannot open /dev/ttyUSB0: Permission denied"},
        {kx518::SystemFailure(QStringLiteral("read"), QStringLiteral("/srv/cards.txt"), EIO),
         "cannot read /srv/cards.txt: Input/output error"},
        {{QStringLiteral("write to"), QStringLiteral("COM3"), QStringLiteral("port not open")},
         "cannot write to COM3: port not open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.Line().toStdString(), c.line);
        EXPECT_STREQ(kx518::FailureError(c.failure).what(), c.line);
    }
}

TEST(Report, WritesTheLineAndHandsTheOperatorTextToTheWindow) {
    QStringList shown;
    kx518::SetOperatorChannel([&](const QString& text) { shown << text; });
    const Failure failure{QStringLiteral("read"), QStringLiteral("/x"), QStringLiteral("gone")};

    ::testing::internal::CaptureStderr();
    kx518::Report(failure, QStringLiteral("文件读取失败"));
    kx518::Report(failure);  // standard error alone
    const std::string err = ::testing::internal::GetCapturedStderr();
    kx518::SetOperatorChannel({});

    EXPECT_EQ(err, "cannot read /x: gone\ncannot read /x: gone\n");
    EXPECT_EQ(shown, QStringList{QStringLiteral("文件读取失败")});
}

class ReplyPathFailure : public kx518test::WindowFixture {};

// A card is read and the read is armed again; the port refuses that write
// (the line went away under it). The failure reaches standard error and the
// status bar instead of vanishing in the reply handling.
TEST_F(ReplyPathFailure, WriteRefusedWhileReArmingAReadIsReported) {
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    // The window takes the command as the device's once its bytes are off
    // the line; a reply before then answers nothing of it.
    ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }));
    const QString path = form->ComPort1->DevicePath();
    form->ComPort1->Close();  // gone without a word to the window

    ::testing::internal::CaptureStderr();
    form->ComPort1Trigger(QByteArray::fromHex("1B7341421D3F1C"));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("AB"));
    const QString line = QStringLiteral("cannot write to %1: port not open").arg(path);
    EXPECT_NE(err.find(line.toStdString()), std::string::npos) << err;
    // The status bar in the operator's words.
    EXPECT_EQ(form->MainStatusBar->PanelText(2),
              QStringLiteral("串口出错: 无法写入 %1: 串口没有打开").arg(path));
}

}  // namespace
