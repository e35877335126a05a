#pragma once
// A main window on a simulated KX-518: a settings file in a temporary folder
// maps COM1 to the simulator's pty, the protocol's waits are shortened, and
// modal boxes are answered automatically.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <ostream>

#include "app/Unit1.h"
#include "device/Timing.h"
#include "support/ModalBoxes.h"
#include "support/SimulatedDevice.h"

// Failure messages show texts as text, not as lists of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}

namespace kx518test {

class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The simulated device SetUp starts; a fixture overrides it for a paced line.
    virtual SimulatedDevice::Options deviceOptions() const { return {}; }
    // The window's port counts its output as a 9600-baud UART would, while the
    // bytes still cross the pty at once: for a simulator started paced.
    void modelTheLine();

    // Writes the settings file (whole content) used by the window.
    void writeSettings(const QByteArray& content);
    QString settingsPath() const;
    QString tempPath(const QString& name) const;

    // Presses "端口打开" and checks that the port opened.
    void openPort();
    void click(QWidget* widget);
    // Ticks or unticks a box as the operator does (a mouse click).
    void setTicked(QCheckBox* box, bool ticked);
    void typeInto(QWidget* widget, const QString& text);
    // Has the device send hex (whole bytes) and waits until the window has
    // handled every byte of it, in whatever chunks the line gave them.
    bool deliver(const QString& hex, int timeoutMs = SimulatedDevice::kDefaultTimeoutMs);
    // The window's single-shot timer: the hold for the rest of a reply in
    // pieces.
    QTimer* holdTimer() const;
    // Runs the event loop for ms.
    static void pump(int ms);
    // Runs the event loop until condition holds or timeoutMs passes.
    template <typename Condition>
    static bool waitUntil(Condition condition, int timeoutMs = 3000);

    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalBoxes> boxes;
    QTemporaryDir dir;
    kx518::Timing savedTiming;
    // Every byte the window's receive handler has had so far, as hex text.
    QByteArray handledHex;
};

template <typename Condition>
bool WindowFixture::waitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        pump(5);
    }
    return true;
}

}  // namespace kx518test
