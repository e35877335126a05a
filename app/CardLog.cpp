// The card log: one line per written track of every card the device reported
// written, kept under its display-line limit and saved to a dated file (the
// rules: operations/CardLogRules.h).

#include <sys/stat.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/Application.h"
#include "app/CardLedgerPath.h"
#include "app/CardLogFile.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Report.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"
#include "settings/DurableFile.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/ErrorBox.h"

using namespace kx518;

namespace {

// The card journal of versions before the ledger.
constexpr char kOldJournalName[] = "kx518-cards.journal";

// Display lines of one paragraph of the log at its width, wrapped as the
// log wraps.
int DisplayLinesOf(const QPlainTextEdit& log, const QTextBlock& paragraph) {
    const qreal margin = log.document()->documentMargin();
    // The log's text width, also before the window is first shown: frame and
    // the always-present scroll bar off the control's width.
    const qreal width = log.width() - 2 * log.frameWidth() -
                        log.verticalScrollBar()->sizeHint().width() - 2 * margin;
    // A shown log has laid the paragraph out at that width already.
    if (const QTextLayout* laidOut = paragraph.layout();
        laidOut != nullptr && laidOut->lineCount() > 0 && laidOut->lineAt(0).width() == width)
        return laidOut->lineCount();
    QTextLayout layout(paragraph.text(), log.font());
    QTextOption option;
    option.setWrapMode(log.wordWrapMode());
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return qMax(lines, 1);
}

// Saves lines into the folder the settings name; *savedTo is the file. Fails
// on the settings file (unread, so no folder is known) or on the log file.
Outcome SaveLogLines(const QStringList& lines, QString* savedTo = nullptr) {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    if (!folder.ok) return folder.failure;
    const SaveResult saved = SaveCardLog(folder.value, QDateTime::currentDateTime(), lines);
    if (!saved.ok) return saved.failure;
    if (savedTo != nullptr) *savedTo = saved.path;
    return {};
}

// Saves what a start recovers from the ledger, named by when the ledger was
// last written; *savedTo is the file. A start killed after this save and
// before the ledger let go of the cards recovers them again at the next
// start: the same cards get the same name, and the file that already holds
// them is that save, not one to make twice.
Outcome SaveRecoveredLines(const QStringList& lines, const QDateTime& when,
                           QString (*name)(const QDateTime&, int), QString* savedTo) {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    if (!folder.ok) return folder.failure;
    const QByteArray bytes = EncodeLogLines(lines);
    for (int attempt = 1;; ++attempt) {
        QFile earlier(folder.value + QLatin1Char('/') + name(when, attempt));
        if (!earlier.exists()) break;
        if (earlier.size() == bytes.size() && earlier.open(QIODevice::ReadOnly) &&
            earlier.readAll() == bytes) {
            *savedTo = earlier.fileName();
            return {};
        }
    }
    const SaveResult saved = SaveCardLog(folder.value, when, lines, name);
    if (!saved.ok) return saved.failure;
    *savedTo = saved.path;
    return {};
}

// The panel's word for a failed automatic save: the file and why.
QString AutoSaveWarning(const Failure& failure) {
    return texts::AutoSaveFailed() + failure.object + QStringLiteral(": ") +
           OperatorReason(failure.reason);
}

QStringList LogLines(const QPlainTextEdit& log) {
    const QString text = log.toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A warning from a failed automatic save is over once the log is saved; any
// other text in the panel stays.
void ClearAutoSaveWarning(PanelStatusBar& bar) {
    if (bar.PanelText(2).startsWith(texts::AutoSaveFailed())) bar.SetPanelText(2, QString());
}

}  // namespace

void TForm1::ApplyLogSizeRule() {
    if (!LogIsFull(m_logDisplayLines)) return;
    // Emptying the log would lose what it holds: save it first, as the Save
    // button does. A save that fails keeps the log and is tried again at the
    // next chunk. This runs inside the reply handling, so no box: the status
    // bar says it, again at every failed try, until a save succeeds.
    if (const Outcome saved = SaveLogLines(LogLines(*Memo1)); !saved.ok()) {
        // Standard error hears it once for as long as the panel says it.
        const QString warning = AutoSaveWarning(saved.failure());
        if (MainStatusBar->PanelText(2) != warning) Report(saved.failure());
        MainStatusBar->SetPanelText(2, warning);
        return;
    }
    ClearAutoSaveWarning(*MainStatusBar);
    ForgetSavedLog();
}

void TForm1::ForgetSavedLog() {
    // A log file holds the entries now: the ledger lets go of them and keeps
    // only the cards still open. Should that fail, the next start saves them
    // a second time, which loses nothing.
    if (m_ledger) {
        if (const Outcome kept = m_ledger->Keep(false, true); !kept.ok()) Report(kept.failure());
    }
    Memo1->clear();
    m_logDisplayLines = 0;
}

void TForm1::LogCard(const QStringList& entries) {
    // The ledger has the card by now ("sent", and "written" next); the log
    // shows it.
    for (const QString& entry : entries) AddLogEntry(entry);
}

Failure TForm1::NoLedger() const {
    return {QStringLiteral("write to"), m_ledgerPath, m_ledgerRefusal};
}

Outcome TForm1::RecordSent(const QStringList& entries, std::uint64_t* card) {
    if (!m_ledger) return NoLedger();
    return m_ledger->Sent(entries, card);
}

Outcome TForm1::RecordWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return m_ledger->Written(card);
}

