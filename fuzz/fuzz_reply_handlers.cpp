// The main window's three reply handlers fed arbitrary chunk sequences, in
// every operation: read of track 1, track 2 or both, regular write,
// consecutive write, and data-file write.
//
// One window for the whole run, on a pseudo-terminal this harness opens
// itself: the settings file maps COM1 to its slave, the port is opened with
// the open button, and whatever the program sends is read off the master and
// thrown away, so the line never fills. The protocol's fixed waits are 0; the
// timer's tick stays long, so the timer never fires by itself: the input
// decides where a tick falls between chunks.
//
// Each input: the operation, its track data and settings, the press that
// starts it, the wait's tick count so far (0..20, as the timer counts), then
// up to 32 chunks, each as raw device bytes that go in as the receive path
// hands them on (uppercase hex), errors dropped as the receive path drops
// them. Message boxes the handlers open are closed from inside their nested
// loop, file dialogs are answered with one of a few data files.
//
// After every chunk: the reply buffer holds whole uppercase hex pairs, the
// tick count is within 0..20, the track memos stay within a sane size, and
// the card log stays within its display-line limit. The card log carries over
// from input to input (as in a long session), so its limit is reached; the
// log files it saves go to a temporary folder, emptied as the run goes.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <deque>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "fuzz/FuzzCheck.h"
#include "device/Timing.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

constexpr int kMaxChunks = 32;
constexpr int kMaxChunkBytes = 64;
// Larger than any record a data file can give (4096 bytes) plus the digits a
// consecutive run can add.
constexpr int kMaxMemoChars = 8192;
// The log is emptied once it reaches 2000 display lines; one reply adds at
// most one entry per track.
constexpr int kMaxLogBlocks = 2000 + 2;

enum class Operation {
    ReadTrack1,
    ReadTrack2,
    ReadBoth,
    RegularWrite,
    ConsecutiveWrite,
    DataFileWrite
};

// Closes every message box and answers every file dialog, from inside the
// nested loop that shows it.
class ModalAnswerer : public QObject {
  public:
    ModalAnswerer() {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
        m_timer.start();
    }
    void AnswerNextFileDialog(const QString& path) { m_fileAnswers.push_back(path); }
    void Forget() { m_fileAnswers.clear(); }

  private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                box->done(QMessageBox::Ok);
                return;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                if (m_fileAnswers.empty()) {
                    dialog->reject();
                    return;
                }
                dialog->selectFile(m_fileAnswers.front());
                m_fileAnswers.pop_front();
                static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
                return;
            }
        }
    }

    QTimer m_timer;
    std::deque<QString> m_fileAnswers;
};

// Made once and never destroyed: a window torn down at exit would find Qt's
// own globals gone already.
struct Harness {
    QApplication* app = nullptr;
    QTemporaryDir* folder = nullptr;
    ModalAnswerer* answerer = nullptr;
    TForm1* form = nullptr;
    int master = -1;
    int slave = -1;  // held open, so the line stays up whatever the port does
    QStringList dataFiles;
    QString logFolder;
    int inputs = 0;
};

Harness& TheHarness() {
    static Harness* harness = new Harness;
    return *harness;
}

// The offscreen platform says for every message box that it cannot size
// windows to their contents; that says nothing about the program.
void DropPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    qt_message_output(type, context, text);
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
}

// Data files the browse can be answered with: numbered records with CR LF,
// code page 936 text with blanks and an end marker, a record too long for a
// frame, an empty file, and a name that does not exist.
void WriteDataFiles(Harness& h) {
    const QString dir = h.folder->path();
    QByteArray numbered;
    for (int i = 1; i <= 6; ++i) numbered += "REC000" + QByteArray::number(i) + "\r\n";
    const QByteArray cp936 = "  \xBF\xA8\xBA\xC5 A1 \n\n\t;B2=7\r\n9\x1Aignored\n";
    const QByteArray tooLong = QByteArray(400, 'X') + "\nOK1\n";
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("numbered.txt"), numbered},
        {QStringLiteral("cp936.txt"), cp936},
        {QStringLiteral("toolong.txt"), tooLong},
        {QStringLiteral("empty.txt"), QByteArray()},
    };
    for (const auto& [name, content] : files) {
        WriteFile(dir + QLatin1Char('/') + name, content);
        h.dataFiles << dir + QLatin1Char('/') + name;
    }
    h.dataFiles << dir + QStringLiteral("/missing.txt");
}

