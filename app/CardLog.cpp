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
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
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
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Report.h"
#include "operations/CardLogFile.h"
#include "operations/CardLogRules.h"
#include "operations/CardRecovery.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/ErrorBox.h"

using namespace kx518;

namespace {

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

// The folder saved logs go to, as the settings name it now.
LogFolderChoice LogFolderNow() {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    if (!folder.ok) return {QString(), folder.failure};
    return {folder.value, std::nullopt};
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
    if (const Outcome saved = SaveLogNow(); !saved.ok()) {
        // Standard error hears it once for as long as the panel says it.
        const QString warning = AutoSaveWarning(saved.failure());
        if (MainStatusBar->PanelText(2) != warning) Report(saved.failure());
        MainStatusBar->SetPanelText(2, warning);
        return;
    }
    ClearAutoSaveWarning(*MainStatusBar);
}

void TForm1::ForgetSavedLog() {
    // A log file holds the entries now, and the ledger says so. The ledger
    // is written anew with what it still holds, which may fail without harm.
    if (const Outcome compacted = m_ledger->Compact(); !compacted.ok()) Report(compacted.failure());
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

namespace {

// A record that failed stops the writing with a box; standard error hears
// the system's words too.
Outcome Reported(Outcome outcome) {
    if (!outcome.ok()) Report(outcome.failure());
    return outcome;
}

}  // namespace

Outcome TForm1::RecordSent(const QStringList& entries, std::uint64_t* card) {
    if (!m_ledger) return NoLedger();
    return Reported(m_ledger->Sent(entries, card));
}

Outcome TForm1::RecordWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return Reported(m_ledger->Written(card));
}

Outcome TForm1::RecordNotWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return Reported(m_ledger->NotWritten(card));
}

Outcome TForm1::RecordFoundWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return Reported(m_ledger->FoundWritten(card));
}

Outcome TForm1::RecordFoundNotWritten(std::uint64_t card) {
    if (!m_ledger) return NoLedger();
    return Reported(m_ledger->FoundNotWritten(card));
}

void TForm1::SaveFoundCard() {
    // As the Save button saves, but inside the reply handling: the status
    // bar says it, no box. A save that fails keeps the card in the log.
    QString savedTo;
    if (const Outcome saved = SaveLog(false, &savedTo); !saved.ok()) {
        Report(saved.failure());
        MainStatusBar->SetPanelText(2, AutoSaveWarning(saved.failure()));
        return;
    }
    if (!savedTo.isEmpty()) MainStatusBar->SetPanelText(2, texts::CheckSaved(savedTo));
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

Outcome TForm1::SaveLog(bool evenEmpty, QString* savedToOut) {
    // An instance that does not own the ledger has logged no card.
    if (!m_ledger) return {};
    const LogFolderChoice logs = LogFolderNow();
    if (logs.unknown) return *logs.unknown;
    // The ledger's written cards are the log's entries: what it saves is
    // what the log shows.
    if (m_ledger->UnsavedLines().isEmpty()) {
        if (!evenEmpty) return {};
        const SaveResult saved = SaveCardLog(logs.folder, QDateTime::currentDateTime(), {});
        if (!saved.ok) return saved.failure;
        ForgetSavedLog();
        return {};
    }
    if (LogLines(*Memo1) != m_ledger->UnsavedLines())
        ReportOnStderr(
            QStringLiteral("the log shows other entries than the ledger holds; "
                           "the ledger's are saved"));
    QString savedTo;
    const Outcome saved =
        m_ledger->SaveWritten(logs.folder, QDateTime::currentDateTime(), LogFileName, &savedTo);
    if (savedTo.isEmpty()) return saved;
    // Saved; only the ledger's word of it failed, and a start finds the
    // file whole.
    if (!saved.ok()) Report(saved.failure());
    ForgetSavedLog();
    if (savedToOut) *savedToOut = savedTo;
    return {};
}

Outcome TForm1::SaveLogNow() {
    return SaveLog(false);
}

void TForm1::TakeLedger() {
    // The place is fixed for the run: a folder that becomes unwritable
    // later stops the writing (the records fail) instead of moving cards
    // somewhere nothing looks.
    const LogFolderChoice logs = LogFolderNow();
    const LedgerPlace place = ChooseLedgerPlace(SettingsFilePath(), !logs.unknown);
    m_ledgerPath = place.path;
    if (!place.usualFolder.isEmpty()) {
        const QString text = texts::LedgerElsewhere(m_ledgerPath, place.usualFolder);
        ReportOnStderr(text);
        MainStatusBar->SetPanelText(2, text);
    }
    m_ledgerLock = LockLedger(m_ledgerPath, &m_ledgerRefusal);
    if (!m_ledgerLock) {
        ReportOnStderr(m_ledgerRefusal);
        return;
    }
    // Kept in the state folder for this settings file: a later start with
    // its folder writable again knows the cards here are its own.
    if (!place.usualFolder.isEmpty()) NoteLedgerKeptFor(m_ledgerPath, SettingsFilePath());
    m_ledger = std::make_unique<CardLedger>(m_ledgerPath);
    ShowRecovery(RecoverLedger(*m_ledger, logs, LastWritten(m_ledgerPath), MaybeWrittenFileBytes),
                 m_ledger.get(), true);
    RecoverOtherLedger(place.other, logs);
    ShowRecovery(RecoverOldJournal(
        QFileInfo(m_ledgerPath).absolutePath() + QLatin1Char('/') + QLatin1String(kOldJournalName),
        logs));
}

std::unique_ptr<QLockFile> TForm1::LockLedger(const QString& path, QString* refusal) {
    std::error_code failed;
    std::filesystem::create_directories(
        QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), failed);
    // One instance owns the ledger: a second one would recover and save the
    // first one's cards. A lock left by a process that is gone is taken
    // over; a live owner's lock never goes stale by age.
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return lock;
    qint64 pid = 0;
    QString host, program;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &program)) {
        *refusal = texts::LedgerInUse(path, pid, host);
    } else {
        const QString reason =
            failed ? SystemReason(failed.value()) : QStringLiteral("cannot create the lock file");
        *refusal = texts::LedgerUnlockable(path, reason);
    }
    return nullptr;
}

