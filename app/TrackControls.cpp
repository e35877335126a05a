// The track panel's behaviour: ticking a track enables its controls, the
// auto-increment and data-file boxes of a track exclude each other, and each
// field takes only its own characters.

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/KeyFilter.h"
#include "app/Unit1.h"
#include "app/Widgets.h"

using namespace kx518;

// The controls' names run one ahead of the tracks: the TK2 and tk2 handlers work on m_track1, the
// TK3 and tk3 ones on m_track2.
void TForm1::TK2CheckBoxClick() {
    TrackCheckBoxClick(m_track1);
}
void TForm1::TK3CheckBoxClick() {
    TrackCheckBoxClick(m_track2);
}
void TForm1::TK2AutoIncCheckBoxClick() {
    AutoIncCheckBoxClick(m_track1);
}
void TForm1::TK3AutoIncCheckBoxClick() {
    AutoIncCheckBoxClick(m_track2);
}

void TForm1::TrackCheckBoxClick(Track& track) {
    if (track.checkBox->isChecked()) {
        track.autoInc->setEnabled(true);
        track.stepEdit->setEnabled(true);
        track.memo->setEnabled(true);
        track.fileBox->setEnabled(true);
        return;
    }
    // Unticking also clears both option boxes, so neither stays ticked while it is disabled.
    track.autoInc->setChecked(false);
    track.autoInc->setEnabled(false);
    track.stepEdit->setEnabled(false);
    track.fileBox->setEnabled(false);
    track.fileBox->setChecked(false);
    track.browse->setEnabled(false);
    // After the data-file box's reaction, which enables the memo.
    track.memo->clear();
    track.memo->setEnabled(false);
}

// Half of the mutual exclusion; FileBoxClick holds the other half. Each acts on the other box only
// when its own gets ticked, so the two cannot keep toggling each other.
void TForm1::AutoIncCheckBoxClick(Track& track) {
    if (track.autoInc->isChecked()) track.fileBox->setChecked(false);
}

namespace {

// KeyPressFilter drops a key set to 0. With Track2MemoAccepts, '=' (61) lies within 48..63 and
// stays, while 'A' (65) becomes 0.
void Filter(char& key, bool (*accepts)(unsigned char)) {
    if (!accepts(static_cast<unsigned char>(key))) key = 0;
}

}  // namespace

void TForm1::Track2MemoKeyPress(QObject*, char& key) {
    Filter(key, Track1MemoAccepts);
}
void TForm1::Track3MemoKeyPress(QObject*, char& key) {
    Filter(key, Track2MemoAccepts);
}
// The digit 0 is refused here, so a step such as 0 or 10 cannot be typed.
void TForm1::TK2StepEditKeyPress(QObject*, char& key) {
    Filter(key, StepEditAccepts);
}
void TForm1::TK3StepEditKeyPress(QObject*, char& key) {
    Filter(key, StepEditAccepts);
}
void TForm1::WriteCountEditKeyPress(QObject*, char& key) {
    Filter(key, CountEditAccepts);
}
void TForm1::StartRecordKeyPress(QObject*, char& key) {
    Filter(key, CountEditAccepts);
}

// --- Data-file boxes and browse buttons ---

void TForm1::tk2filenameClick() {
    FileBoxClick(m_track1);
}
void TForm1::tk3filenameClick() {
    FileBoxClick(m_track2);
}
void TForm1::tk2SbClick() {
    BrowseClick(m_track1);
}
void TForm1::tk3SbClick() {
    BrowseClick(m_track2);
}

// While ticked, the track's data comes from a file, so the memo is locked and browsing opens up.
// Unticking reverses this, resets and hides the file label, and tells the session last.
void TForm1::FileBoxClick(Track& track) {
    if (track.fileBox->isChecked()) {
        track.autoInc->setChecked(false);
        track.browse->setEnabled(true);
        track.memo->setEnabled(false);
        return;
    }
    track.browse->setEnabled(false);
    track.fileLabel->setText(tr("文件名"));
    track.memo->setEnabled(true);
    track.fileLabel->hide();
    m_session.DataFileUnticked(track.number);
}

void TForm1::BrowseClick(Track& track) {
    // The session hears of the browse even if the dialog is then cancelled; BrowseChosen follows
    // only for an accepted dialog with a file selected.
    m_session.BrowseStarted(track.number);
    // openFile points to a member of the form, which lets this one function serve both tracks.
    QFileDialog* dialog = OpenFileDialog(this->*track.openFile, track.openFileName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    m_session.BrowseChosen(track.number, dialog->selectedFiles().constFirst());
}
