// The port settings dialog: its look and the choice it returns for the
// settings it is given (no file); through the window, what Save and Close
// leave in the settings file, a file that cannot be written, a mapping to an
// adapter's stable name that follows it across a replug, and a card
// operation going on behind the dialog.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/SerialDevices.h"
#include "operations/CardTexts.h"
#include "settings/PortSettings.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "support/FileSizeLimit.h"
#include "support/SimulatedDevice.h"
#include "support/WindowFixture.h"

namespace kx518 {
inline void PrintTo(const PortChoice& choice, std::ostream* out) {
    *out << '{' << choice.comName.toStdString() << ", \"" << choice.device.toStdString() << "\"}";
}
}  // namespace kx518

namespace {

using kx518test::FileSizeLimit;

using kx518test::WindowFixture;

QString Reason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

// Everything in a folder, hidden names included.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Root's power to pass over file permissions, taken from this thread while
// the object lives, so that a write-protected folder refuses root as it
// refuses anyone. Without that power (not root) it changes nothing.
class WithoutPermissionOverride {
  public:
    WithoutPermissionOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;  // this thread
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (m_active) ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

// $XDG_CONFIG_HOME pointed at a folder of the test's, and the settings
// files of a program lying in a write-protected folder, for one test.
class ProtectedProgram {
  public:
    ProtectedProgram(const QString& programFolder, const QString& configFolder)
        : m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          m_savedConfig(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
        kx518::OverrideSettingsFilePathForTesting(QString());
        kx518::OverrideProgramFolderForTesting(programFolder, [](const QString&) { return false; });
    }
    ~ProtectedProgram() {
        kx518::OverrideProgramFolderForTesting(QString(), {});
        if (m_hadConfig) {
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    ProtectedProgram(const ProtectedProgram&) = delete;
    ProtectedProgram& operator=(const ProtectedProgram&) = delete;

  private:
    bool m_hadConfig;
    QByteArray m_savedConfig;
};

class PortSettingsDialogTest : public WindowFixture {
  protected:
    // The device list comes from the test: none unless a test gives some.
    void SetUp() override {
        WindowFixture::SetUp();
        giveDevices({});
    }
    void TearDown() override {
        kx518::OverrideSerialDeviceSourceForTesting({});
        kx518::OverrideStableLinkFolderForTesting(QString());
        WindowFixture::TearDown();
    }
    void giveDevices(const QList<kx518::SerialDevice>& devices) {
        kx518::OverrideSerialDeviceSourceForTesting([devices] { return devices; });
    }

    // The list's rows, column by column, joined with '|'.
    static QStringList rows(const TForm2& dialog) {
        QStringList shown;
        for (int row = 0; row < dialog.DeviceList->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = dialog.DeviceList->topLevelItem(row);
            QStringList columns;
            for (int column = 0; column < dialog.DeviceList->columnCount(); ++column)
                columns << item->text(column);
            shown << columns.join(QLatin1Char('|'));
        }
        return shown;
    }
    // The device of the selected row: its node, without its stable name.
    static QString selectedPath(const TForm2& dialog) {
        const QList<QTreeWidgetItem*> selected = dialog.DeviceList->selectedItems();
        return selected.isEmpty()
                   ? QString()
                   : selected.constFirst()->text(0).section(QStringLiteral(" — "), 0, 0);
    }
    // Clicks a device's row (by its node) as the operator does.
    static void pickDevice(TForm2& dialog, const QString& path) {
        QList<QTreeWidgetItem*> found;
        for (int row = 0; row < dialog.DeviceList->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = dialog.DeviceList->topLevelItem(row);
            if (item->text(0).section(QStringLiteral(" — "), 0, 0) == path) found << item;
        }
        ASSERT_EQ(found.size(), 1) << path.toStdString();
        QTest::mouseClick(dialog.DeviceList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          dialog.DeviceList->visualItemRect(found.constFirst()).center());
    }
    // Stored settings whose COM names open these devices.
    static kx518::PortSettings stored(const QByteArray& comName,
                                      const QMap<int, QString>& devices = {}) {
        kx518::PortSettings settings;
        settings.comName = comName;
        settings.devices = devices;
        return settings;
    }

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
    const TForm2 dialog(kx518::PortSettings{}, form.get());
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("系统设置"));
    // Grown to the right for the device list; the port controls keep their
    // places.
    EXPECT_EQ(dialog.size(), QSize(640, 173));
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

    // What was added sits right of the dialog's first width, 278.
    const QWidget* kAdded[] = {dialog.DeviceLabel, dialog.DeviceList, dialog.RefreshButton,
                               dialog.MappingLabel};
    for (const QWidget* added : kAdded) {
        SCOPED_TRACE(added->objectName().toStdString());
        EXPECT_GE(added->x(), 278);
        EXPECT_TRUE(dialog.rect().contains(added->geometry()));
        EXPECT_TRUE(added->isVisibleTo(&dialog));
    }
    EXPECT_EQ(dialog.DeviceLabel->text(), QStringLiteral("本机串口设备:"));
    EXPECT_EQ(dialog.RefreshButton->text(), QStringLiteral("刷新"));
    EXPECT_EQ(dialog.RefreshButton->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(dialog.RefreshButton->autoDefault());
    QStringList headers;
    for (int column = 0; column < dialog.DeviceList->columnCount(); ++column)
        headers << dialog.DeviceList->headerItem()->text(column);
    EXPECT_EQ(headers, (QStringList{"设备", "说明", "厂商", "序列号"}));
}

// --- The devices present, and mapping a COM name to one ---

TEST_F(PortSettingsDialogTest, ListsTheDevicesPresentUsbAdaptersFirst) {
    const kx518::SerialDevice onboard{"/dev/ttyS0", "", "", "", false};
    const kx518::SerialDevice ftdi{"/dev/ttyUSB1", "FT232R USB UART", "FTDI", "A50285BI", true};
    const kx518::SerialDevice acm{"/dev/ttyACM0", "USB-Serial Controller", "Prolific", "", true};
    giveDevices({onboard, ftdi, acm});
    TForm2 dialog(kx518::PortSettings{}, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(rows(dialog),
              (QStringList{"/dev/ttyACM0|USB-Serial Controller|Prolific|",
                           "/dev/ttyUSB1|FT232R USB UART|FTDI|A50285BI", "/dev/ttyS0|||"}));
    // A cut column is read whole in the row's tooltip.
    const QString tip = dialog.DeviceList->topLevelItem(1)->toolTip(1);
    for (const char* detail : {"/dev/ttyUSB1", "FT232R USB UART", "FTDI", "A50285BI"})
        EXPECT_TRUE(tip.contains(QLatin1String(detail))) << detail;

    // Another adapter is plugged in while the dialog is open; the one
    // picked stays picked.
    const kx518::SerialDevice other{"/dev/ttyUSB2", "CP2102", "Silicon Labs", "0001", true};
    pickDevice(dialog, "/dev/ttyS0");
    giveDevices({onboard, ftdi, other});
    dialog.RefreshButton->click();
    EXPECT_EQ(rows(dialog),
              (QStringList{"/dev/ttyUSB1|FT232R USB UART|FTDI|A50285BI",
                           "/dev/ttyUSB2|CP2102|Silicon Labs|0001", "/dev/ttyS0|||"}));
    EXPECT_EQ(selectedPath(dialog), QStringLiteral("/dev/ttyS0"));

    // The first adapter is pulled.
    giveDevices({onboard, other});
    dialog.RefreshButton->click();
    EXPECT_EQ(rows(dialog),
              (QStringList{"/dev/ttyUSB2|CP2102|Silicon Labs|0001", "/dev/ttyS0|||"}));

    // No device at all: the list says so, on a line that cannot be picked.
    giveDevices({});
    dialog.RefreshButton->click();
    ASSERT_EQ(dialog.DeviceList->topLevelItemCount(), 1);
    const QTreeWidgetItem* none = dialog.DeviceList->topLevelItem(0);
    EXPECT_EQ(none->text(0), QStringLiteral("未找到串口设备"));
    EXPECT_FALSE(none->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(none->flags() & Qt::ItemIsEnabled);
}

// The dialog opens on the device the stored COM name opens, even when the
// settings name it through a link; another COM name shows its own. Saving
// what the settings already say maps nothing anew.
TEST_F(PortSettingsDialogTest, ShowsWhichDeviceTheChosenComNameOpens) {
    const QString node = QFileInfo(device->linkPath()).canonicalFilePath();
    ASSERT_FALSE(node.isEmpty());
    giveDevices({{"/dev/ttyS1", "", "", "", false}, {node, "USB UART", "FTDI", "A1", true}});
    TForm2 dialog(stored("COM1", {{1, device->linkPath()}, {2, "/dev/ttyS1"}}), form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(selectedPath(dialog), node);
    EXPECT_EQ(dialog.MappingLabel->text(), QStringLiteral("COM1 → ") + device->linkPath());
    dialog.cmb1->setCurrentText(QStringLiteral("COM2"));
    EXPECT_EQ(selectedPath(dialog), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(dialog.MappingLabel->text(), QStringLiteral("COM2 → /dev/ttyS1"));
    dialog.cmb1->setCurrentText(QStringLiteral("COM3"));  // opens a device not present
    EXPECT_EQ(selectedPath(dialog), QString());
    EXPECT_EQ(dialog.MappingLabel->text(), QStringLiteral("COM3 → (无设备)"));

    dialog.cmb1->setCurrentText(QStringLiteral("COM1"));
    dialog.SpeedButton2->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{"COM1", QString()}));
}

// The stored port as the list shows it, and the choice "保存" returns: the
// entry's text in upper case. A value that is no entry's text shows COM1.
TEST_F(PortSettingsDialogTest, ShowsTheStoredPortAndReturnsTheChosenEntry) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    const Case kCases[] = {
        {"com1", "COM1"},  {"com3", "COM3"},  {"COM8", "COM8"}, {"cOm6", "COM6"},
        {"COM9", "COM1"},  {"COM12", "COM1"}, {"", "COM1"},     {"ttyUSB0", "COM1"},
        {"COM 2", "COM1"}, {"COM0", "COM1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored);
        TForm2 dialog(stored(c.stored), form.get());
        EXPECT_EQ(dialog.cmb1->currentText(), QLatin1String(c.shown));
        dialog.SpeedButton2->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{c.shown, QString()}));
    }
}

// "保存" hands the choice to the save handler; while that fails the dialog
// stays open with the operator's choice, and "关闭" saves nothing.
TEST_F(PortSettingsDialogTest, SaveHandsTheChoiceOverAndStaysOpenWhileItFails) {
    QList<kx518::PortChoice> handed;
    bool succeed = false;
    TForm2 dialog(stored("COM2"), form.get());
    dialog.SetSaveHandler([&](const kx518::PortChoice& choice) {
        handed << choice;
        return succeed;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.cmb1->setCurrentText(QStringLiteral("COM5"));
    dialog.SpeedButton2->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.cmb1->currentText(), QStringLiteral("COM5"));
    succeed = true;
    dialog.SpeedButton2->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(handed, (QList<kx518::PortChoice>(2, {"COM5", QString()})));

    TForm2 closed(stored("COM2"), form.get());
    closed.SetSaveHandler([&](const kx518::PortChoice& choice) {
        handed << choice;
        return true;
    });
    closed.show();
    closed.cmb1->setCurrentText(QStringLiteral("COM5"));
    closed.SpeedButton1->click();
    EXPECT_EQ(closed.result(), QDialog::Rejected);
    EXPECT_EQ(handed.size(), 2);
}

// An adapter with a stable name: the list shows its node and that name, and
// picking it maps the COM name to the name. A mapping to its node, as older
// settings hold it, still selects it and is left as it is, unless the
// operator clicks the adapter.
TEST_F(PortSettingsDialogTest, OffersAnAdaptersStableName) {
    const QString node = QFileInfo(device->linkPath()).canonicalFilePath();
    const QString byId = tempPath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString link = byId + QStringLiteral("/usb-KX_KX-518_0001-if00-port0");
    ASSERT_TRUE(QFile::link(node, link));
    kx518::OverrideStableLinkFolderForTesting(byId);
    giveDevices({{"/dev/ttyS0", "", "", "", false}, {node, "KX-518", "KX", "0001", true}});

    TForm2 dialog(stored("COM3", {{2, "/dev/ttyS0"}, {3, node}}), form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(rows(dialog), (QStringList{node + QStringLiteral(" — usb-KX_KX-518_0001-if00-port0|"
                                                               "KX-518|KX|0001"),
                                         QStringLiteral("/dev/ttyS0|||")}));
    EXPECT_TRUE(dialog.DeviceList->topLevelItem(0)->toolTip(0).contains(link));
    EXPECT_EQ(selectedPath(dialog), node);
    EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{"COM3", QString()}));

    pickDevice(dialog, node);
    EXPECT_EQ(dialog.MappingLabel->text(), QStringLiteral("保存后 COM3 → ") + link);
    EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{"COM3", link}));

