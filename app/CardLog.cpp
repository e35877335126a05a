// The card log: one line per written track of every card the device reported
// written, kept under 2000 display lines and saved to a dated file.

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/CardLogFile.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

constexpr int kLogLineLimit = 2000;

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

}  // namespace

void TForm1::ApplyLogSizeRule() {
    if (m_logDisplayLines < kLogLineLimit) return;
    // Emptying the log would lose what it holds: save it first, as the Save
    // button does. A save that fails keeps the log and is tried again at the
    // next chunk; no box is shown on the receive path.
    const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    const SaveResult saved =
        SaveCardLog(LogFolder(SettingsFilePath()), QDateTime::currentDateTime(),
                    Memo1->toPlainText().isEmpty() ? QStringList() : lines);
    if (!saved.ok) return;
    Memo1->clear();
    m_logDisplayLines = 0;
}

void TForm1::AddCardEntry() {
    auto append = [this](const QString& entry) {
        // An entry can span paragraphs (a line break pasted into a memo):
        // count the paragraphs the log itself made of it.
        QTextDocument* log = Memo1->document();
        const int firstNew = log->isEmpty() ? 0 : log->blockCount();
        Memo1->appendPlainText(entry);
        for (QTextBlock block = log->findBlockByNumber(firstNew); block.isValid();
             block = block.next())
            m_logDisplayLines += DisplayLinesOf(*Memo1, block.text());
        Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    };
    if (TK2CheckBox->isChecked()) append(QStringLiteral("磁道1卡号:") + Track2Memo->toPlainText());
    if (TK3CheckBox->isChecked()) append(QStringLiteral("磁道2卡号:") + Track3Memo->toPlainText());
}

void TForm1::SpeedButton1Click() {
    const QString text = Memo1->toPlainText();
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    const SaveResult saved =
        SaveCardLog(LogFolder(SettingsFilePath()), QDateTime::currentDateTime(), lines);
    if (!saved.ok)
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(saved.path, saved.error)
                                     .toStdString());
    Memo1->clear();
    m_logDisplayLines = 0;
}
