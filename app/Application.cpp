#include "app/Application.h"

#include <QMessageBox>

#include "app/Palette.h"

namespace kx518 {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Project1"));
    // No display name: on Linux Qt would append it to every window title
    // that does not already end in it ("系统设置 — 读写卡程序"). The desktop
    // entry names the program; the desktop file name ties its windows to it.
    setDesktopFileName(QStringLiteral("org.kx518.CardUtility"));
    palette::InstallSongFontSubstitution();
}

QString WindowCaption() {
    return QStringLiteral("读写卡程序");
}

bool Application::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, WindowCaption(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace kx518
