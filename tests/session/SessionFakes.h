#pragma once
// Fakes of the card session's line, panel and timers, and a rig that wires a
// session to them: what the tests and the reply-handling fuzz target drive.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "operations/CardSession.h"

namespace kx518 {

class FakeLine : public CardLine {
  public:
    bool open = true;
    QStringList sent;
    std::function<void()> afterSend;

    bool IsOpen() const override { return open; }
    void SendCommand(const QByteArray& command) override {
        if (!command.isEmpty()) sent << QString::fromLatin1(command);
        if (afterSend) afterSend();
    }
};

struct FakeTrack {
    bool ticked = false;
    QString text;
    bool autoIncrement = false;
    QString step = QStringLiteral("1");
    bool dataFile = false;
    QString filePath;  // as the panel shows it
    QString startRecord = QStringLiteral("1");
    bool startRecordEditable = false;
};

class FakePanel : public CardPanel {
  public:
    FakeTrack tracks[2];
    QString runCount = QStringLiteral("1");
    QString writeHint, readHint, status, waitCount = QStringLiteral("00");
    std::optional<WriteKind> writeKind;
    QStringList log, notices;
    Field lastFocus = Field::None;
    int beeps = 0;
    // Runs while a notice is up, as the operator reads it.
    std::function<void()> whileNoticeOpen;

    FakeTrack& track(int n) { return tracks[n - 1]; }
    const FakeTrack& track(int n) const { return tracks[n - 1]; }

    bool TrackTicked(int n) const override { return track(n).ticked; }
    QString TrackText(int n) const override { return track(n).text; }
    bool AutoIncrementTicked(int n) const override { return track(n).autoIncrement; }
    QString StepText(int n) const override { return track(n).step; }
    bool DataFileTicked(int n) const override { return track(n).dataFile; }
    QString RunCountText() const override { return runCount; }
    void SetTrackText(int n, const QString& text) override { track(n).text = text; }
    void ShowWriteHint(const QString& text) override { writeHint = text; }
    void ShowReadHint(const QString& text) override { readHint = text; }
    void ShowStatus(const QString& text) override { status = text; }
    void ShowWaitCount(const QString& text) override { waitCount = text; }
    void ShowWriteKind(WriteKind kind) override { writeKind = kind; }
    void EnableButtons(bool, bool) override {}
    void ShowDataFile(int n, const QString& path) override { track(n).filePath = path; }
    // As the window does: unticking the data-file box tells the session.
    std::function<void(int)> dataFileUnticked;
    void FinishDataFileTrack(int n) override {
        track(n).dataFile = false;
        if (dataFileUnticked) dataFileUnticked(n);
        track(n).ticked = false;
        track(n).text.clear();
    }
    QString StartRecordText(int n) const override { return track(n).startRecord; }
    void ShowStartRecord(int n, int line, bool editable) override {
        track(n).startRecord = QString::number(line);
        track(n).startRecordEditable = editable;
    }
    void ApplyLogSizeRule() override {}
    void LogCard(const QStringList& entries) override { log << entries; }
    void Notify(const QString& text, Field focus) override {
        notices << text;
        lastFocus = focus;
        if (whileNoticeOpen) whileNoticeOpen();
    }
    void Inform(const QString& text) override { notices << text; }
    void Beep() override { ++beeps; }
};

class FakeTimers : public CardTimers {
  public:
    bool wait = false, hold = false;
    bool WaitRunning() const override { return wait; }
    void StartWait() override { wait = true; }
    void StopWait() override { wait = false; }
    void RestartWait() override { wait = true; }
    void StartHold(std::chrono::milliseconds) override { hold = true; }
    void StopHold() override { hold = false; }
    bool HoldRunning() const override { return hold; }
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::time_point Now() const override { return now; }
};

class SessionRig {
  public:
    SessionRig() : session(line, panel, timers, timing) {
        timing.incompleteReplyPause = std::chrono::milliseconds(0);
        panel.dataFileUnticked = [this](int n) { session.DataFileUnticked(n); };
    }

    // A script step: "tick", "hold" (the hold for the rest of a reply runs
    // out) or a chunk of reply bytes as hex.
    void Run(const std::vector<const char*>& steps) {
        for (const char* step : steps) {
            const QByteArray text(step);
            if (text == "tick") {
                session.Tick();
            } else if (text == "hold") {
                timers.hold = false;
                session.ReplyHoldExpired();
            } else {
                session.DispatchReply(text);
            }
        }
    }

    FakeLine line;
    FakePanel panel;
    FakeTimers timers;
    Timing timing;
    CardSession session;
};

}  // namespace kx518
