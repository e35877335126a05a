// The operator at the counter, in a process of its own so that the kill test
// can end it with SIGKILL at any moment: the program's window, started as the
// program starts with --settings FILE (so it recovers what a killed run left),
// then the numbered run written on from the number after the last card in
// the saved logs and the may-be-written lists, up to the run's last card.
// Every control is worked with Qt Test's input, as by hand; the boxes the
// window opens are answered with OK.
//
//   kx_kill_child SETTINGS_FILE LOG_FOLDER LAST_NUMBER
//
// Standard output, one line each as it happens:
//   BOX <text>           a box the window showed (line breaks as " | ")
//   RUN <first> <count>  the run was pressed on from card <first>
//   DONE                 every card of the run is written; 退出 was pressed
//   FAILED <why>         the run could not go on (exit status 3)

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <optional>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "soak/KillRun.h"
#include "support/ModalBoxes.h"

namespace {

using kx518test::ModalBoxes;

constexpr int kFailedExitCode = 3;
// A run that is not armed for this long has stopped: with the device
// swiping every card at once, only a fault leaves the wait idle.
constexpr int kStalledMs = 5000;

void Say(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Empties a field with End and Backspace and types text, as at the keyboard.
template <typename Field>
void Retype(Field* field, int length, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    for (int i = 0; i < length; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class Operator {
  public:
    Operator(TForm1& form, ModalBoxes& boxes, QString logFolder, int last)
        : m_form(form), m_boxes(boxes), m_logFolder(std::move(logFolder)), m_last(last) {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
    }

    void Start() {
        // A box the window opened at start (what the last kill left) is read
        // first: while it is open, the window takes no click. The start is
        // queued behind it and would otherwise run inside the box's loop,
        // pressing on before the box is answered and said.
        if (QApplication::activeModalWidget() != nullptr) {
            QTimer::singleShot(5, [this] { Start(); });
            return;
        }
        SayBoxes();
        const int first = kx518test::NextRunNumber(kx518test::ReadSavedCards(m_logFolder));
        if (first > m_last) return Done();
        Click(m_form.ToolButton5);
        if (!m_form.ComPort1->IsOpen()) return Fail(QStringLiteral("the port did not open"));
        Click(m_form.TK2CheckBox);
        Click(m_form.TK2AutoIncCheckBox);
        if (!m_form.TK2CheckBox->isChecked() || !m_form.TK2AutoIncCheckBox->isChecked())
            return Fail(QStringLiteral("track 1 or its auto-increment box is not ticked"));
        const QString number = kx518test::RunCardNumber(first, m_last);
        const int count = m_last - first + 1;
        Retype(m_form.Track2Memo, int(m_form.Track2Memo->toPlainText().size()), number);
        Retype(m_form.TK2StepEdit, int(m_form.TK2StepEdit->text().size()), QStringLiteral("1"));
        Retype(m_form.WriteCountEdit, int(m_form.WriteCountEdit->text().size()),
               QString::number(count));
        if (m_form.Track2Memo->toPlainText() != number ||
            m_form.WriteCountEdit->text() != QString::number(count))
            return Fail(QStringLiteral("typed %1 and %2, the fields show %3 and %4")
                            .arg(number)
                            .arg(count)
                            .arg(m_form.Track2Memo->toPlainText(), m_form.WriteCountEdit->text()));
        Click(m_form.BitBtn3);
        SayBoxes();
        if (!m_form.OperationArmed()) return Fail(QStringLiteral("写卡 armed nothing"));
        Say(QStringLiteral("RUN %1 %2").arg(first).arg(count));
        m_end = kx518test::RunCardNumber(m_last + 1, m_last);
        m_idle.invalidate();
        m_poll.start();
    }

  private:
    void Poll() {
        SayBoxes();
        if (m_form.OperationArmed()) {
            m_idle.invalidate();
            return;
        }
        if (m_form.Track2Memo->toPlainText() == m_end) return Done();
        if (!m_idle.isValid()) m_idle.start();
        if (m_idle.elapsed() > kStalledMs)
            Fail(QStringLiteral("the run stopped at %1: %2")
                     .arg(m_form.Track2Memo->toPlainText(), m_form.st1->text()));
    }

    void Done() {
        m_poll.stop();
        Say(QStringLiteral("DONE"));
        Click(m_form.ToolButton7);  // 退出: the log is saved, the event loop ends
    }

    void Fail(const QString& why) {
        m_poll.stop();
        SayBoxes();
        Say(QStringLiteral("FAILED ") + why);
        QCoreApplication::exit(kFailedExitCode);
    }

    void SayBoxes() {
        const QStringList texts = m_boxes.texts();
        for (; m_boxesSaid < texts.size(); ++m_boxesSaid)
            Say(QStringLiteral("BOX ") +
                QString(texts.at(m_boxesSaid)).replace(QLatin1Char('\n'), QStringLiteral(" | ")));
    }

    TForm1& m_form;
    ModalBoxes& m_boxes;
    const QString m_logFolder;
    const int m_last;
    QString m_end;  // what the memo shows once the last card is written
    QTimer m_poll;
    QElapsedTimer m_idle;
    int m_boxesSaid = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kx518::Application app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool numbered = false;
    const int last = arguments.size() == 4 ? arguments[3].toInt(&numbered) : 0;
    if (!numbered || last < 1) {
        std::fputs("usage: kx_kill_child SETTINGS_FILE LOG_FOLDER LAST_NUMBER\n", stderr);
        return 2;
    }
    const std::optional<int> ended =
        kx518::RunCommandLine({arguments[0], QStringLiteral("--settings"), arguments[1]});
    if (ended) return *ended;

    ModalBoxes boxes;  // first: the window may show a box while it is built (recovery)
    TForm1 form;
    form.show();
    Operator counter(form, boxes, arguments[2], last);
    QTimer::singleShot(0, [&counter] { counter.Start(); });
    return app.exec();
}