    dialog.cmb1->setCurrentText(QStringLiteral("COM2"));
    EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{"COM2", QString()}));
    pickDevice(dialog, node);
    EXPECT_EQ(dialog.Choice(), (kx518::PortChoice{"COM2", link}));
}

// The operator's way to a USB adapter: choose COM3, pick the adapter, Save;
// the next "端口打开" opens it. The file keeps every other byte.
TEST_F(PortSettingsDialogTest, MapsTheChosenComNameToAPickedAdapter) {
    const QString adapter = device->linkPath();
    giveDevices(
        {{"/dev/ttyS0", "", "", "", false}, {adapter, "FT232R USB UART", "FTDI", "A5", true}});
    const QByteArray gbk("\xb4\xc5\xbf\xa8");
    const QByteArray original =
        "[Settings]\r\ncomname=COM1\r\n\r\n; adapters\r\n[Ports]\r\n"
        "COM2=/dev/ttyUSB7\r\n\r\n[Shop]\r\nname=" +
        gbk + "\r\n";
    writeSettings(original);

    QString pending;
    const Opening seen = runDialog([&](TForm2& dialog) {
        dialog.cmb1->setCurrentText(QStringLiteral("COM3"));
        pickDevice(dialog, adapter);
        pending = dialog.MappingLabel->text();
        dialog.SpeedButton2->click();
        return true;
    });
    EXPECT_TRUE(seen.destroyed);
    EXPECT_EQ(pending, QStringLiteral("保存后 COM3 → ") + adapter);
    QByteArray expected = original;
    expected.replace("comname=COM1", "comname=COM3");
    expected.replace("COM2=/dev/ttyUSB7\r\n",
                     "COM2=/dev/ttyUSB7\r\nCOM3=" + adapter.toUtf8() + "\r\n");
    EXPECT_EQ(fileBytes(), expected);
    EXPECT_TRUE(boxes->texts().isEmpty());

    click(form->ToolButton5);
    ASSERT_TRUE(form->ComPort1->IsOpen()) << boxes->texts().join('|').toStdString();
    EXPECT_EQ(form->ComPort1->ComNumber(), 3);
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM3－－－OK"));
    click(form->ToolButton4);
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD status")));
}

