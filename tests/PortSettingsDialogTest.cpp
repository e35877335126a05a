// The port settings dialog: its look, the port it shows for what the
// settings file holds, what Save and Close leave in the file, a file that
// cannot be written, and a card operation going on behind it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

class PortSettingsDialogTest : public WindowFixture {
  protected:
    // What one opening of the dialog saw.
    struct Opening {
        bool shown = false;
        bool modal = false;
        QPoint position;
        QString selected;  // cmb1's text when it showed
        bool destroyed = false;
    };

    // Presses "com设定" and drives the dialog with step until step returns
    // true (it has pressed its last button). A dialog still open after
    // timeoutMs is closed and the test fails.
    Opening runDialog(const std::function<bool(TForm2&)>& step, int timeoutMs = 3000) {
        Opening seen;
        QPointer<TForm2> dialog;
        bool done = false;
        QElapsedTimer clock;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog) {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* found = qobject_cast<TForm2*>(widget);
                    if (!found || !found->isVisible()) continue;
                    dialog = found;
                    seen.shown = true;
                    seen.modal = QApplication::activeModalWidget() == found &&
                                 found->parentWidget() == form.get();
                    seen.position = found->pos();
                    seen.selected = found->cmb1->currentText();
                    clock.start();
                }
                return;
            }
            if (!dialog->isVisible()) return;
            if (clock.elapsed() > timeoutMs) {
                ADD_FAILURE() << "the dialog was left open";
                dialog->reject();
                return;
            }
            if (!done) done = step(*dialog);
        });
        poll.start();
        click(form->ToolButton8);
        poll.stop();
        seen.destroyed = seen.shown && dialog.isNull();
        return seen;
    }

    // Picks an entry, then presses a button of the dialog.
    static std::function<bool(TForm2&)> pickAndPress(const QString& entry, bool save) {
        return [entry, save](TForm2& dialog) {
            dialog.cmb1->setCurrentText(entry);
            (save ? dialog.SpeedButton2 : dialog.SpeedButton1)->click();
            return true;
        };
    }

    QByteArray fileBytes() const {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(PortSettingsDialogTest, DialogLooksAsLaidOut) {
    const TForm2 dialog(form.get());
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("系统设置"));
    EXPECT_EQ(dialog.size(), QSize(278, 173));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
    EXPECT_FALSE(dialog.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Placed {
        const QWidget* widget;
        QRect place;
        QString text;
    };
    const Placed kControls[] = {
        {dialog.Label1, {8, 45, 60, 15}, QStringLiteral("串口设定")},
        {dialog.cmb1, {80, 40, 145, 23}, QStringLiteral("COM1")},
        {dialog.SpeedButton2, {72, 128, 65, 22}, QStringLiteral("保存")},
        {dialog.SpeedButton1, {176, 128, 57, 22}, QStringLiteral("关闭")},
    };
    for (const Placed& c : kControls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.place);
        EXPECT_EQ(c.widget->parentWidget(), &dialog);
    }
    EXPECT_EQ(dialog.Label1->text(), kControls[0].text);
    EXPECT_EQ(dialog.SpeedButton2->text(), kControls[2].text);
    EXPECT_EQ(dialog.SpeedButton1->text(), kControls[3].text);

    QStringList entries;
    for (int i = 0; i < dialog.cmb1->count(); ++i) entries << dialog.cmb1->itemText(i);
    EXPECT_EQ(entries,
              (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    EXPECT_FALSE(dialog.cmb1->isEditable());
    EXPECT_GE(dialog.cmb1->maxVisibleItems(), 8);
}

TEST_F(PortSettingsDialogTest, ComSetButtonShowsTheDialogModallyAndDestroysIt) {
    const QByteArray before = fileBytes();
    const Opening seen = runDialog(pickAndPress(QStringLiteral("COM5"), false));
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.position, QPoint(289, 187));
    EXPECT_EQ(seen.selected, QStringLiteral("COM1"));
    EXPECT_TRUE(seen.destroyed);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(form->findChildren<TForm2*>().isEmpty());
}

TEST_F(PortSettingsDialogTest, ShowsTheStoredPortAndSavesTheSelectedEntry) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // nullopt: no settings file
        const char* shown;
    };
    const Case kCases[] = {
        {"no file", std::nullopt, "COM1"},
        {"lower case", QByteArray("[Settings]\r\ncomname=com3\r\n"), "COM3"},
        {"last entry", QByteArray("[Settings]\r\ncomname=COM8\r\n"), "COM8"},
        {"names in any case", QByteArray("[settings]\r\nComName=cOm6\r\n"), "COM6"},
        {"no such entry", QByteArray("[Settings]\r\ncomname=COM9\r\n"), "COM1"},
        {"two digits", QByteArray("[Settings]\r\ncomname=COM12\r\n"), "COM1"},
        {"empty value", QByteArray("[Settings]\r\ncomname=\r\n"), "COM1"},
        {"other text", QByteArray("[Settings]\r\ncomname=ttyUSB0\r\n"), "COM1"},
        {"no key", QByteArray("[Settings]\r\nlogdir=/tmp\r\n"), "COM1"},
        {"no section", QByteArray("[Other]\r\ncomname=COM4\r\n"), "COM1"},
        {"not a settings file", QByteArray("\x00\x01\xff garbage", 12), "COM1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settingsPath());
        if (c.file) writeSettings(*c.file);

        const Opening seen = runDialog([](TForm2& dialog) {
            dialog.SpeedButton2->click();
            return true;
        });
        EXPECT_EQ(seen.selected, QLatin1String(c.shown));
        EXPECT_TRUE(seen.destroyed);
        EXPECT_EQ(kx518::ReadComName(settingsPath()).value, QByteArray(c.shown));
    }
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(PortSettingsDialogTest, SaveCreatesAMissingFile) {
    QFile::remove(settingsPath());
    const Opening seen = runDialog(pickAndPress(QStringLiteral("COM1"), true));
    EXPECT_TRUE(seen.destroyed);
    ASSERT_TRUE(QFile::exists(settingsPath()));
    QList<QByteArray> lines;
    for (const QByteArray& line : fileBytes().split('\n')) {
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    }
    EXPECT_EQ(lines, (QList<QByteArray>{"[Settings]", "comname=COM1"}))
        << fileBytes().toStdString();
}

TEST_F(PortSettingsDialogTest, CloseAndTheCloseBoxWriteNothing) {
    writeSettings("[Settings]\r\ncomname=com3\r\n");
    const QByteArray before = fileBytes();
    const Opening byButton = runDialog(pickAndPress(QStringLiteral("COM5"), false));
    EXPECT_EQ(byButton.selected, QStringLiteral("COM3"));
    EXPECT_TRUE(byButton.destroyed);
    EXPECT_EQ(fileBytes(), before);

    const Opening byCloseBox = runDialog([](TForm2& dialog) {
        dialog.cmb1->setCurrentText(QStringLiteral("COM5"));
        dialog.close();
        return true;
    });
    EXPECT_EQ(byCloseBox.selected, QStringLiteral("COM3"));
    EXPECT_TRUE(byCloseBox.destroyed);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PortSettingsDialogTest, EnterPressesNoButton) {
    // Save and Close are flat buttons that only a click presses: Enter on
    // the list neither saves nor closes.
    writeSettings("[Settings]\r\ncomname=COM2\r\n");
    const QByteArray before = fileBytes();
    bool stayedOpen = false;
    const Opening seen = runDialog([&](TForm2& dialog) {
        dialog.cmb1->setFocus();
        dialog.cmb1->setCurrentText(QStringLiteral("COM4"));
        QTest::keyClick(dialog.cmb1, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter, Qt::KeypadModifier);
        stayedOpen = dialog.isVisible();
        dialog.SpeedButton1->click();
        return true;
    });
    EXPECT_TRUE(seen.destroyed);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PortSettingsDialogTest, EachOpeningReadsTheFileAfresh) {
    writeSettings("[Settings]\r\ncomname=COM2\r\n");
    EXPECT_EQ(runDialog(pickAndPress(QStringLiteral("COM5"), true)).selected,
              QStringLiteral("COM2"));
    EXPECT_EQ(runDialog(pickAndPress(QStringLiteral("COM5"), false)).selected,
              QStringLiteral("COM5"));
    writeSettings("[Settings]\r\ncomname=COM7\r\n");
    EXPECT_EQ(runDialog(pickAndPress(QStringLiteral("COM7"), false)).selected,
              QStringLiteral("COM7"));
}

TEST_F(PortSettingsDialogTest, SaveKeepsEverythingElseInTheFile) {
    // Comments, other sections and keys, the Ports mapping, the log folder
    // and a value in code page 936 ("磁卡" as GBK bytes) stay byte for byte.
    const QByteArray portsAndLog = "COM1=" + device->linkPath().toUtf8() + "\r\n";
    const QByteArray gbk("\xb4\xc5\xbf\xa8");
    const QByteArray original =
        "; KX-518 card utility\r\n"
        "\r\n"
        "\r\n"
        "[Settings]\r\n"
        "comname=com3\r\n"
        "logdir=" +
        dir.path().toUtf8() +
        "\r\n"
        "\r\n"
        "\r\n"
        "; device paths of the COM names\r\n"
        "[Ports]\r\n" +
        portsAndLog +
        "COM2=/dev/ttyUSB0\r\n"
        "\r\n"
        "\r\n"
        "[Shop]\r\n"
        "name=" +
        gbk +
        "\r\n"
        "; the till\r\n"
        "till=7\r\n";
    writeSettings(original);

    const Opening seen = runDialog(pickAndPress(QStringLiteral("COM5"), true));
    EXPECT_EQ(seen.selected, QStringLiteral("COM3"));
    QByteArray expected = original;
    expected.replace("comname=com3", "comname=COM5");
    EXPECT_EQ(fileBytes(), expected);
    EXPECT_TRUE(boxes->texts().isEmpty());

    // The port mapping still works after the save.
    writeSettings(fileBytes().replace("comname=COM5", "comname=COM1"));
    openPort();
}

TEST_F(PortSettingsDialogTest, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
    struct Case {
        const char* name;
        QString path;
        bool needsNonRoot;  // root writes read-only folders regardless
    };
    const QString readOnlyFolder = tempPath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(readOnlyFolder));
    QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner);
    const Case kCases[] = {
        {"missing folder", tempPath(QStringLiteral("missing/DuvivOzu.ini")), false},
        {"read-only folder", readOnlyFolder + QStringLiteral("/DuvivOzu.ini"), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;
        kx518::OverrideSettingsFilePathForTesting(c.path);
        boxes->clear();
        bool stayedOpen = false;
        int presses = 0;
        const Opening seen = runDialog([&](TForm2& dialog) {
            if (presses++ == 0) {
                dialog.SpeedButton2->click();  // returns after the error box was answered
                stayedOpen =
                    dialog.isVisible() && boxes->boxNames().contains(QStringLiteral("ErrorBox"));
                return false;
            }
            dialog.SpeedButton1->click();
            return true;
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(seen.destroyed);
        ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
        EXPECT_TRUE(boxes->texts().constFirst().contains(c.path))
            << boxes->texts().constFirst().toStdString();
        EXPECT_FALSE(QFile::exists(c.path));
    }
    QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A settings file that is there but cannot be read: the list offers COM1 as
// for a missing file, standard error says why, and Save refuses to put a new
// file in its place.
TEST_F(PortSettingsDialogTest, AnUnreadableFileIsReportedAndNotReplaced) {
    ASSERT_TRUE(QFile::remove(settingsPath()));
    ASSERT_TRUE(QDir().mkdir(settingsPath()));
    const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));

    ::testing::internal::CaptureStderr();
    bool stayedOpen = false;
    int presses = 0;
    const Opening seen = runDialog([&](TForm2& dialog) {
        if (presses++ == 0) {
            dialog.SpeedButton2->click();  // returns after the error box was answered
            stayedOpen = dialog.isVisible();
            return false;
        }
        dialog.SpeedButton1->click();
        return true;
    });
    const std::string output = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(seen.selected, QStringLiteral("COM1"));
    EXPECT_NE(output.find(("cannot read " + settingsPath() + ": " + reason).toStdString()),
              std::string::npos)
        << output;
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(seen.destroyed);
    ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    EXPECT_TRUE(boxes->texts().constFirst().contains(settingsPath()));
    EXPECT_TRUE(boxes->texts().constFirst().contains(reason));
    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
}

TEST_F(PortSettingsDialogTest, SavingLeavesTheOpenPortAlone) {
    openPort();
    const QString panel = form->MainStatusBar->PanelText(0);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT open")));
    device->clearEvents();
    runDialog(pickAndPress(QStringLiteral("COM2"), true));
    EXPECT_EQ(kx518::ReadComName(settingsPath()).value, QByteArray("COM2"));
    EXPECT_TRUE(form->ComPort1->IsOpen());
    EXPECT_EQ(form->ComPort1->ComNumber(), 1);
    EXPECT_EQ(form->MainStatusBar->PanelText(0), panel);
    pump(50);
    EXPECT_TRUE(device->events(QStringLiteral("PORT")).isEmpty());
}

TEST_F(PortSettingsDialogTest, ACardOperationGoesOnBehindTheDialog) {
    kx518::ProtocolTiming().tick = std::chrono::milliseconds(20);
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    device->clearEvents();

    // Behind the dialog: the wait counts, a swipe is read and the read is
    // armed again, and the next wait ends in the silent reset.
    enum class Phase { Counting, Swiped, TimingOut, Done };
    Phase phase = Phase::Counting;
    int countAtFirstLook = -1;
    const Opening seen = runDialog([&](TForm2& dialog) {
        const int count = form->l_timer->text().toInt();
        switch (phase) {
            case Phase::Counting:
                if (countAtFirstLook < 0) countAtFirstLook = count;
                if (count >= countAtFirstLook + 3) {
                    device->control(QStringLiteral("swipe 31323334 -"));
                    phase = Phase::Swiped;
                }
                break;
            case Phase::Swiped:
                if (form->Track2Memo->toPlainText() == QStringLiteral("1234") &&
                    device->commands().contains(QStringLiteral("read 1")))
                    phase = Phase::TimingOut;
                break;
            case Phase::TimingOut:
                if (device->commands().contains(QStringLiteral("reset"))) phase = Phase::Done;
                break;
            case Phase::Done:
                break;
        }
        if (phase != Phase::Done) return false;
        dialog.SpeedButton1->click();
        return true;
    });
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(phase, Phase::Done);
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_FALSE(form->OpenTimer->isActive());
}

}  // namespace
