// The card session's reply handling fed arbitrary step sequences, in every
// operation: read of track 1, track 2 or both, regular write, consecutive
// write, and data-file write.
//
// The session runs against the fakes of its line, panel and timers, a fresh
// set for every input, so nothing carries over from one input to the next and
// no window, port or clock is involved. The wait for the rest of a reply in
// pieces is 0.
//
// Each input: the operation, its track data and settings (data files are
// chosen among a few small files in a temporary folder), the press that
// starts it, the wait's tick count so far (0..20, as the timer counts), then
// up to kMaxSteps steps. A step is a chunk of raw device bytes, going in as
// the receive path hands them on (uppercase hex), a tick of the wait timer or
// the end of the hold for a reply in pieces; a timer step does something only
// while that timer runs, as a real timer would. Errors the handling raises
// are dropped, as the receive path drops them. A notice the session opens
// runs further steps from inside it, as the window's nested event loop would
// deliver chunks and ticks while the operator reads the box.
//
// After every step: the tick count shown is within 0..20, the track memos stay within a sane size,
// the log grows by at most one entry per track, and every command sent is whole hex pairs that fit
// the device's send buffer. No notice opens while another is up, and a notice the reply handling
// opens finds nothing armed: no operation, no frame, no wait and no hold.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <exception>
#include <string>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "fuzz/FuzzCheck.h"
#include "tests/session/SessionFakes.h"

using namespace kx518;

namespace {

// Steps per input, those run from inside notices included.
constexpr int kMaxSteps = 64;
constexpr int kMaxChunkBytes = 64;
// Steps one notice may run while it is up.
constexpr int kMaxStepsInNotice = 4;
// Larger than any record a data file can give (4096 bytes) plus the digits a
// consecutive run can add.
constexpr int kMaxMemoChars = 8192;
// One reply logs at most one entry per track.
constexpr int kMaxLogEntriesPerStep = 2;
// The characters the window's track memos take, track 1 and track 2.
constexpr int kMemoMaxLength[2] = {76, 37};

enum class Operation {
    ReadTrack1,
    ReadTrack2,
    ReadBoth,
    RegularWrite,
    ConsecutiveWrite,
    DataFileWrite
};

enum class StepKind { Chunk, Tick, HoldExpiry };

// The data files a browse can be answered with, made once for the run.
QStringList& DataFiles() {
    static QStringList* files = new QStringList;
    return *files;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
}

// Numbered records with CR LF, code page 936 text with blanks and an end
// marker, a record too long for a frame, an empty file, and a name that does
// not exist.
void WriteDataFiles(const QTemporaryDir& folder) {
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
        WriteFile(folder.filePath(name), content);
        DataFiles() << folder.filePath(name);
    }
    DataFiles() << folder.filePath(QStringLiteral("missing.txt"));
}

QString TrackText(FuzzedDataProvider& input, int maxLength) {
    const std::string bytes =
        input.ConsumeRandomLengthString(static_cast<std::size_t>(maxLength) * 2);
    return FromCp936(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))
        .left(maxLength);
}

