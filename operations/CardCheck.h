#pragma once
// Checking the cards in doubt with the device (核对). A card sent to the
// device with no answer from it may or may not be on a card; the operator
// swipes the cards from the counter one by one and the device reads them
// back. A read card is held against the listed cards: the exact code page
// 936 bytes of every track a listed card carries. Nothing here reads or
// records anything: the session arms the reads and the ledger keeps what a
// check settles.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kx518 {

// A card an earlier run sent with no answer from the device: its ledger
// number and its log lines ("磁道1卡号:<data>", "磁道2卡号:<data>").
struct CardInDoubt {
    std::uint64_t card = 0;
    QStringList entries;
    bool operator==(const CardInDoubt& other) const {
        return card == other.card && entries == other.entries;
    }
};

// What the device read of a swiped card.
struct SwipedCard {
    bool unreadable = false;              // the device said a read error
    std::optional<QByteArray> tracks[2];  // each card track's bytes, when read
};

// Where a listed card stands in a check.
enum class CheckMark { Open, FoundWritten, FoundNotWritten };

// What a swipe found.
enum class SwipeVerdict {
    Written,     // the data of an open listed card: that card is on the counter
    ReadTwice,   // the data of a card this check settled already
    Blank,       // no data on any track read
    Unreadable,  // the device could not read it
    NoMatch,     // data, but no listed card's
};
struct SwipeMatch {
    SwipeVerdict verdict = SwipeVerdict::NoMatch;
    int index = -1;  // the listed card (Written, ReadTwice)
    bool operator==(const SwipeMatch& other) const {
        return verdict == other.verdict && index == other.index;
    }
};

// The data a card carries on a card track (1 or 2) as its log line has it;
// none when its lines name no such track.
std::optional<QString> TrackText(const QStringList& entries, int track);
// The same as the bytes on the card, in code page 936.
std::optional<QByteArray> TrackData(const QStringList& entries, int track);

// The card tracks to read so that every listed card can be matched: bit 1
// card track 1, bit 2 card track 2.
int TracksToRead(const QList<CardInDoubt>& cards);

// Holds a swiped card against the listed cards, in their order. A card
// matches when every track it carries was read with exactly its bytes. The
// first open card that matches is the one found written. The data of a card
// this check found written already is a card read twice, and settles
// nothing more: of two listed cards with the same data the second is
// settled by hand, as a log must never hold a card the device did not
// write. marks: one per listed card. foundBefore: cards an earlier check of
// this run found written (no longer listed); their data is a card read twice
// too (index -1).
SwipeMatch MatchSwipe(const QList<CardInDoubt>& cards, const std::vector<CheckMark>& marks,
                      const SwipedCard& swiped, const QList<CardInDoubt>& foundBefore = {});

// The state of a check, as the dialog shows it.
struct CardCheck {
    bool active = false;  // a check is under way: the dialog is open
    QList<CardInDoubt> cards;
    std::vector<CheckMark> marks;
    std::optional<SwipeMatch> last;  // what the last swipe found
    int swipes = 0;                  // swipes judged so far
    bool armed = false;              // a read is armed for the next swipe
    // The last swipe settled nothing (a blank or unreadable card, one of no
    // listed card's data, one read twice): it may stand for a card not
    // written, and the operator may mark one, once. Never before a swipe.
    bool markable = false;
    QString said;                    // what the check says of the last event
    QList<CardInDoubt> foundBefore;  // found written by an earlier check of this run
    int Open() const;
};

}  // namespace kx518