void DrainMaster(const Harness& h) {
    char buffer[4096];
    while (::read(h.master, buffer, sizeof buffer) > 0) {
    }
}

void ResetWindow(TForm1& form) {
    form.OpenTimer->stop();
    for (QCheckBox* box : {form.TK2AutoIncCheckBox, form.TK3AutoIncCheckBox, form.tk2filename,
                           form.tk3filename, form.TK2CheckBox, form.TK3CheckBox}) {
        box->setChecked(false);
    }
    form.Track2Memo->clear();
    form.Track3Memo->clear();
    form.TK2StepEdit->setText(QStringLiteral("1"));
    form.TK3StepEdit->setText(QStringLiteral("1"));
    form.WriteCountEdit->setText(QStringLiteral("1"));
    OperationState& op = form.Op();
    op = OperationState{};
}

QString TrackText(FuzzedDataProvider& input, int maxLength) {
    const std::string bytes =
        input.ConsumeRandomLengthString(static_cast<std::size_t>(maxLength) * 2);
    return FromCp936(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))
        .left(maxLength);
}

// A step or count field: digits as typed, or anything pasted.
QString FieldText(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return QString::number(input.ConsumeIntegralInRange<int>(0, 99999));
    const std::string bytes = input.ConsumeRandomLengthString(10);
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void SetUpWrite(Harness& h, FuzzedDataProvider& input, Operation operation) {
    TForm1& form = *h.form;
    const int tracks = input.ConsumeIntegralInRange<int>(1, 3);
    const bool track1 = (tracks & 1) != 0;
    const bool track2 = (tracks & 2) != 0;
    form.TK2CheckBox->setChecked(track1);
    form.TK3CheckBox->setChecked(track2);
    if (track1) form.Track2Memo->setPlainText(TrackText(input, form.Track2Memo->MaxLength()));
    if (track2) form.Track3Memo->setPlainText(TrackText(input, form.Track3Memo->MaxLength()));
    if (operation == Operation::ConsecutiveWrite || operation == Operation::DataFileWrite) {
        form.TK2StepEdit->setText(FieldText(input));
        form.TK3StepEdit->setText(FieldText(input));
        form.WriteCountEdit->setText(FieldText(input));
        form.TK2AutoIncCheckBox->setChecked(track1 && input.ConsumeBool());
        form.TK3AutoIncCheckBox->setChecked(track2 && input.ConsumeBool());
    }
    if (operation == Operation::DataFileWrite) {
        // The first ticked track always reads a file; the other may.
        struct FileTrack {
            bool ticked;
            QCheckBox* box;
            void (TForm1::*browse)();
        };
        bool first = true;
        for (const FileTrack& track : {FileTrack{track1, form.tk2filename, &TForm1::tk2SbClick},
                                       FileTrack{track2, form.tk3filename, &TForm1::tk3SbClick}}) {
            if (!track.ticked) continue;
            const bool useFile = first || input.ConsumeBool();
            first = false;
            if (!useFile) continue;
            track.box->setChecked(true);
            const int file =
                input.ConsumeIntegralInRange<int>(0, static_cast<int>(h.dataFiles.size()) - 1);
            h.answerer->AnswerNextFileDialog(h.dataFiles.at(file));
            (form.*track.browse)();
        }
        h.answerer->Forget();
    }
    form.BitBtn3Click();
}

void CheckWindow(TForm1& form) {
    const QByteArray& buffer = form.Op().ReplyBuffer;
    FUZZ_CHECK(buffer.size() % 2 == 0);
    for (const char c : buffer) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(form.Op().WaitSeconds >= 0 && form.Op().WaitSeconds <= 20);
    FUZZ_CHECK(form.Track2Memo->toPlainText().size() <= kMaxMemoChars);
    FUZZ_CHECK(form.Track3Memo->toPlainText().size() <= kMaxMemoChars);
    FUZZ_CHECK(form.Memo1->blockCount() <= kMaxLogBlocks);
    FUZZ_CHECK(QApplication::activeModalWidget() == nullptr);
}

void RemoveSavedLogs(const Harness& h) {
    QDir logs(h.logFolder);
    for (const QString& name : logs.entryList({QStringLiteral("*.txt")}, QDir::Files))
        logs.remove(name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Harness& h = TheHarness();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes arguments it knows out of argv; libFuzzer's own stay untouched.
    static int argc = 1;
    static char name[] = "fuzz_reply_handlers";
    static char* argv[] = {name, nullptr};
    h.app = new QApplication(argc, argv);
    qInstallMessageHandler(DropPlatformNoise);

    // Removed at exit, which needs no Qt global.
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    h.folder = &folder;
    h.logFolder = h.folder->filePath(QStringLiteral("logs"));
    FUZZ_CHECK(QDir().mkpath(h.logFolder));
    WriteDataFiles(h);

    char slaveName[256] = {};
    FUZZ_CHECK(::openpty(&h.master, &h.slave, slaveName, nullptr, nullptr) == 0);
    FUZZ_CHECK(::fcntl(h.master, F_SETFL, ::fcntl(h.master, F_GETFL) | O_NONBLOCK) == 0);

    const QString settings = h.folder->filePath(QStringLiteral("DuvivOzu.ini"));
    WriteFile(settings, "[Settings]\r\ncomname=COM1\r\nlogdir=" + QFile::encodeName(h.logFolder) +
                            "\r\n[Ports]\r\nCOM1=" + QByteArray(slaveName) + "\r\n");
    OverrideSettingsFilePathForTesting(settings);

    Timing& timing = ProtocolTiming();
    timing.drainPoll = std::chrono::milliseconds(0);
    timing.drainSettle = std::chrono::milliseconds(0);
    timing.incompleteReplyPause = std::chrono::milliseconds(0);
    timing.reopenPause = std::chrono::milliseconds(0);

    h.answerer = new ModalAnswerer;
    h.form = new TForm1;
    h.form->ToolButton5Click();
    FUZZ_CHECK(h.form->ComPort1->IsOpen());
    DrainMaster(h);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    TForm1& form = *h.form;
    FuzzedDataProvider input(data, size);

    ResetWindow(form);
    if (!form.ComPort1->IsOpen()) form.ToolButton5Click();

    const auto operation = static_cast<Operation>(
        input.ConsumeIntegralInRange<int>(0, static_cast<int>(Operation::DataFileWrite)));
    switch (operation) {
        case Operation::ReadTrack1:
        case Operation::ReadTrack2:
        case Operation::ReadBoth: {
            const int tracks = static_cast<int>(operation) + 1;
            form.TK2CheckBox->setChecked((tracks & 1) != 0);
            form.TK3CheckBox->setChecked((tracks & 2) != 0);
            form.BitBtn1Click();
            break;
        }
        case Operation::RegularWrite:
        case Operation::ConsecutiveWrite:
        case Operation::DataFileWrite:
            SetUpWrite(h, input, operation);
            break;
    }
    DrainMaster(h);
    form.Op().WaitSeconds = input.ConsumeIntegralInRange<int>(0, 20);
    CheckWindow(form);

    for (int chunk = 0; chunk < kMaxChunks && input.remaining_bytes() > 0; ++chunk) {
        if (input.ConsumeBool()) form.OpenTimerTimer();
        const std::string bytes = input.ConsumeRandomLengthString(kMaxChunkBytes);
        try {
            form.DispatchReply(
                TextToHex(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
        } catch (...) {
            // Dropped, as the receive path drops it.
        }
        DrainMaster(h);
        CheckWindow(form);
    }

    form.OpenTimer->stop();
    QCoreApplication::processEvents();
    DrainMaster(h);
    if (++h.inputs % 64 == 0) RemoveSavedLogs(h);
    return 0;
}
