// Program entry: the main window and its event loop. Nothing is sent to the
// device until the operator opens the port. A quit signal leaves the way
// 退出 does: the device reset if armed, the card log saved.

#include <QCoreApplication>
#include <optional>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/QuitSignals.h"
#include "app/Translation.h"
#include "app/Unit1.h"

int main(int argc, char* argv[]) {
    // The command line first, with no window system: --help, --version and a
    // wrong option must work without a display.
    std::optional<int> ended;
    {
        QCoreApplication commandLine(argc, argv);
        ended = kx518::RunCommandLine(QCoreApplication::arguments());
    }
    if (ended) return *ended;

    kx518::Application app(argc, argv);
    kx518::InstallStartLanguage(QCoreApplication::arguments());
    TForm1 form;
    if (!form.LedgerOwned()) {
        // Another instance writes the cards' ledger (and holds the port):
        // this one neither recovers nor writes it. Standard error heard it.
        form.ShowMessage(form.LedgerRefusal());
        return 1;
    }
    kx518::InstallQuitSignals(&form, [&form] {
        form.LeaveProgram();
        QCoreApplication::quit();
    });
    form.show();
    return app.exec();
}