Outcome TForm1::RecordNotWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return m_ledger->NotWritten(card);
}

bool TForm1::LedgerSettled() const {
    return !m_ledger || m_ledger->Settled();
}

bool TForm1::SettleLedger() {
    if (!m_ledger) return true;
    const Outcome synced = m_ledger->Settle();
    if (synced.ok()) return true;
    // Records that are not on the disk cannot stand for the cards: the
    // operation ends as when a record cannot be written. Queued, as this
    // runs inside the session's own sending.
    Report(synced.failure());
    QMetaObject::invokeMethod(
        this,
        [this, failure = synced.failure()] {
            DeliverGuarded([&] {
                m_session.LedgerFailed(failure);
                return true;
            });
        },
        Qt::QueuedConnection);
    return false;
}

Outcome TForm1::SaveLogNow() {
    const QStringList lines = LogLines(*Memo1);
    if (lines.isEmpty()) return {};
    if (Outcome saved = SaveLogLines(lines); !saved.ok()) return saved;
    ForgetSavedLog();
    return {};
}

void TForm1::TakeLedger() {
    // The place is fixed for the run: a folder that becomes unwritable
    // later stops the writing (the records fail) instead of moving cards
    // somewhere nothing looks.
    m_ledgerPath = CardLedgerPath(SettingsFilePath());
    std::error_code failed;
    std::filesystem::create_directories(
        QFile::encodeName(QFileInfo(m_ledgerPath).absolutePath()).toStdString(), failed);
    // One instance owns the ledger: a second one would recover and save the
    // first one's cards. A lock left by a process that is gone is taken
    // over; a live owner's lock never goes stale by age.
    m_ledgerLock = std::make_unique<QLockFile>(m_ledgerPath + QStringLiteral(".lock"));
    m_ledgerLock->setStaleLockTime(0);
    if (!m_ledgerLock->tryLock(0)) {
        qint64 pid = 0;
        QString host, program;
        if (m_ledgerLock->error() == QLockFile::LockFailedError &&
            m_ledgerLock->getLockInfo(&pid, &host, &program)) {
            m_ledgerRefusal = texts::LedgerInUse(m_ledgerPath, pid, host);
        } else {
            const QString reason = failed ? SystemReason(failed.value())
                                          : QStringLiteral("cannot create the lock file");
            m_ledgerRefusal = texts::LedgerUnlockable(m_ledgerPath, reason);
        }
        ReportOnStderr(m_ledgerRefusal);
        return;
    }
    m_ledger = std::make_unique<CardLedger>(m_ledgerPath);
    // Before the ledger is opened, which may cut a torn record off.
    m_ledgerWrittenAt = QFileInfo(m_ledgerPath).lastModified();
    if (!m_ledgerWrittenAt.isValid()) m_ledgerWrittenAt = QDateTime::currentDateTime();
    RecoverLedger();
    RecoverOldJournal();
}

void TForm1::RecoverLedger() {
    LedgerContents found;
    const Outcome opened = m_ledger->Open(&found);
    if (!found.asideTo.isEmpty()) {
        // Damaged records are never cards; the operator hears it in a box
        // once the window is up.
        const QString text = texts::LedgerSetAside(m_ledgerPath, found.damage, found.asideTo);
        ReportOnStderr(text);
        QTimer::singleShot(0, this, [this, text] { ShowMessage(text); });
    }
    if (!opened.ok()) {
        // Each record tries again; the first Write press says why in a box.
        Report(opened.failure());
        return;
    }
    if (found.tornBytes > 0) {
        const QString text = texts::LedgerTornCut(m_ledgerPath, found.tornBytes);
        ReportOnStderr(text);
        MainStatusBar->SetPanelText(2, text);
    }

    // Cards the device wrote that no save holds: saved as the Save button
    // would; should that fail, they go back into the log, saved with it.
    QStringList written;
    for (const QStringList& card : found.written) written << card;
    bool writtenSaved = written.isEmpty();
    if (!writtenSaved) {
        QString savedTo;
        if (const Outcome saved =
                SaveRecoveredLines(written, m_ledgerWrittenAt, LogFileName, &savedTo);
            saved.ok()) {
            writtenSaved = true;
            ShowRecovered(written.size(), savedTo);
        } else {
            Report(saved.failure(), texts::JournalNotRecovered(
                                        written.size(), saved.failure().reason, m_ledgerPath));
            for (const QString& entry : written) AddLogEntry(entry);
        }
    }

    // Cards sent without a verdict may be on a card: they go to a file of
    // their own, and the operator is asked to look at the cards.
    if (!found.open.isEmpty()) {
        QStringList lines;
        for (const QStringList& card : found.open) lines << card;
        QString savedTo;
        if (const Outcome saved = SaveRecoveredLines(
                MaybeWrittenFileLines(lines), m_ledgerWrittenAt, MaybeWrittenFileName, &savedTo);
            saved.ok()) {
            const QString text = texts::MaybeWritten(static_cast<int>(found.open.size()),
                                                     lines.join(QLatin1Char('\n')), savedTo);
            ReportOnStderr(text);
            // The ledger lets go of them only once the operator has read the
            // box: a start killed before that tells the next start's operator.
            QTimer::singleShot(0, this, [this, text, open = found.open] {
                ShowWarning(text);
                if (const Outcome let = m_ledger->LetGoOf(open); !let.ok()) Report(let.failure());
            });
        } else {
            Report(saved.failure(),
                   texts::MaybeWrittenNotSaved(static_cast<int>(found.open.size()),
                                               saved.failure().reason, m_ledgerPath));
        }
    }
    // The ledger keeps what no file holds yet, and the open cards until the
    // operator has read of them.
    if (const Outcome kept = m_ledger->Keep(!writtenSaved, true); !kept.ok())
        Report(kept.failure());
}

