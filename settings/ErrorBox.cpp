/*
 * Shows a critical message over the active window and blocks until the operator dismisses it.
 */
#include "settings/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace kx518 {

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace kx518
