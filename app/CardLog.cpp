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
#include <optional>

#include "app/CardJournal.h"
#include "app/CardLogFile.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Report.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"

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

// A save that did not happen: the file that stopped it and the system's reason.
struct SaveFailure {
    bool settingsFile;  // the settings file could not be read, so no folder is known
    QString path;
    QString reason;
};

// Saves lines into the folder the settings name; *savedTo is the file.
std::optional<SaveFailure> SaveLogLines(const QStringList& lines, QString* savedTo = nullptr) {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    if (!folder.ok) return SaveFailure{true, SettingsFilePath(), folder.error};
    const SaveResult saved = SaveCardLog(folder.value, QDateTime::currentDateTime(), lines);
    if (!saved.ok) return SaveFailure{false, saved.path, saved.error};
    if (savedTo != nullptr) *savedTo = saved.path;
    return std::nullopt;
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
    if (const std::optional<SaveFailure> failed = SaveLogLines(LogLines(*Memo1))) {
        MainStatusBar->SetPanelText(
            2, texts::AutoSaveFailed() + failed->path + QStringLiteral(": ") + failed->reason);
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
    QString error;
    CardJournal journal(JournalPath());
    if (!journal.Clear(&error))
        ReportOnStderr(QStringLiteral("cannot empty %1: %2").arg(journal.Path(), error));
    Memo1->clear();
    m_logDisplayLines = 0;
}

void TForm1::SettleJournal() {
    QString error;
    if (!m_journalSync.Wait(&error)) WarnJournalFailed(QStringLiteral("sync"), error);
}

void TForm1::WarnJournalFailed(const QString& action, const QString& error) {
    const QString path = JournalPath();
    ReportOnStderr(QStringLiteral("cannot %1 %2: %3").arg(action, path, error));
    m_journalWarning = texts::JournalUnwritable(path, error);
    MainStatusBar->SetPanelText(2, m_journalWarning);
}

void TForm1::LogCard(const QStringList& entries) {
    // The card is on the counter: its entries are written before anything
    // else happens, so a kill cannot lose them. Their sync to the disk runs
    // while the next frame goes out and the device settles; the line waits
    // for it before the device may act again (SendCommand), so a power cut
    // cannot lose them either.
    SettleJournal();
    CardJournal journal(JournalPath());
    QString error;
    if (journal.Append(entries, m_journalSync, &error)) {
        if (!m_journalWarning.isEmpty() && MainStatusBar->PanelText(2) == m_journalWarning)
            MainStatusBar->SetPanelText(2, QString());
        m_journalWarning.clear();
    } else {
        WarnJournalFailed(QStringLiteral("append to"), error);
    }
    for (const QString& entry : entries) AddLogEntry(entry);
}

bool TForm1::SaveLogNow(QString* failure) {
    const QStringList lines = LogLines(*Memo1);
    if (lines.isEmpty()) return true;
    if (const std::optional<SaveFailure> failed = SaveLogLines(lines)) {
        if (failure != nullptr) *failure = failed->path + QStringLiteral(": ") + failed->reason;
        return false;
    }
    ForgetSavedLog();
    return true;
}

void TForm1::RecoverJournal() {
    // Entries left by a run that ended without its save (a crash, a kill, a
    // power cut) are saved as the Save button would.
    CardJournal journal(JournalPath());
    QString error;
    const QStringList lines = journal.Lines(&error);
    if (!error.isEmpty()) {
        ReportOnStderr(QStringLiteral("cannot read %1: %2").arg(journal.Path(), error));
        MainStatusBar->SetPanelText(2, texts::JournalUnreadable(journal.Path(), error));
        return;
    }
    if (lines.isEmpty()) return;
    QString savedTo;
    if (const std::optional<SaveFailure> failed = SaveLogLines(lines, &savedTo)) {
        ReportOnStderr(QStringLiteral("cannot save the %1 entries left in %2: %3: %4")
                           .arg(lines.size())
                           .arg(journal.Path(), failed->path, failed->reason));
        MainStatusBar->SetPanelText(2, texts::JournalNotRecovered(static_cast<int>(lines.size()),
                                                                  failed->reason, journal.Path()));
        return;
    }
    if (!journal.Clear(&error))
        ReportOnStderr(QStringLiteral("cannot empty %1: %2").arg(journal.Path(), error));
    MainStatusBar->SetPanelText(2,
                                texts::JournalRecovered(static_cast<int>(lines.size()), savedTo));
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
    if (const std::optional<SaveFailure> failed = SaveLogLines(LogLines(*Memo1))) {
        const QString what = failed->settingsFile ? QStringLiteral("Cannot read file \"%1\". %2")
                                                  : QStringLiteral("Cannot create file \"%1\". %2");
        throw std::runtime_error(what.arg(failed->path, failed->reason).toStdString());
    }
    ClearAutoSaveWarning(*MainStatusBar);
    ForgetSavedLog();
}
