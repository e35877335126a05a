/*
 * Builds a modal error box and blocks until the operator dismisses it.
 */
#include "settings/widgets/ErrorBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace kx518 {

QString WindowCaption() {
    return QCoreApplication::translate("ErrorBox", "读写卡程序");
}

void ShowErrorBox(const QString& text) {
    // With no active window the parent is null and the box stands alone.
    QMessageBox box(QMessageBox::Critical, WindowCaption(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace kx518
