/*
 * Joins the card data of one or both tracks into a write frame, as hex text.
 */
#include "operations/WriteFrame.h"

#include "device/HexCodec.h"
#include "device/Protocol.h"

namespace kx518 {

QByteArray BuildTrackFrame(const std::optional<QByteArray>& track1,
                           const std::optional<QByteArray>& track2) {
    if (!track1 && !track2) return {};
    QByteArray frame = kWriteFrameStart;
    if (track1) frame += TextToHex(*track1);
    // Added even without track 1, to keep track 2 second: "A" on track 2 alone gives
    // 1B741D411D1B5C.
    frame += kFieldEnd;
    if (track2) frame += TextToHex(*track2) + kFieldEnd;
    frame += kWriteFrameEnd;
    return frame;
}

}  // namespace kx518
