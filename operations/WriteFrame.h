#pragma once
// Write frames: "1B74", track 1 data, "1D", [track 2 data, "1D"], "1B5C",
// with the track 1 field always first (empty when only track 2 is written).

#include <QByteArray>
#include <optional>

namespace kx518 {

// Hex text of the frame for the tracks given (bytes as they go to the card).
// Both absent gives an empty frame.
QByteArray BuildTrackFrame(const std::optional<QByteArray>& track1,
                           const std::optional<QByteArray>& track2);

}  // namespace kx518
