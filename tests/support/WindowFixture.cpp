#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include "device/SerialLink.h"
#include "settings/SettingsFile.h"

namespace kx518test {

void WindowFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    savedTiming = kx518::ProtocolTiming();
    kx518::Timing& timing = kx518::ProtocolTiming();
    timing.drainPoll = std::chrono::milliseconds(2);
    timing.drainSettle = std::chrono::milliseconds(2);
    timing.incompleteReplyPause = std::chrono::milliseconds(2);
    timing.reopenPause = std::chrono::milliseconds(1);
    timing.tick = std::chrono::milliseconds(1000);

    device = std::make_unique<SimulatedDevice>(deviceOptions());
    ASSERT_TRUE(device->isReady());
    kx518::OverrideSettingsFilePathForTesting(settingsPath());
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + dir.path().toUtf8() +
                  "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    boxes = std::make_unique<ModalBoxes>();
    form = std::make_unique<TForm1>();
    // Queued like the window's own receive handler and connected after it,
    // so a chunk counts here once the window has handled it.
    QObject::connect(
        form->ComPort1, &kx518::SerialLink::ChunkReceived, form.get(),
        [this](const QByteArray& bytes) { handledHex += bytes.toHex().toUpper(); },
        Qt::QueuedConnection);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    device->beforeAnswer = [this] {
        waitUntil([this] {
            return !form || (!form->Commands()->Crossing() && !form->CommandNewsPending());
        });
    };
}

void WindowFixture::TearDown() {
    form.reset();
    boxes.reset();
    device.reset();
    kx518::OverrideSettingsFilePathForTesting(QString());
    kx518::ProtocolTiming() = savedTiming;
}

QString WindowFixture::settingsPath() const {
    return dir.filePath(QStringLiteral("DuvivOzu.ini"));
}
QString WindowFixture::tempPath(const QString& name) const {
    return dir.filePath(name);
}

void WindowFixture::writeSettings(const QByteArray& content) {
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void WindowFixture::openPort() {
    click(form->ToolButton5);
    ASSERT_TRUE(form->ComPort1->IsOpen()) << boxes->texts().join(QLatin1Char('|')).toStdString();
    // The open resets the device; a test starts from the quiet device after it.
    if (form->ComPort1->DevicePath() != device->linkPath()) return;  // another line
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    device->clearEvents();
}

void WindowFixture::modelTheLine() {
    form->ComPort1->SetOutputCountModel(
        std::make_unique<kx518::UartOutputModel>(kx518::SerialLink::kBaudRate));
}

void WindowFixture::click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void WindowFixture::setTicked(QCheckBox* box, bool ticked) {
    if (box->isChecked() != ticked) click(box);
    ASSERT_EQ(box->isChecked(), ticked) << box->objectName().toStdString();
}

void WindowFixture::typeInto(QWidget* widget, const QString& text) {
    widget->setFocus();
    QTest::keyClicks(widget, text);
}

bool WindowFixture::deliver(const QString& hex, int timeoutMs) {
    const QByteArray expected = handledHex + hex.toUpper().toLatin1();
    device->control(QStringLiteral("send ") + hex);
    waitUntil([&] { return handledHex.size() >= expected.size(); }, timeoutMs);
    EXPECT_EQ(handledHex, expected) << "the window handled other bytes than were sent";
    return handledHex == expected;
}

QTimer* WindowFixture::holdTimer() const {
    QTimer* hold = nullptr;
    for (QTimer* timer : form->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer == form->OpenTimer || !timer->isSingleShot()) continue;
        EXPECT_EQ(hold, nullptr) << "the window has more than one single-shot timer";
        hold = timer;
    }
    EXPECT_NE(hold, nullptr) << "the window has no single-shot timer";
    return hold;
}

void WindowFixture::pump(int ms) {
    QTest::qWait(ms);
}

}  // namespace kx518test