void TForm1::RecoverOtherLedger(const QString& path, const LogFolderChoice& logs) {
    // Cards an earlier start left in the other place (its folder could not
    // be written then, or can be now): recovered the same way, and the
    // ledger left empty there.
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return;
    if (!FolderWritable(QFileInfo(path).absolutePath())) {
        // Said in the status bar unless it says already where the ledger is
        // this time, which is why.
        const QString text = texts::OtherLedgerLeft(path, OperatorReason(EACCES));
        ReportOnStderr(text);
        if (MainStatusBar->PanelText(2).isEmpty()) MainStatusBar->SetPanelText(2, text);
        return;
    }
    QString refusal;
    std::unique_ptr<QLockFile> lock = LockLedger(path, &refusal);
    if (!lock) return;  // a running instance's own ledger
    m_otherLedgerLock = std::move(lock);
    m_otherLedger = std::make_unique<CardLedger>(path);
    const LedgerRecovery recovery =
        RecoverLedger(*m_otherLedger, logs, LastWritten(path), MaybeWrittenFileBytes);
    ShowRecovery(recovery, m_otherLedger.get(), false);
    // Nothing of this file's left there: the state folder's ledger is no
    // longer its own (a list still to be read keeps it so).
    const bool writtenSaved = recovery.written.isEmpty() || !recovery.writtenTo.isEmpty();
    if (recovery.opened.ok() && writtenSaved && recovery.lists.empty() && recovery.listSave.ok())
        NoteLedgerKeptFor(path, QString());
}

