#pragma once
// The application object. Its event delivery is the last guard: an error that
// escapes a handler is shown in the application's error box, and the program
// goes on.

#include <QApplication>
#include <exception>

#include "device/Report.h"
#include "settings/widgets/ErrorBox.h"

namespace kx518 {

class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs one delivery under the guard of the event loop: an error that escapes
// it goes to standard error and is shown with ShowErrorBox, and counts as not
// handled. A failure is shown in the operator's words; any other error's
// text is the program's own, for standard error, and the box says in the
// window's language that the program went wrong.
template <typename Deliver>
bool DeliverGuarded(Deliver&& deliver) {
    try {
        return deliver();
    } catch (const FailureError& error) {
        ReportOnStderr(error.failure().Line());
        ShowErrorBox(OperatorLine(error.failure()));
    } catch (const std::exception& error) {
        ReportOnStderr(QString::fromUtf8(error.what()));
        ShowErrorBox(QCoreApplication::translate("Application", "程序内部出错，请重试"));
    } catch (...) {
        ReportOnStderr(QStringLiteral("unknown error"));
        ShowErrorBox(QCoreApplication::translate("Application", "未知错误"));
    }
    return false;
}

}  // namespace kx518
