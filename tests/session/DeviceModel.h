#pragma once
// A small reference model of the KX-518 for the card model test: it takes the
// commands the program sent, decides what is armed, writes the armed card
// into its journal when the operator swipes, and queues its answers for the
// line to deliver, whole or in pieces. Every written card keeps the fate of
// its success reply, so the test can tell which cards the program must have
// logged by now. The device acts on a command only once it left the
// window's queue (the test says when), so a swipe may still write what it
// held before.

#include <QByteArray>
#include <deque>
#include <optional>
#include <vector>

namespace kx518::model {

// What became of the success reply of a written card.
enum class Fate {
    InFlight,   // queued, not all bytes delivered yet
    Delivered,  // every byte reached the program: it must be logged
    Optional,   // the operator moved on (a press) before it arrived
    Lost,       // the port closed before it arrived
    Crashed,    // the program was killed before it arrived (or the card was
                // written after): only the ledger's open cards can hold it
};

struct WrittenCard {
    QByteArray track1;  // empty: not written
    std::optional<QByteArray> track2;
    int op = 0;             // the operation whose frame armed it
    int epoch[2] = {0, 0};  // the memos' setup at the time, per track
    bool stepping[2] = {false, false};
    Fate fate = Fate::InFlight;
};

// An answer of the device on its way; card is the journal index of the card
// a success reply reports, or -1 (a success said again reports none).
struct Answer {
    QByteArray bytes;
    int delivered = 0;
    int card = -1;
};

// The bytes of a write frame as the device splits them: track data closed
// by 1D each, the frame by ESC backslash. A frame with an ESC inside, or
// with more than two fields, arms nothing.
struct ParsedFrame {
    bool valid = false;
    QByteArray track1;
    std::optional<QByteArray> track2;
};

inline ParsedFrame ParseFrame(const QByteArray& bytes) {
    ParsedFrame parsed;
    if (!bytes.startsWith("\x1B\x74") || !bytes.endsWith("\x1B\x5C")) return parsed;
    const QByteArray body = bytes.mid(2, bytes.size() - 4);
    if (body.contains('\x1B') || !body.endsWith('\x1D')) return parsed;
    const QList<QByteArray> fields = body.split('\x1D');
    if (fields.size() > 3) return parsed;
    parsed.valid = true;
    parsed.track1 = fields[0];
    if (fields.size() == 3) parsed.track2 = fields[1];
    return parsed;
}

class DeviceModel {
  public:
    enum class Armed { Nothing, Read, Write };

    // One command as the program sent it, in hex text.
    void Take(const QByteArray& hex, int op, const int epoch[2], const bool stepping[2]) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (bytes == QByteArray::fromHex("1B30")) {
            m_armed = Armed::Nothing;
        } else if (bytes == QByteArray::fromHex("1B6A")) {
            // While waiting for a swipe the device stays quiet.
            if (m_armed == Armed::Nothing) Queue(QByteArray::fromHex("1B6F"), -1);
        } else if (bytes == QByteArray::fromHex("1B425D1B6A")) {
            ArmRead(1);
        } else if (bytes == QByteArray::fromHex("1B545D1B6A")) {
            ArmRead(2);
        } else if (bytes == QByteArray::fromHex("1B5D1B6A")) {
            ArmRead(3);
        } else if (bytes.startsWith("\x1B\x74")) {
            const ParsedFrame frame = ParseFrame(bytes);
            if (!frame.valid) return;  // a broken frame leaves the device as it was
            m_armed = Armed::Write;
            m_pending = WrittenCard{
                frame.track1,  frame.track2, op, {epoch[0], epoch[1]}, {stepping[0], stepping[1]},
                Fate::InFlight};
        }
    }

    // The operator swipes a card; fail makes the head fail it; twice makes
    // the device say the success of a written card twice.
    void Swipe(bool fail, const QByteArray& read1, const QByteArray& read2, bool twice = false) {
        switch (m_armed) {
            case Armed::Nothing:
                return;
            case Armed::Read:
                m_armed = Armed::Nothing;
                if (fail) {
                    Queue(QByteArray::fromHex("1B7271"), -1);
                    return;
                }
                {
                    QByteArray reply = QByteArray::fromHex("1B73");
                    if (m_readMode != 2) reply += read1;
                    if (m_readMode != 1) reply += '\x1D' + read2;
                    Queue(reply + QByteArray::fromHex("3F1C"), -1);
                }
                return;
            case Armed::Write:
                m_armed = Armed::Nothing;
                if (fail) {
                    Queue(QByteArray::fromHex("1B7231"), -1);
                    return;
                }
                journal.push_back(m_pending);
                Queue(QByteArray::fromHex("1B7270"), static_cast<int>(journal.size()) - 1);
                if (twice) Queue(QByteArray::fromHex("1B7270"), -1);
                return;
        }
    }

    // Takes up to count bytes off the line, in order. Cards whose success
    // reply is now complete are marked delivered and added to *completed.
    QByteArray Deliver(int count, std::vector<int>* completed) {
        QByteArray out;
        while (count > 0 && !queue.empty()) {
            Answer& answer = queue.front();
            const int take =
                std::min(count, static_cast<int>(answer.bytes.size()) - answer.delivered);
            out += answer.bytes.mid(answer.delivered, take);
            answer.delivered += take;
            count -= take;
            if (answer.delivered == answer.bytes.size()) {
                if (answer.card >= 0) {
                    journal[static_cast<std::size_t>(answer.card)].fate = Fate::Delivered;
                    completed->push_back(answer.card);
                }
                queue.pop_front();
            }
        }
        return out;
    }

    int FrontRemaining() const {
        return queue.empty()
                   ? 0
                   : static_cast<int>(queue.front().bytes.size()) - queue.front().delivered;
    }

    // The cards whose success reply is still on its way get the fate given.
    void SettleInFlight(Fate fate) {
        for (const Answer& answer : queue) {
            if (answer.card >= 0) journal[static_cast<std::size_t>(answer.card)].fate = fate;
        }
    }

    // The operator pressed on before the device's answers arrived: the model
    // lets them go, and the program owes no log entry for those cards.
    void Overtaken() {
        SettleInFlight(Fate::Optional);
        queue.clear();
    }

    // The port closed: what the device still had to say is lost, and the
    // model takes a closed line as the end of whatever it had armed.
    void LineClosed() {
        SettleInFlight(Fate::Lost);
        queue.clear();
        m_armed = Armed::Nothing;
    }

    Armed armed() const { return m_armed; }

    std::vector<WrittenCard> journal;
    std::deque<Answer> queue;

  private:
    void ArmRead(int mode) {
        m_armed = Armed::Read;
        m_readMode = mode;
    }
    void Queue(const QByteArray& bytes, int card) { queue.push_back(Answer{bytes, 0, card}); }

    Armed m_armed = Armed::Nothing;
    int m_readMode = 0;
    WrittenCard m_pending;
};

}  // namespace kx518::model
