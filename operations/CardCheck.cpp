/*
 * Decides which card in doubt a swipe belongs to by comparing track data. The log entries kept for
 * a card are turned back into the bytes of each track, and a swipe is held against those. The
 * functions keep no state: the caller passes in the cards, their marks and the earlier finds.
 */
#include "operations/CardCheck.h"

#include <algorithm>

#include "device/Cp936.h"
#include "operations/CardTexts.h"

namespace kx518 {

// The first entry with the track's prefix wins. An entry that ends right after the prefix gives an
// empty text, which still counts as present, unlike nullopt.
std::optional<QString> TrackText(const QStringList& entries, int track) {
    const QString prefix = texts::LogEntry(track, QString());
    for (const QString& entry : entries) {
        if (entry.startsWith(prefix)) return entry.mid(prefix.size());
    }
    return std::nullopt;
}

std::optional<QByteArray> TrackData(const QStringList& entries, int track) {
    const std::optional<QString> text = TrackText(entries, track);
    if (!text) return std::nullopt;
    return ToCp936(*text);
}

// Bit 1 stands for track 1 and bit 2 for track 2, gathered over the whole list: one card with
// track 1 and another with track 2 give 3.
int TracksToRead(const QList<CardInDoubt>& cards) {
    int mode = 0;
    for (const CardInDoubt& card : cards) {
        if (TrackText(card.entries, 1)) mode |= 1;
        if (TrackText(card.entries, 2)) mode |= 2;
    }
    return mode;
}

namespace {

bool Matches(const CardInDoubt& card, const SwipedCard& swiped) {
    bool carries = false;
    for (int track = 1; track <= 2; ++track) {
        const std::optional<QByteArray> data = TrackData(card.entries, track);
        if (!data) continue;
        carries = true;
        // A track the card has must be in the swipe with equal bytes; extra swiped tracks are
        // ignored.
        if (!swiped.tracks[track - 1] || *swiped.tracks[track - 1] != *data) return false;
    }
    // Without this, a card with no track entries would match any swipe.
    return carries;
}

}  // namespace

SwipeMatch MatchSwipe(const QList<CardInDoubt>& cards, const std::vector<CheckMark>& marks,
                      const SwipedCard& swiped, const QList<CardInDoubt>& foundBefore) {
    if (swiped.unreadable) return {SwipeVerdict::Unreadable, -1};
    const bool blank = std::none_of(
        std::begin(swiped.tracks), std::end(swiped.tracks),
        [](const std::optional<QByteArray>& track) { return track && !track->isEmpty(); });
    if (blank) return {SwipeVerdict::Blank, -1};
    auto markOf = [&marks](int i) {
        // A card past the end of marks counts as open.
        return i < static_cast<int>(marks.size()) ? marks[static_cast<std::size_t>(i)]
                                                  : CheckMark::Open;
    };
    // The data of a card this check found written already: the same card
    // swiped again, or one the device cannot tell from it. Either way one
    // swipe is one card; a second card of the same data is settled by hand.
    int open = -1, settled = -1;
    for (int i = 0; i < cards.size(); ++i) {
        if (!Matches(cards.at(i), swiped)) continue;
        if (markOf(i) == CheckMark::FoundWritten) return {SwipeVerdict::ReadTwice, i};
        if (markOf(i) == CheckMark::Open && open < 0) open = i;
        if (markOf(i) == CheckMark::FoundNotWritten && settled < 0) settled = i;
    }
    for (const CardInDoubt& found : foundBefore) {
        if (Matches(found, swiped)) return {SwipeVerdict::ReadTwice, -1};
    }
    // With equal data and marks FoundNotWritten, Open, Open, settled is 0 and open is 1, so the
    // result is Written for card 1.
    if (open >= 0) return {SwipeVerdict::Written, open};
    if (settled >= 0) return {SwipeVerdict::ReadTwice, settled};
    return {SwipeVerdict::NoMatch, -1};
}

int CardCheck::Open() const {
    return static_cast<int>(std::count(marks.begin(), marks.end(), CheckMark::Open));
}

}  // namespace kx518
