// The card log: one line per written track of every card the device reported
// written, kept under its display-line limit and saved to a dated file (the
// rules: operations/CardLogRules.h).

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/CardJournal.h"
#include "app/CardLogFile.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Report.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/ErrorBox.h"

using namespace kx518;

namespace {

// Display lines of one paragraph of the log at its width, wrapped as the
// log wraps.
int DisplayLinesOf(const QPlainTextEdit& log, const QString& paragraph) {
    const qreal margin = log.document()->documentMargin();
    // The log's text width, also before the window is first shown: frame and
    // the always-present scroll bar off the control's width.
    const qreal width = log.width() - 2 * log.frameWidth() -
                        log.verticalScrollBar()->sizeHint().width() - 2 * margin;
    QTextLayout layout(paragraph, log.font());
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

// The panel's word for a failed automatic save: the file and why.
QString AutoSaveWarning(const Failure& failure) {
    return texts::AutoSaveFailed() + failure.object + QStringLiteral(": ") + failure.reason;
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

QString TForm1::JournalPath() const {
    return CardJournalPath(SettingsFilePath());
}

void TForm1::ForgetSavedLog() {
    // A log file holds the entries now: the journal lets go of them. Should
    // that fail, the next start saves them a second time, which loses nothing.
    SettleJournal();
    if (const Outcome emptied = CardJournal(JournalPath()).Clear(); !emptied.ok())
        Report(emptied.failure());
    Memo1->clear();
    m_logDisplayLines = 0;
}

void TForm1::SettleJournal() {
    if (const Outcome synced = m_journalSync.Wait(); !synced.ok())
        WarnJournalFailed(synced.failure());
}

void TForm1::WarnJournalFailed(const Failure& failure) {
    const QString path = JournalPath();
    m_journalWarning = texts::JournalUnwritable(path, failure.About(path));
    Report(failure, m_journalWarning);
}

void TForm1::LogCard(const QStringList& entries) {
    // The card is on the counter: its entries are written before anything
    // else happens, so a kill cannot lose them. Their sync to the disk runs
    // while the next frame goes out and the device settles; the line waits
    // for it before the device may act again (SendCommand), so a power cut
    // cannot lose them either.
    SettleJournal();
    if (const Outcome appended = CardJournal(JournalPath()).Append(entries, m_journalSync);
        appended.ok()) {
        if (!m_journalWarning.isEmpty() && MainStatusBar->PanelText(2) == m_journalWarning)
            MainStatusBar->SetPanelText(2, QString());
        m_journalWarning.clear();
    } else {
        WarnJournalFailed(appended.failure());
    }
    for (const QString& entry : entries) AddLogEntry(entry);
}

Outcome TForm1::SaveLogNow() {
    const QStringList lines = LogLines(*Memo1);
    if (lines.isEmpty()) return {};
    if (Outcome saved = SaveLogLines(lines); !saved.ok()) return saved;
    ForgetSavedLog();
    return {};
}

void TForm1::RecoverJournal() {
    // Entries left by a run that ended without its save (a crash, a kill, a
    // power cut) are saved as the Save button would.
    CardJournal journal(JournalPath());
    QStringList lines;
    if (const Outcome read = journal.Lines(&lines); !read.ok()) {
        Report(read.failure(), texts::JournalUnreadable(journal.Path(), read.failure().reason));
        return;
    }
    if (lines.isEmpty()) return;
    const int entries = static_cast<int>(lines.size());
    QString savedTo;
    if (const Outcome saved = SaveLogLines(lines, &savedTo); !saved.ok()) {
        Report(saved.failure(),
               texts::JournalNotRecovered(entries, saved.failure().reason, journal.Path()));
        ReportOnStderr(
            QStringLiteral("the %1 entries stay in %2").arg(entries).arg(journal.Path()));
        return;
    }
    if (const Outcome emptied = journal.Clear(); !emptied.ok()) Report(emptied.failure());
    MainStatusBar->SetPanelText(2, texts::JournalRecovered(entries, savedTo));
    // The panel may show the path shortened: the whole line goes here.
    ReportOnStderr(
        QStringLiteral("recovered %1 card log entries into %2").arg(entries).arg(savedTo));
}

void TForm1::AddLogEntry(const QString& entry) {
    // An entry can span paragraphs (a line break in a memo): count the
    // paragraphs the log itself made of it.
    QTextDocument* log = Memo1->document();
    const int firstNew = log->isEmpty() ? 0 : log->blockCount();
    Memo1->appendPlainText(entry);
    for (QTextBlock block = log->findBlockByNumber(firstNew); block.isValid(); block = block.next())
        m_logDisplayLines += DisplayLinesOf(*Memo1, block.text());
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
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
