#pragma once
// Answers the modal boxes and file dialogs that the window opens, from
// inside their own event loops, and records what they said.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>

namespace kx518test {

class ModalBoxes : public QObject {
public:
    ModalBoxes();

    // Texts of the message boxes shown (and closed with OK), in order.
    QStringList texts() const { return m_texts; }
    // Object names of the message boxes shown ("ErrorBox" for the error box).
    QStringList boxNames() const { return m_names; }
    void clear();

    // The next file dialog gets this path typed and accepted.
    void answerNextFileDialog(const QString& path);
    // The next file dialog is cancelled.
    void cancelNextFileDialog();

    // Runs the event loop until count boxes were seen or timeoutMs passed.
    bool waitForBoxes(int count, int timeoutMs = 3000);

private:
    void Poll();

    QTimer m_timer;
    QStringList m_texts;
    QStringList m_names;
    std::deque<QString> m_fileAnswers;  // empty string: cancel
};

}  // namespace kx518test