// An installed program keeps its settings in the user's configuration
// folder, which its first save creates.
TEST_F(PortSettingsDialogTest, FirstSaveCreatesTheUsersSettingsFolder) {
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString config = tempPath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString ini = kx518::SettingsFileLocation(
        QStringLiteral("/usr/bin"), [](const QString&) { return false; },
        kx518::UserConfigFolder());
    kx518::OverrideSettingsFilePathForTesting(ini);

    const Opening seen = runDialog(pickAndPress(QStringLiteral("COM4"), true));
    if (hadConfig) {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_TRUE(seen.destroyed);
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
    EXPECT_EQ(ini, config + QStringLiteral("/kx518-card-utility/DuvivOzu.ini"));
    EXPECT_EQ(kx518::ReadComName(ini).value, QByteArray("COM4"));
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

// Through the window: what the file holds reaches the dialog, and its
// choice reaches the file (the values themselves: the table above).
TEST_F(PortSettingsDialogTest, ShowsTheStoredPortAndSavesTheSelectedEntry) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // nullopt: no settings file
        const char* shown;
    };
    const Case kCases[] = {
        {"no file", std::nullopt, "COM1"},
        {"lower case", QByteArray("[Settings]\r\ncomname=com3\r\n"), "COM3"},
        {"names in any case", QByteArray("[settings]\r\nComName=cOm6\r\n"), "COM6"},
        {"no such entry", QByteArray("[Settings]\r\ncomname=COM9\r\n"), "COM1"},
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

// Root too: the press runs without root's power to pass over permissions.
TEST_F(PortSettingsDialogTest, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
    struct Case {
        const char* name;
        QString path;
        int reason;  // errno the box gives the words of
    };
    const QString readOnlyFolder = tempPath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(readOnlyFolder));
    QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner);
    const QString plainFile = tempPath(QStringLiteral("plain"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const Case kCases[] = {
        {"missing folder", tempPath(QStringLiteral("missing/DuvivOzu.ini")), ENOENT},
        {"read-only folder", readOnlyFolder + QStringLiteral("/DuvivOzu.ini"), EACCES},
        {"a file for a folder", plainFile + QStringLiteral("/DuvivOzu.ini"), ENOTDIR},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        kx518::OverrideSettingsFilePathForTesting(c.path);
        boxes->clear();
        ::testing::internal::CaptureStderr();
        bool stayedOpen = false;
        int presses = 0;
        const Opening seen = runDialog([&](TForm2& dialog) {
            if (presses++ == 0) {
                const WithoutPermissionOverride asAnyone;
                dialog.SpeedButton2->click();  // returns after the error box was answered
                stayedOpen =
                    dialog.isVisible() && boxes->boxNames().contains(QStringLiteral("ErrorBox"));
                return false;
            }
            dialog.SpeedButton1->click();
            return true;
        });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(seen.destroyed);
        ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
        const QString text = boxes->texts().constFirst();
        EXPECT_TRUE(text.contains(c.path)) << text.toStdString();
        // The reason in the operator's words; standard error keeps the
        // system's, in the form every failure takes there.
        EXPECT_TRUE(text.contains(kx518::OperatorReason(c.reason))) << text.toStdString();
        EXPECT_FALSE(text.contains(Reason(c.reason))) << text.toStdString();
        const QString line = "cannot write " + c.path + ": " + Reason(c.reason);
        EXPECT_NE(err.find(line.toStdString()), std::string::npos) << err;
        EXPECT_FALSE(QFile::exists(c.path));
    }
    EXPECT_TRUE(Entries(readOnlyFolder).isEmpty());
    QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The disk fills up during the save: the error box gives the system's
// reason, the dialog stays open, and the file keeps every byte it had.
TEST_F(PortSettingsDialogTest, AFullDiskShowsTheReasonAndKeepsTheFile) {
    const QByteArray original = fileBytes();
    const QStringList entries = Entries(dir.path());
    // Set just before the press, to fewer bytes than the file, and lifted as
    // soon as the box is up, so that nothing else the window writes meets
    // it.
    std::optional<FileSizeLimit> limit;
    boxes->setWhileOpen([&limit](QMessageBox*) { limit->Lift(); });
    bool limited = false;
    bool stayedOpen = false;
    int presses = 0;
    const Opening seen = runDialog([&](TForm2& dialog) {
        if (presses++ == 0) {
            dialog.cmb1->setCurrentText(QStringLiteral("COM5"));
            limit.emplace(16);
            limited = limit->active();
            dialog.SpeedButton2->click();  // returns after the error box was answered
            limit->Lift();
            stayedOpen = dialog.isVisible();
            return false;
        }
        dialog.SpeedButton1->click();
        return true;
    });
    EXPECT_TRUE(limited);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(seen.destroyed);
    ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    const QString text = boxes->texts().constFirst();
    EXPECT_EQ(text, QStringLiteral("无法写入文件“%1”。文件太大").arg(settingsPath()));
    EXPECT_EQ(fileBytes(), original);
    EXPECT_EQ(Entries(dir.path()), entries) << "a temporary file was left behind";
}

// An installed program whose folder holds a settings file (put there by
// whoever installed it): its port mapping applies, the dialog shows its
// port, and the first save writes the user's own file from all of it. The
// status bar says once where the settings are kept from now on.
TEST_F(PortSettingsDialogTest, FirstSaveBesideAProtectedProgramStartsTheUsersFile) {
    const QString program = tempPath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const QString beside = program + QStringLiteral("/DuvivOzu.ini");
    const QString users = tempPath(QStringLiteral("config/kx518-card-utility/DuvivOzu.ini"));
    const QByteArray original =
        "; set up at installation\r\n[Settings]\r\ncomname=COM3\r\n"
        "\r\n[Ports]\r\nCOM3=" +
        device->linkPath().toUtf8() + "\r\n\r\n[Shop]\r\nname=\xb4\xc5\xbf\xa8\r\n";
    {
        QFile file(beside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const ProtectedProgram protectedProgram(program, tempPath(QStringLiteral("config")));

    openPort();  // COM3, on the device the file beside the program maps it to
    EXPECT_EQ(form->ComPort1->ComNumber(), 3);
    form->MainStatusBar->SetPanelText(2, QString());

    const Opening first = runDialog(pickAndPress(QStringLiteral("COM5"), true));
    EXPECT_EQ(first.selected, QStringLiteral("COM3"));
    EXPECT_TRUE(first.destroyed);
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
    QByteArray expected = original;
    expected.replace("comname=COM3", "comname=COM5");
    QFile written(users);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected);
    QFile untouched(beside);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), original);
    EXPECT_EQ(form->MainStatusBar->PanelText(2), kx518::texts::SettingsMoved(users));

    // Said once: the next save goes to the same file without a word.
    form->MainStatusBar->SetPanelText(2, QString());
    const Opening second = runDialog(pickAndPress(QStringLiteral("COM6"), true));
    EXPECT_EQ(second.selected, QStringLiteral("COM5"));
    EXPECT_EQ(kx518::ReadComName(users).value, QByteArray("COM6"));
    EXPECT_TRUE(form->MainStatusBar->PanelText(2).isEmpty());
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
    EXPECT_TRUE(boxes->texts().constFirst().endsWith(QStringLiteral("这是文件夹,不是文件")));
    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
}

TEST_F(PortSettingsDialogTest, SavingLeavesTheOpenPortAlone) {
    openPort();  // which waits for the device to get the open's reset
    const QString panel = form->MainStatusBar->PanelText(0);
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

// An adapter mapped by its stable name is found again after a replug that
// gives it another node: the name leads to wherever the adapter is now.
TEST_F(PortSettingsDialogTest, AStableNameFollowsTheAdapterAcrossAReplug) {
    // The adapter's node after the replug: another pseudo-terminal, started
    // now so that it cannot get the number of the first.
    kx518test::SimulatedDevice replugged;
    replugged.beforeAnswer = device->beforeAnswer;  // a swipe waits as on the first
    ASSERT_TRUE(replugged.isReady());
    const QString firstNode = QFileInfo(device->linkPath()).canonicalFilePath();
    const QString secondNode = QFileInfo(replugged.linkPath()).canonicalFilePath();
    ASSERT_NE(firstNode, secondNode);
    const QString byId = tempPath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString link = byId + QStringLiteral("/usb-KX_KX-518_0001-if00-port0");
    ASSERT_TRUE(QFile::link(firstNode, link));
    kx518::OverrideStableLinkFolderForTesting(byId);
    giveDevices({{firstNode, "KX-518", "KX", "0001", true}});
    writeSettings("[Settings]\r\ncomname=COM1\r\n");

    QString offered;
    runDialog([&](TForm2& dialog) {
        dialog.cmb1->setCurrentText(QStringLiteral("COM2"));
        offered = dialog.DeviceList->topLevelItem(0)->text(0);
        pickDevice(dialog, firstNode);
        dialog.SpeedButton2->click();
        return true;
    });
    EXPECT_EQ(offered, firstNode + QStringLiteral(" — usb-KX_KX-518_0001-if00-port0"));
    const QByteArray saved =
        "[Settings]\r\ncomname=COM2\r\n[Ports]\r\nCOM2=" + link.toUtf8() + "\r\n";
    EXPECT_EQ(fileBytes(), saved);

    openPort();
    EXPECT_EQ(form->ComPort1->DevicePath(), link);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT open")));

    // Pulled: the line is lost. Plugged in again, udev moves the link to the
    // adapter's new node.
    device->control(QStringLiteral("hangup"));
    ASSERT_TRUE(waitUntil([&] { return !form->ComPort1->IsOpen(); }));
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM2:Close"));
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(secondNode, link));

    openPort();
    ASSERT_TRUE(replugged.waitForEvent(QStringLiteral("PORT open")));
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(replugged.waitForEvent(QStringLiteral("CMD read 1")));
    replugged.control(QStringLiteral("swipe 31323334 -"));
    EXPECT_TRUE(
        waitUntil([&] { return form->Track2Memo->toPlainText() == QStringLiteral("1234"); }));
    EXPECT_EQ(fileBytes(), saved);
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
}

}  // namespace