void TForm1::ShowRecovery(const LedgerRecovery& recovery, CardLedger* ledger, bool ownLog) {
    const QString& path = ledger->Path();
    if (!recovery.found.asideTo.isEmpty()) {
        // Damaged records are never cards; the operator hears it in a box
        // once the window is up.
        const QString text =
            texts::LedgerSetAside(path, recovery.found.damage, recovery.found.asideTo);
        ReportOnStderr(text);
        QTimer::singleShot(0, this, [this, text] { ShowMessage(text); });
    }
    if (!recovery.opened.ok()) {
        // Each record tries again; the first Write press says why in a box.
        Report(recovery.opened.failure());
        return;
    }
    if (recovery.found.tornBytes > 0) {
        const QString text = texts::LedgerTornCut(path, recovery.found.tornBytes);
        ReportOnStderr(text);
        MainStatusBar->SetPanelText(2, text);
    }
    if (!recovery.resolved.ok()) Report(recovery.resolved.failure());

    // Cards the device wrote that no save held: saved as the Save button
    // would; should that fail, they go back into this run's log, saved with
    // it (another place's stay there for the next start).
    if (!recovery.writtenTo.isEmpty()) {
        const QString text =
            texts::RecoveredWritten(recovery.writtenCards, recovery.writtenAt, recovery.writtenTo);
        MainStatusBar->SetPanelText(2, text);
        ReportOnStderr(QStringLiteral("recovered %1 written cards (last recorded %2) into %3")
                           .arg(recovery.writtenCards)
                           .arg(recovery.writtenAt.toString(Qt::ISODate), recovery.writtenTo));
        if (!recovery.writtenSave.ok()) Report(recovery.writtenSave.failure());
    } else if (!recovery.writtenSave.ok()) {
        Report(recovery.writtenSave.failure(),
               texts::JournalNotRecovered(static_cast<int>(recovery.written.size()),
                                          recovery.writtenSave.failure().reason, path));
        if (ownLog) {
            for (const QString& entry : recovery.written) AddLogEntry(entry);
        }
    }

    // Cards sent without a verdict may be on a card: a file of their own
    // lists them, and the operator is asked to check them with the device
    // (核对, which the box opens). They stay in doubt until checked: every
    // start tells them again, in one box, from the files that hold them.
    if (!recovery.lists.empty()) {
        int cards = 0;
        QStringList lines, files;
        std::vector<std::uint64_t> ids;
        for (const ListToTell& list : recovery.lists) {
            cards += static_cast<int>(list.cards.size());
            lines << list.Lines();
            files << list.path;
            ids.push_back(list.id);
        }
        const QString text = texts::MaybeWritten(cards, lines.join(QLatin1Char('\n')),
                                                 files.join(QLatin1Char('\n')));
        ReportOnStderr(text);
        QTimer::singleShot(0, this, [this, text, ledger, ids, ownLog] {
            QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("MaybeWrittenBox"));
            // Only this setup's own ledger is checked here; another place's
            // cards are listed for the operator to look at.
            QPushButton* check = nullptr;
            if (ownLog) {
                check = box.addButton(texts::CheckOpen(), QMessageBox::ActionRole);
                check->setObjectName(QStringLiteral("MaybeWrittenCheckButton"));
                // What the box asks for is one keystroke away.
                box.setDefaultButton(check);
            }
            box.exec();
            // Another place's cards are not checked here: once read of, they
            // are the list's, as they always were.
            for (const std::uint64_t id : ids) {
                const Outcome told = ownLog ? ledger->Told(id) : ledger->ToldAndLetGo(id);
                if (!told.ok()) Report(told.failure());
            }
            if (check != nullptr && box.clickedButton() == check) CheckButtonClick();
        });
    }
    if (!recovery.listSave.ok()) {
        Report(recovery.listSave.failure(),
               texts::MaybeWrittenNotSaved(recovery.unlistedCards,
                                           recovery.listSave.failure().reason, path));
    }
    // The ledger written anew with what it holds: an optimisation.
    if (!recovery.compacted.ok()) Report(recovery.compacted.failure());
}

void TForm1::ShowRecovered(int entries, const QString& savedTo) {
    MainStatusBar->SetPanelText(2, texts::JournalRecovered(entries, savedTo));
    // The panel may show the path shortened: the whole line goes here.
    ReportOnStderr(
        QStringLiteral("recovered %1 card log entries into %2").arg(entries).arg(savedTo));
}

void TForm1::ShowRecovery(const JournalRecovery& journal) {
    if (!journal.found) return;
    const QString path =
        QFileInfo(m_ledgerPath).absolutePath() + QLatin1Char('/') + QLatin1String(kOldJournalName);
    if (journal.entries > 0) ShowRecovered(journal.entries, journal.savedTo);
    if (!journal.tooLarge.isEmpty()) {
        const QString text = texts::JournalTooLarge(path, journal.asideTo);
        ReportOnStderr(text + QStringLiteral(" (") + journal.tooLarge + QLatin1Char(')'));
        MainStatusBar->SetPanelText(2, text);
    } else if (journal.damagedLines > 0 && !journal.asideTo.isEmpty()) {
        const QString text = texts::JournalDamaged(path, journal.damagedLines, journal.asideTo);
        ReportOnStderr(text);
        MainStatusBar->SetPanelText(2, text);
    }
    if (!journal.failure) return;
    const Failure& failure = *journal.failure;
    if (failure.action == QLatin1String("read")) {
        Report(failure, texts::CannotReadFile(failure.object, failure.reason));
    } else if (journal.unsaved > 0) {
        // The save failed: the journal stays for the next start.
        Report(failure, texts::JournalNotRecovered(journal.unsaved, failure.reason, path));
    } else {
        Report(failure);
    }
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
    if (const Outcome saved = SaveLog(true); !saved.ok()) {
        const Failure& failure = saved.failure();
        Report(failure);
        ShowErrorBox(failure.action == QLatin1String("read")
                         ? texts::CannotReadFile(failure.object, failure.reason)
                         : texts::CannotCreateFile(failure.object, failure.reason));
        return;
    }
    ClearAutoSaveWarning(*MainStatusBar);
}
