#include "app/Application.h"

#include "settings/widgets/Palette.h"

namespace kx518 {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Project1"));
    // No display name: on Linux Qt would append it to every window title
    // that does not already end in it ("系统设置 — 读写卡程序"). The desktop
    // entry names the program; the desktop file name ties its windows to it.
    setDesktopFileName(QStringLiteral("org.kx518.CardUtility"));
    palette::InstallSongFontSubstitution();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace kx518