// A step or count field: a number (pasted, it may be negative), or anything
// pasted.
QString FieldText(FuzzedDataProvider& input) {
    if (input.ConsumeBool())
        return QString::number(input.ConsumeIntegralInRange<int>(-99999, 99999));
    const std::string bytes = input.ConsumeRandomLengthString(10);
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsUpperHexPairs(const QByteArray& hex) {
    if (hex.size() % 2 != 0) return false;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// One input: a session on fresh fakes, its press and its steps.
class Exchange {
  public:
    explicit Exchange(FuzzedDataProvider& input) : m_input(input) {
        m_rig.panel.whileNoticeOpen = [this] { NoticeOpen(); };
    }

    void Press() {
        const auto operation = static_cast<Operation>(
            m_input.ConsumeIntegralInRange<int>(0, static_cast<int>(Operation::DataFileWrite)));
        switch (operation) {
            case Operation::ReadTrack1:
            case Operation::ReadTrack2:
            case Operation::ReadBoth: {
                const int tracks = static_cast<int>(operation) + 1;
                m_rig.panel.track(1).ticked = (tracks & 1) != 0;
                m_rig.panel.track(2).ticked = (tracks & 2) != 0;
                m_rig.session.ReadPressed();
                break;
            }
            case Operation::RegularWrite:
            case Operation::ConsecutiveWrite:
            case Operation::DataFileWrite:
                SetUpWrite(operation);
                m_rig.session.WritePressed();
                break;
        }
        // The wait has run some ticks already.
        const int ticks = m_input.ConsumeIntegralInRange<int>(0, 20);
        for (int i = 0; i < ticks && m_rig.timers.wait; ++i) m_rig.session.Tick();
        CheckState();
    }

    void RunSteps() {
        while (StepsLeft()) Step();
    }

  private:
    bool StepsLeft() const { return m_steps < kMaxSteps && m_input.remaining_bytes() > 0; }

    void SetUpWrite(Operation operation) {
        FakePanel& panel = m_rig.panel;
        const int tracks = m_input.ConsumeIntegralInRange<int>(1, 3);
        for (int n = 1; n <= 2; ++n) {
            FakeTrack& track = panel.track(n);
            track.ticked = (tracks & n) != 0;
            if (track.ticked) track.text = TrackText(m_input, kMemoMaxLength[n - 1]);
        }
        if (operation == Operation::RegularWrite) return;
        for (int n = 1; n <= 2; ++n) panel.track(n).step = FieldText(m_input);
        panel.runCount = FieldText(m_input);
        for (int n = 1; n <= 2; ++n)
            panel.track(n).autoIncrement = panel.track(n).ticked && m_input.ConsumeBool();
        if (operation == Operation::DataFileWrite) ChooseDataFiles();
    }

    // The first ticked track always reads a file; the other may. Ticking the
    // data-file box unticks auto-increment, as the window does.
    void ChooseDataFiles() {
        bool first = true;
        for (int n = 1; n <= 2; ++n) {
            FakeTrack& track = m_rig.panel.track(n);
            if (!track.ticked) continue;
            const bool useFile = first || m_input.ConsumeBool();
            first = false;
            if (!useFile) continue;
            track.dataFile = true;
            track.autoIncrement = false;
            m_rig.session.BrowseStarted(n);
            // One past the last file: the operator cancels the browse.
            const int choice =
                m_input.ConsumeIntegralInRange<int>(0, static_cast<int>(DataFiles().size()));
            if (choice < DataFiles().size()) m_rig.session.BrowseChosen(n, DataFiles().at(choice));
        }
    }

    void Step() {
        ++m_steps;
        const qsizetype logBefore = m_rig.panel.log.size();
        ++m_stepsUnderWay;
        Deliver(static_cast<StepKind>(
            m_input.ConsumeIntegralInRange<int>(0, static_cast<int>(StepKind::HoldExpiry))));
        --m_stepsUnderWay;
        FUZZ_CHECK(m_rig.panel.log.size() - logBefore <= kMaxLogEntriesPerStep);
        CheckState();
    }

    void Deliver(StepKind kind) {
        CardSession& session = m_rig.session;
        switch (kind) {
            case StepKind::Chunk: {
                const std::string bytes = m_input.ConsumeRandomLengthString(kMaxChunkBytes);
                try {
                    session.DispatchReply(
                        TextToHex(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
                } catch (const std::exception&) {
                    // Dropped, as the receive path drops it.
                }
                break;
            }
            case StepKind::Tick:
                if (m_rig.timers.wait) session.Tick();
                break;
            case StepKind::HoldExpiry:
                if (!m_rig.timers.hold) break;
                m_rig.timers.hold = false;  // a single shot: it has fired
                try {
                    session.ReplyHoldExpired();
                } catch (const std::exception&) {
                    // Dropped, as the receive path drops it.
                }
                break;
        }
    }

    // A notice is up: chunks and ticks still arrive while the operator reads it.
    void NoticeOpen() {
        const bool anotherNoticeUp = m_noticeOpen;
        FUZZ_CHECK(!anotherNoticeUp);
        // Only the reply handling opens notices during a step; the press opens
        // its own before any.
        const bool fromReply = m_stepsUnderWay > 0;
        if (fromReply) CheckDisarmed();
        m_noticeOpen = true;
        const int steps = m_input.ConsumeIntegralInRange<int>(0, kMaxStepsInNotice);
        for (int i = 0; i < steps && StepsLeft(); ++i) Step();
        m_noticeOpen = false;
        if (fromReply) CheckDisarmed();
    }

    void CheckDisarmed() const {
        FUZZ_CHECK(!m_rig.session.Armed());
        FUZZ_CHECK(m_rig.session.PendingLogEntries().isEmpty());
        FUZZ_CHECK(!m_rig.timers.wait);
        FUZZ_CHECK(!m_rig.timers.hold);
    }

    void CheckState() {
        bool counted = false;
        const int waitCount = m_rig.panel.waitCount.toInt(&counted);
        FUZZ_CHECK(counted && waitCount >= 0 && waitCount <= 20);
        for (int n = 1; n <= 2; ++n) FUZZ_CHECK(m_rig.panel.track(n).text.size() <= kMaxMemoChars);
        const QStringList& sent = m_rig.line.sent;
        for (; m_sentChecked < sent.size(); ++m_sentChecked) {
            const QByteArray command = sent.at(m_sentChecked).toLatin1();
            FUZZ_CHECK(IsUpperHexPairs(command));
            FUZZ_CHECK(PackHexBytes(command).size() <= kSendBufferSize);
        }
    }

    FuzzedDataProvider& m_input;
    SessionRig m_rig;
    int m_steps = 0;
    int m_stepsUnderWay = 0;  // steps being delivered, those inside notices included
    bool m_noticeOpen = false;
    qsizetype m_sentChecked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Removed at exit, which needs no Qt global.
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    WriteDataFiles(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Exchange exchange(input);
    exchange.Press();
    exchange.RunSteps();
    return 0;
}
