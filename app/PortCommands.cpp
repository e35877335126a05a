// The main window's side of the serial link: the open and close buttons,
// sending a command, and receiving chunks for the card session.

#include <QCheckBox>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/CommandQueue.h"
#include "device/HexCodec.h"
#include "device/PortOpening.h"
#include "device/Protocol.h"
#include "device/Report.h"
#include "device/SerialLink.h"
#include "device/Timing.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/ErrorBox.h"

using namespace kx518;

namespace {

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
    } else if (bar->PanelText(kNoticePanel) == panel->property(kOpenProblemProperty).toString()) {
        bar->SetPanelText(kNoticePanel, QString());
    }
    panel->setProperty(kOpenProblemProperty, text);
}

// The device the settings file maps a COM number to, else /dev/ttyS<n-1>.
std::optional<QString> MappedDevice(int comNumber, Failure* failure) {
    const SettingRead<QString> device = DevicePathForPort(SettingsFilePath(), comNumber);
    if (device.ok) return device.value;
    *failure = device.failure;
    return std::nullopt;
}

}  // namespace

void TForm1::OpenConfiguredPort() {
    // The operator's box keeps its own words; the reason (busy port, missing
    // device, no permission) goes to the status bar and, in the system's
    // words, to standard error.
    auto refuse = [this](const Failure& failure, const QString& problem) {
        Report(failure);
        ShowOpenProblem(MainStatusBar, problem);
        ShowMessage(texts::PortMissingOrBusy());
    };
    // A settings file that is there but cannot be read names no port:
    // opening COM1 instead could reach another device.
    const SettingRead<QByteArray> setting = ReadComName(SettingsFilePath());
    if (!setting.ok) {
        // The box names the file and why, not a port it never looked for.
        const QString text =
            texts::SettingsFileUnreadable(SettingsFilePath(), setting.failure.reason);
        Report(setting.failure);
        ShowOpenProblem(MainStatusBar, text);
        ShowMessage(text);
        return;
    }
    m_session.PortClosed();
    LetGoOfPort();
    const std::optional<PortOpenFailure> failed =
        OpenComPort(*ComPort1, setting.value, MappedDevice, ProtocolTiming());
    if (failed) {
        refuse(failed->failure, texts::PortProblem(*failed));
        return;
    }
    // A device left armed by a run that was killed would write the next card
    // swiped for nobody: it starts disarmed.
    SendCommand(kResetCommand);
    TK2CheckBox->setEnabled(true);
    TK3CheckBox->setEnabled(true);
    ShowOpenProblem(MainStatusBar, QString());
}

void TForm1::ToolButton5Click() {
    const SettingRead<QByteArray> comName = ReadComName(SettingsFilePath());
    OpenConfiguredPort();
    // An unreadable file leaves a port opened earlier as it was, and its panel.
    if (comName.ok && ComPort1->IsOpen())
        MainStatusBar->SetPanelText(0, ComNameText(comName.value) + tr("－－－OK"));
}

void TForm1::ToolButton6Click() {
    m_session.PortClosed();
    LetGoOfPort();
    ComPort1->Close();
    ShowPortClosed(ComPort1->ComNumber());
}

void TForm1::LetGoOfPort() {
    // What the session sent last (the reset of an armed device above all)
    // reaches the device before the port lets go of it.
    static_cast<void>(SettleLedger());
    m_commands->Flush();
}

void TForm1::ShowPortClosed(int comNumber) {
    TK1CheckBox->setEnabled(false);
    TK2CheckBox->setEnabled(false);
    TK3CheckBox->setEnabled(false);
    MainStatusBar->SetPanelText(0, QStringLiteral("COM%1:Close").arg(comNumber));
}

void TForm1::OnLineLost(const Failure& failure) {
    // The device went away (adapter pulled, simulator ended): the port is
    // closed already; show it as the close button would and keep running.
    Report(failure);
    m_commands->Clear();
    m_session.PortClosed();
    ShowPortClosed(ComPort1->ComNumber());
}

bool TForm1::IsOpen() const {
    return ComPort1->IsOpen();
}

void TForm1::SendCommand(const QByteArray& command) {
    // The session sends only while the port is open: it is idle from the
    // moment the port closes. A closed port refuses the command (PortError).
    SendHexBytes(command);
}

void TForm1::Withdraw() {
    m_commands->Withdraw();
}

void TForm1::SendHexBytes(const QByteArray& command) {
    const QByteArray bytes = PackHexBytes(command);
    // The device takes one command of at most kSendBufferSize bytes; the
    // frame builders refuse longer ones, so this never cuts a frame.
    if (bytes.size() > kSendBufferSize)
        throw PortError({QStringLiteral("write to"), ComPort1->DevicePath(),
                         QStringLiteral("a command of %1 bytes exceeds the %2-byte send buffer")
                             .arg(bytes.size())
                             .arg(kSendBufferSize)});
    m_commands->Send(bytes);
}

bool TForm1::CommandMayLeave() {
    // The device acts on the next command: the card records made before it
    // must be on the disk by now. Their sync runs on a worker meanwhile.
    // Records that could not be made durable end the operation (queued): its
    // reset goes out, what it asked for before is withdrawn.
    if (!LedgerSettled() || !SettleLedger()) return false;
    // Bytes the device sent before this command leaves are read first: they
    // answer what it held before, and the session must hear them so.
    if (ComPort1->InputPending()) return false;
    TraceLedgerStep("send");
    return true;
}

void TForm1::OnSendFailed(const Failure& failure) {
    // A queued command the port refused: as an error reaching the event loop.
    Report(failure);
    ShowErrorBox(OperatorLine(failure));
}

void TForm1::ComPort1Trigger(const QByteArray& received) {
    // The records a reply makes (a card's "written", the next card's "sent")
    // go to the disk in one sync.
    const LedgerSyncHold together(m_ledger.get());
    // The chunk's handling stops where an error arose and the next chunk
    // starts afresh; the error is reported, never dropped.
    GuardReplyPath([&] { DispatchReply(TextToHex(received)); });
}

void TForm1::GuardReplyPath(const std::function<void()>& handle) {
    // No box inside the reply handling: standard error and the status bar.
    try {
        handle();
    } catch (const FailureError& error) {
        Report(error.failure(), texts::ReplyPathFailed(error.failure()));
    } catch (const std::exception& error) {
        const Failure failure{QStringLiteral("handle the reply on"), ComPort1->DevicePath(),
                              QString::fromUtf8(error.what())};
        Report(failure, texts::ReplyPathFailed(failure));
    }
}
