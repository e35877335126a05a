#pragma once
// The KX-518 command set and reply markers, all as hex text (two uppercase
// digits per byte). Commands stay hex text until SendCommand packs them.

namespace kx518 {

// Commands.
inline constexpr char kResetCommand[] = "1B30";             // ESC 0
inline constexpr char kStatusCommand[] = "1B6A";            // ESC j
inline constexpr char kReadTrack1Command[] = "1B425D1B6A";  // ESC B ] ESC j
inline constexpr char kReadTrack2Command[] = "1B545D1B6A";  // ESC T ] ESC j
inline constexpr char kReadBothCommand[] = "1B5D1B6A";      // ESC ] ESC j

// Pieces of the write frames: "1B74" t1 "1D" [t2 "1D"] "1B5C".
inline constexpr char kWriteFrameStart[] = "1B74";  // ESC t
inline constexpr char kFieldEnd[] = "1D";           // GS
inline constexpr char kWriteFrameEnd[] = "1B5C";    // ESC backslash

// Markers sought in the hex text of a reply.
inline constexpr char kDataStartMarker[] = "1B73";      // ESC s
inline constexpr char kTrack2StartMarker[] = "1B731D";  // ESC s GS
inline constexpr char kTrackSeparator[] = "1D";         // GS
inline constexpr char kDataEndMarker[] = "3F1C";        // ? FS

// Markers sought in the decoded reply.
inline constexpr char kReadErrorMarker[] = "rq";
inline constexpr char kWriteSuccessMarker[] = "rp";

// The device takes one command of at most this many bytes.
inline constexpr int kSendBufferSize = 301;

}  // namespace kx518
