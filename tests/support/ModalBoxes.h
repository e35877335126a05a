#pragma once
// Answers the modal boxes and file dialogs that the window opens, from
// inside their own event loops, and records what they said.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QMessageBox;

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

    // Runs while each message box is still open, inside its own event loop,
    // before the box is answered: what happens while the operator reads it.
    void setWhileOpen(std::function<void(QMessageBox*)> whileOpen) {
        m_whileOpen = std::move(whileOpen);
    }

    // Runs the event loop until count boxes were seen or timeoutMs passed.
    bool waitForBoxes(int count, int timeoutMs = 3000);

  private:
    void Poll();

    QTimer m_timer;
    QStringList m_texts;
    QStringList m_names;
    std::deque<QString> m_fileAnswers;  // empty string: cancel
    std::function<void(QMessageBox*)> m_whileOpen;
    QMessageBox* m_open = nullptr;
};

}  // namespace kx518test
