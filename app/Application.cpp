#include "app/Application.h"

#include "settings/Palette.h"

namespace kx518 {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Project1"));
    setApplicationDisplayName(QStringLiteral("读写卡程序"));
    palette::InstallSongFontSubstitution();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace kx518
