#pragma once
// The application object. Its event delivery is the last guard: an error that
// escapes a handler is shown in the application's error box with the error's
// own text, and the program goes on.

#include <QApplication>

namespace kx518 {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the error box for an error that reached the event loop.
void ShowErrorBox(const QString& text);

}  // namespace kx518
