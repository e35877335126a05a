/*
 * Pins down, with tables of named cases, how bytes become hex text and back, how hex text is
 * searched and cut, and how text passes through code page 936. Each table loop puts the case name
 * in a scoped trace, so a failed row is identified and the remaining rows still run. The round
 * trips feed the output of TextToHex into the two decoders, which differ: HexToText trims the ends
 * and rejects bad pairs, PackHexBytes does neither. The hex helpers are checked call by call,
 * while the last test depends on the order of its calls.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "device/Cp936.h"
#include "device/HexCodec.h"

namespace kx518 {
namespace {

// Raw bytes from a literal that may hold NULs.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, hence N - 1. Building from a plain char pointer would
    // stop at the first NUL, so "\x00" would come out empty instead of one byte long.
    return QByteArray(text, N - 1);
}

QByteArray AllByteValues() {
    QByteArray bytes;
    // The counter is an int because an eight-bit one would wrap before reaching 256 and never end
    // the loop.
    for (int value = 0; value < 256; ++value) bytes.append(static_cast<char>(value));
    return bytes;
}

TEST(HexCodecTextToHex, WritesTwoUppercaseDigitsPerByte) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray hex;
    };
    // Bytes from 0x80 up are negative where char is signed; widened without a mask they would give
    // more than two digits.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii", "A1", "4131"},
        {"nul and high bytes", Bytes("\x00\xFF\x1B"), "00FF1B"},
        {"code page 936 character", "\xB4\xC5", "B4C5"},
        {"letters are uppercase", "\xAB\xCD\xEF", "ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextToHex(c.bytes), c.hex);
    }
}

TEST(HexCodecHexToText, DecodesPairsAndTrimsBlankBytes) {
    struct Case {
        const char* name;
        QByteArray hex;
        QByteArray text;
    };
    // Trimming applies to the decoded bytes: 1B7372701C becomes 1B, s, r, p, 1C, and both control
    // bytes fall away. An unpaired last character is ignored whatever it is, so the G in 41G does
    // no harm.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"two bytes", "4131", "A1"},
        {"trailing odd digit ignored", "413", "A"},
        {"lowercase digits", "4a31", "J1"},
        {"mixed case", "4A3b", "J;"},
        {"odd trailing non-digit ignored", "41G", "A"},
        {"control bytes trimmed", "1B7372701C", "srp"},
        {"leading nul trimmed", "0041", "A"},
        {"inner nul kept", "41004A", Bytes("A\x00J")},
        {"only blanks", "2020", ""},
        {"space 0x20 trimmed but 0x21 kept", "2021", "!"},
        {"high bytes never trimmed", "A0B4C5FF", "\xA0\xB4\xC5\xFF"},
        {"inner blanks kept", "41200D0A42", "A \r\nB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexToText(c.hex), c.text);
    }
}

TEST(HexCodecHexToText, ThrowsOnAPairThatIsNotHex) {
    // One bad character in a complete pair is enough, even after a good pair: "41 2" splits into
    // 41 and a blank with 2.
    const std::vector<QByteArray> bad = {"4G", "G4", "41 2", "zz41", "41-0", "\xB4\xC5"};
    for (const QByteArray& hex : bad) {
        SCOPED_TRACE(hex.toStdString());
        EXPECT_THROW(HexToText(hex), kx518::FailureError);
    }
}

TEST(HexCodecHexToText, RoundTripsEveryVisibleByte) {
    // Leaves out 00 to 20, which stand at the front and would be trimmed, so 223 bytes remain.
    const QByteArray visible = AllByteValues().mid(0x21);
    EXPECT_EQ(HexToText(TextToHex(visible)), visible);
}

TEST(HexCodecPackHexBytes, KeepsOnlyHexDigitsAndPacksPairs) {
    struct Case {
        const char* name;
        QByteArray command;
        QByteArray bytes;
    };
    // Filtering comes before pairing, so "1 B\t3\r\n0" is read as 1B30. The high-byte literal is
    // split because the digits 30 would otherwise extend the \xC5 escape.
    const std::vector<Case> cases = {
        {"uppercase", "1B30", "\x1B\x30"},
        {"lowercase", "1b30", "\x1B\x30"},
        {"space between", "1B 30", "\x1B\x30"},
        {"odd digit dropped", "1B3", "\x1B"},
        {"empty", "", ""},
        {"other characters dropped", "G1B-3,0z", "\x1B\x30"},
        {"high bytes dropped",
         "1B\xB4\xC5"
         "30",
         "\x1B\x30"},
        {"pair split by junk", "1 B\t3\r\n0", "\x1B\x30"},
        {"nul byte", "00", Bytes("\x00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackHexBytes(c.command), c.bytes);
    }
}

TEST(HexCodecPackHexBytes, RoundTripsEveryByteValue) {
    const QByteArray all = AllByteValues();
    EXPECT_EQ(PackHexBytes(TextToHex(all)), all);
}

TEST(HexCodecFindMarker, FindsFirstHitThatStartsOnAByte) {
    struct Case {
        const char* name;
        QByteArray hex;
        const char* marker;
        int position;
    };
    // Positions count hex characters from 1, so a hit must be at an odd position and 0 means none.
    // In 31B7301B73 the match at 2 straddles bytes 31 and B7; the search goes on to 7.
    const std::vector<Case> cases = {
        {"at start", "1B731D", "1B73", 1},
        {"off byte boundary only", "31B730", "1B73", 0},
        {"on a byte after an off-boundary hit", "31B7301B73", "1B73", 7},
        {"separator inside stray bytes 21 D0", "21D01B73", "1D", 0},
        {"first of two", "001B731B73", "1B73", 3},
        {"too short", "1B7", "1B73", 0},
        {"absent", "3F1C", "1B73", 0},
        {"case-sensitive", "1b73", "1B73", 0},
        {"at end", "00003F1C", "3F1C", 5},
        {"empty hex", "", "1D", 0},
        {"empty marker", "1D", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindMarker(c.hex, c.marker), c.position);
    }
}

TEST(HexCodecDecodedContains, LooksForTheMarkerInTheDecodedText) {
    struct Case {
        const char* name;
        QByteArray hex;
        const char* marker;
        bool found;
    };
    // 7270 decodes to "rp", so the marker "72" is found only in the undecoded digits and does not
    // count.
    const std::vector<Case> cases = {
        {"success reply", "1B7270", "rp", true},
        {"uppercase is another marker", "1B5250", "rp", false},
        {"error reply", "1B7271", "rq", true},
        {"inside longer reply", "1B733B3F1C1B7270", "rp", true},
        {"hex text holds it only undecoded", "7270", "72", false},
        {"empty buffer", "", "rp", false},
        {"split by a byte", "72007", "rp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodedContains(c.hex, c.marker), c.found);
    }
}

TEST(HexCodecHexSegment, CutsCharactersFromOneBasedStart) {
    struct Case {
        const char* name;
        int start;
        int count;
        QByteArray segment;
    };
    const QByteArray hex = "ABCDEF";
    // A start below 1 gives nothing rather than a clipped piece: -5 with count 10 would otherwise
    // reach the first characters. With INT_MAX as count, start + count overflows an int, yet the
    // rest of the text is expected.
    const std::vector<Case> cases = {
        {"from start", 1, 2, "AB"},
        {"middle, odd position", 2, 3, "BCD"},
        {"whole", 1, 6, "ABCDEF"},
        {"runs past end", 5, 4, "EF"},
        {"huge count", 2, INT_MAX, "BCDEF"},
        {"last character", 6, 1, "F"},
        {"start just past end", 7, 1, ""},
        {"start far past end", INT_MAX, 1, ""},
        {"zero count", 1, 0, ""},
        {"negative count", 1, -3, ""},
        {"zero start", 0, 2, ""},
        {"negative start", -5, 10, ""},
        {"most negative start", INT_MIN, INT_MAX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexSegment(hex, c.start, c.count), c.segment);
    }
}

TEST(HexCodecTrimBlanks, RemovesBytesUpToSpaceFromBothEnds) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray trimmed;
    };
    // Bytes must compare as unsigned: as a signed char, A0 is below the space and would be
    // trimmed.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"only blanks", Bytes("\x00\x01 \t\r\n\x1F"), ""},
        {"both ends", Bytes("\x00\t A B\r\n "), "A B"},
        {"inner blanks kept", Bytes("A\x00 B"), Bytes("A\x00 B")},
        {"high bytes kept", "\xA0X\xFF", "\xA0X\xFF"},
        {"delete byte kept", "\x7F", "\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimBlanks(c.bytes), c.trimmed);
    }
}

// The conversions keep their converter between calls: each text still
// converts on its own, whatever the text before it left unfinished.
TEST(Cp936, EachTextConvertsOnItsOwn) {
    // Ends in a high surrogate, which a converter may hold back while waiting for its second half.
    const QString loneSurrogate = QStringLiteral("a") + QChar(0xD800);
    const QString chinese = QStringLiteral("磁道1卡号:NO.0001");
    const QByteArray chineseBytes =
        "\xB4\xC5\xB5\xC0"
        "1"
        "\xBF\xA8\xBA\xC5:NO.0001";
    EXPECT_EQ(ToCp936(chinese), chineseBytes);
    (void)ToCp936(loneSurrogate);
    EXPECT_EQ(ToCp936(QStringLiteral("\u4E2D")), QByteArray("\xD6\xD0"));
    EXPECT_EQ(FromCp936(chineseBytes), chinese);
    // A lead byte left at the end is no half of the next text's first
    // character.
    (void)FromCp936("a\xD6");
    // A is a valid second byte in this code page, so a D6 kept from the call before would swallow
    // it.
    EXPECT_EQ(FromCp936("Az"), QStringLiteral("Az"));
    (void)FromCp936("\xD6");
    // With a D6 still pending, D6 D0 would pair up as U+4E2D and leave z alone; D0 must pair with
    // z instead.
    EXPECT_EQ(FromCp936("\xD0z"), QStringLiteral("\u8875"));
}

}  // namespace
}  // namespace kx518