void TForm1::ShowRecovered(int entries, const QString& savedTo) {
    MainStatusBar->SetPanelText(2, texts::JournalRecovered(entries, savedTo));
    // The panel may show the path shortened: the whole line goes here.
    ReportOnStderr(
        QStringLiteral("recovered %1 card log entries into %2").arg(entries).arg(savedTo));
}

void TForm1::RecoverOldJournal() {
    // It lived where the ledger lives now, and held one UTF-8 log line per
    // LF; a last line without its LF was never acknowledged.
    const QString folder = QFileInfo(m_ledgerPath).absolutePath();
    const QString path = folder + QLatin1Char('/') + QLatin1String(kOldJournalName);
    QFile journal(path);
    QString refusal;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT) return;
        refusal = SystemReason(errno);
    } else if (!S_ISREG(info.st_mode)) {
        // Opening a FIFO would wait for a writer, before the window is up.
        refusal = QStringLiteral("not a regular file");
    } else if (!journal.open(QIODevice::ReadOnly)) {
        refusal = journal.errorString();
    }
    if (!refusal.isEmpty()) {
        Report({QStringLiteral("read"), path, refusal}, texts::CannotReadFile(path, refusal));
        return;
    }
    QByteArray bytes = journal.readAll();
    const QDateTime writtenAt = journal.fileTime(QFileDevice::FileModificationTime);
    journal.close();
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const QByteArray& line : bytes.split('\n')) lines << QString::fromUtf8(line);
    lines.removeLast();  // after the last LF

    if (!lines.isEmpty()) {
        // Named by when the journal was last written, as the ledger's cards
        // are: a start killed before the journal is gone finds this save.
        QString savedTo;
        if (const Outcome saved = SaveRecoveredLines(lines, writtenAt, LogFileName, &savedTo);
            !saved.ok()) {
            // The journal stays for the next start.
            Report(saved.failure(),
                   texts::JournalNotRecovered(lines.size(), saved.failure().reason, path));
            return;
        }
        ShowRecovered(lines.size(), savedTo);
    }
    // A journal that cannot go is recovered again next time, into the file
    // that holds it already.
    if (!journal.remove()) {
        Report({QStringLiteral("remove"), path, journal.errorString()});
        return;
    }
    if (const int failure = SyncFolder(folder); failure != 0)
        Report(SystemFailure(QStringLiteral("sync"), folder, failure));
}

void TForm1::AddLogEntry(const QString& entry) {
    // An entry can span paragraphs (a line break in a memo): count the
    // paragraphs the log itself made of it.
    QTextDocument* log = Memo1->document();
    const int firstNew = log->isEmpty() ? 0 : log->blockCount();
    {
        // Left to itself the log asks to repaint its last line as well (the
        // new line's separator joins that block to the change), and both
        // requests are carried up by the scroll below: three lines painted
        // for one. It lays the lines out here and paints only the new ones.
        const QSignalBlocker quiet(log->documentLayout());
        Memo1->appendPlainText(entry);
    }
    // With its signals held the layout left the blocks the change touched to
    // be laid out when asked: the one before the new lines (whose end the
    // change touched) and the new ones are asked here, and the count reads
    // the new ones' layout.
    const QTextBlock first = log->findBlockByNumber(firstNew);
    if (first.previous().isValid()) log->documentLayout()->blockBoundingRect(first.previous());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        log->documentLayout()->blockBoundingRect(block);
        m_logDisplayLines += DisplayLinesOf(*Memo1, block);
    }
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    const int top = Memo1->TopOf(first);
    QWidget* view = Memo1->viewport();
    view->update(0, top, view->width(), view->height() - top);
}

void TForm1::SpeedButton1Click() {
    if (const Outcome saved = SaveLogLines(LogLines(*Memo1)); !saved.ok()) {
        const Failure& failure = saved.failure();
        Report(failure);
        ShowErrorBox(failure.action == QLatin1String("read")
                         ? texts::CannotReadFile(failure.object, failure.reason)
                         : texts::CannotCreateFile(failure.object, failure.reason));
        return;
    }
    ClearAutoSaveWarning(*MainStatusBar);
    ForgetSavedLog();
}
