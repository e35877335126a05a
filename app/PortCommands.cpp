// The main window's side of the serial link: the open and close buttons,
// sending a command, and receiving chunks for the card session.

#include <QCheckBox>
#include <QThread>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/HexCodec.h"
#include "device/OpenFailure.h"
#include "device/Protocol.h"
#include "device/Report.h"
#include "device/SerialLink.h"
#include "device/Timing.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

// Opens the port on its COM number: the device the settings file maps it
// to, else /dev/ttyS<n-1>. Throws PortError.
void OpenOnItsNumber(SerialLink& port) {
    const QString settings = SettingsFilePath();
    const SettingRead<QString> device = DevicePathForPort(settings, port.ComNumber());
    if (!device.ok)
        throw PortError(
            QStringLiteral("cannot read %1: %2").arg(settings, device.error).toStdString());
    port.Open(device.value);
}

// The status bar's panel for notices, wide enough for a fix to be spelt
// out; panel 0 keeps the port's state, which a failed open leaves as it was.
constexpr int kNoticePanel = 2;
constexpr char kOpenProblemProperty[] = "kxOpenProblem";

// Shows why the port did not open. An empty text takes back a reason shown
// earlier, once the port opens, and leaves any later notice alone.
void ShowOpenProblem(PanelStatusBar* bar, const QString& text) {
    QLabel* panel = bar->Panel(kNoticePanel);
    if (!text.isEmpty()) {
        bar->SetPanelText(kNoticePanel, text);
    } else if (panel->text() == panel->property(kOpenProblemProperty).toString()) {
        bar->SetPanelText(kNoticePanel, QString());
    }
    panel->setProperty(kOpenProblemProperty, text);
}

}  // namespace

void TForm1::OpenConfiguredPort() {
    // The line the status bar shows when the open fails: the message box
    // keeps its own words, this says which of them applies and what to do.
    QString problem;
    try {
        // A settings file that is there but cannot be read names no port:
        // opening COM1 instead could reach another device.
        const SettingRead<QByteArray> setting = ReadComName(SettingsFilePath());
        if (!setting.ok) {
            problem = tr("无法读取设置文件：%1").arg(setting.error);
            throw PortError(QStringLiteral("cannot read %1: %2")
                                .arg(SettingsFilePath(), setting.error)
                                .toStdString());
        }
        const QByteArray& comName = setting.value;
        m_session.PortClosed();
        ComPort1->Close();
        QThread::msleep(static_cast<unsigned long>(ProtocolTiming().reopenPause.count()));
        const std::optional<int> number = PortNumberFromComName(comName);
        if (!number) {
            problem = tr("设置的串口名“%1”无效").arg(QString::fromLatin1(comName));
            throw PortError("cannot open " + comName.toStdString() + ": not a port name");
        }
        ComPort1->SetComNumber(*number);
        try {
            OpenOnItsNumber(*ComPort1);
        } catch (const PortError& error) {
            const QString path = ComPort1->DevicePath();
            problem = OpenProblemText(ClassifyOpenFailure(ComPort1->OpenFailure(), path),
                                      QStringLiteral("COM%1").arg(*number), path,
                                      QString::fromUtf8(error.what()));
            throw;
        }
        TK2CheckBox->setEnabled(true);
        TK3CheckBox->setEnabled(true);
        ShowOpenProblem(MainStatusBar, QString());
    } catch (const std::exception& error) {
        // The operator's box keeps its own words; the reason (busy port,
        // missing device, no permission) goes to the status bar and, in the
        // system's words, to standard error.
        ReportOnStderr(QString::fromUtf8(error.what()));
        ShowOpenProblem(MainStatusBar,
                        problem.isEmpty() ? QString::fromUtf8(error.what()) : problem);
        ShowMessage(tr("串口不存在或被占用。"));
    }
}

void TForm1::ToolButton5Click() {
    const SettingRead<QByteArray> comName = ReadComName(SettingsFilePath());
    OpenConfiguredPort();
    // An unreadable file leaves a port opened earlier as it was, and its panel.
    if (comName.ok && ComPort1->IsOpen())
        MainStatusBar->SetPanelText(0, QString::fromLatin1(comName.value) + tr("－－－OK"));
}

void TForm1::ToolButton6Click() {
    m_session.PortClosed();
    ComPort1->Close();
    ShowPortClosed(ComPort1->ComNumber());
}

void TForm1::ShowPortClosed(int comNumber) {
    TK1CheckBox->setEnabled(false);
    TK2CheckBox->setEnabled(false);
    TK3CheckBox->setEnabled(false);
    MainStatusBar->SetPanelText(0, QStringLiteral("COM%1:Close").arg(comNumber));
}

void TForm1::OnLineLost(const QString& reason) {
    // The device went away (adapter pulled, simulator ended): the port is
    // closed already; show it as the close button would and keep running.
    ReportOnStderr(reason);
    m_session.PortClosed();
    ShowPortClosed(ComPort1->ComNumber());
}

bool TForm1::IsOpen() const {
    return ComPort1->IsOpen();
}

void TForm1::SendCommand(const QByteArray& command) {
    if (ComPort1->IsOpen()) {
        SendHexBytes(command);
        WaitOutputDrained(*ComPort1, ProtocolTiming());
        // The device acts on the command from here on: the card before it
        // is on the disk by now.
        SettleJournal();
        return;
    }
    OpenOnItsNumber(*ComPort1);
    ShowMessage(tr("串口未打开。"));
}

void TForm1::SendHexBytes(const QByteArray& command) {
    const QByteArray bytes = PackHexBytes(command);
    // The device takes one command of at most kSendBufferSize bytes; the
    // frame builders refuse longer ones, so this never cuts a frame.
    if (bytes.size() > kSendBufferSize)
        throw PortError("command of " + std::to_string(bytes.size()) + " bytes exceeds the " +
                        std::to_string(kSendBufferSize) + "-byte send buffer");
    ComPort1->WriteBlock(bytes);
}

void TForm1::ComPort1Trigger(const QByteArray& received) {
    // Errors on the receive path are dropped: the chunk's handling stops
    // where the error arose and the next chunk starts afresh.
    try {
        DispatchReply(TextToHex(received));
    } catch (...) {
    }
}
