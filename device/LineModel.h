#pragma once
// What the output count of the port reads when the kernel cannot tell. A
// real serial port reports the bytes its UART has not yet put on the wire; a
// pseudo-terminal takes a frame at once and always reports 0. A model set on
// the link stands in for the kernel's count while the bytes still travel
// over the pseudo-terminal, so the drain wait meets the timing of a real line.

#include <chrono>
#include <functional>

namespace kx518 {

class OutputCountModel {
  public:
    virtual ~OutputCountModel() = default;
    // The kernel took count more bytes for sending.
    virtual void Take(int count) = 0;
    // Bytes taken and not yet on the wire.
    virtual int Held() const = 0;
    // The port closed or opened: nothing is held any more.
    virtual void Clear() = 0;
};

// A UART sending 8N1 at a baud rate: 10 bits a byte, one byte after another,
// never idle while it holds bytes.
class UartOutputModel : public OutputCountModel {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit UartOutputModel(int baud, Now now = &Clock::now);

    void Take(int count) override;
    int Held() const override;
    void Clear() override;

    // The time one byte takes on the wire.
    std::chrono::nanoseconds ByteTime() const { return m_byteTime; }

  private:
    Now m_now;
    std::chrono::nanoseconds m_byteTime;
    Clock::time_point m_emptyAt{};  // when the last byte taken leaves the wire
};

}  // namespace kx518
