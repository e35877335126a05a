#include "support/ModalBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

namespace kx518test {

ModalBoxes::ModalBoxes() {
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxes::Poll);
    m_timer.start();
}

void ModalBoxes::clear() {
    m_texts.clear();
    m_names.clear();
}

void ModalBoxes::answerNextFileDialog(const QString& path) {
    m_fileAnswers.push_back(path);
}
void ModalBoxes::cancelNextFileDialog() {
    m_fileAnswers.push_back(QString());
}

bool ModalBoxes::waitForBoxes(int count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (m_texts.size() < count && clock.elapsed() < timeoutMs) QTest::qWait(5);
    return m_texts.size() >= count;
}

void ModalBoxes::Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            if (box == m_open) continue;  // still in the hands of whileOpen
            m_texts << box->text();
            m_names << box->objectName();
            if (m_whileOpen && m_open == nullptr) {
                // A box opened meanwhile is recorded and answered by this
                // poll, which goes on running inside its loop.
                m_open = box;
                m_whileOpen(box);
                m_open = nullptr;
            }
            box->done(QMessageBox::Ok);
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
            if (m_fileAnswers.empty()) continue;
            const QString answer = m_fileAnswers.front();
            m_fileAnswers.pop_front();
            if (answer.isNull()) {
                dialog->reject();
            } else {
                // A dialog used before keeps its typed name, which selectFile
                // does not replace while the name field has the focus.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(answer);
                dialog->selectFile(answer);
                static_cast<QDialog*>(dialog)->accept();  // runs the file dialog's own accept
            }
            return;
        }
    }
}

}  // namespace kx518test
