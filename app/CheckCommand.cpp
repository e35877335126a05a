// The check of the cards in doubt (核对): the button beside the log, the
// dialog's clicks forwarded to the session, and the memos set for writing a
// card found not written again. What the check decides is the session's and
// the ledger's (operations/CardCheck.h).

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVariant>
#include <algorithm>

#include "app/CheckForm.h"
#include "app/Unit1.h"
#include "operations/CardTexts.h"

using namespace kx518;

void TForm1::CheckButtonClick() {
    if (m_checkForm != nullptr || !m_ledger) return;
    const QList<CardInDoubt> cards = m_ledger->InDoubt();
    if (cards.isEmpty()) {
        UpdateCheckButton();
        return;
    }
    // The check reads with the device: the port opens first, as "端口打开"
    // opens it (which resets a device left armed); a port that does not open
    // has said why, and the dialog offers to read again.
    if (!ComPort1->IsOpen()) ToolButton5Click();
    TCheckForm::Handlers handlers;
    handlers.markNotWritten = [this](int card) { m_session.CheckMarkedNotWritten(card); };
    handlers.writeAgain = [this](int card) { CheckWriteAgain(card); };
    handlers.readAgain = [this] {
        if (!ComPort1->IsOpen()) ToolButton5Click();
        m_session.CheckRearmed();
    };
    handlers.closed = [this] {
        m_session.CheckClosed();
        if (m_checkForm != nullptr) m_checkForm->deleteLater();
        m_checkForm = nullptr;
        UpdateCheckButton();
    };
    m_checkForm = new TCheckForm(std::move(handlers), this);
    m_checkForm->setAttribute(Qt::WA_DeleteOnClose, false);
    m_checkForm->show();
    m_session.CheckStarted(cards);
}

void TForm1::ShowCheck(const CardCheck& check) {
    if (m_checkForm != nullptr) m_checkForm->Show(check);
}

void TForm1::CheckWriteAgain(int card) {
    const CardCheck& check = m_session.Check();
    if (card < 0 || card >= check.cards.size() ||
        check.marks[static_cast<std::size_t>(card)] != CheckMark::FoundNotWritten)
        return;
    const QStringList entries = check.cards.at(card).entries;
    // A typed card: the tracks it carries ticked, nothing stepping, no file.
    for (const Track* track : {&m_track1, &m_track2}) {
        track->fileBox->setChecked(false);
        track->autoInc->setChecked(false);
        track->checkBox->setChecked(TrackData(entries, track->number).has_value());
    }
    // Then the memos, from the session's own copy of the card.
    bool carries[2] = {false, false};
    m_session.CheckWriteAgain(card, carries);
    m_checkForm->close();
    ShowWriteHint(texts::CheckWriteReady());
}

void TForm1::UpdateCheckButton() {
    const bool doubt = m_ledger && !m_ledger->InDoubt().isEmpty();
    CheckButton->setVisible(doubt);
    // The log's label gives the button its room while it shows; cut short,
    // it shows its whole text when the pointer rests on it.
    if (!Label4->property("kxFullWidth").isValid())
        Label4->setProperty("kxFullWidth", Label4->width());
    const int full = Label4->property("kxFullWidth").toInt();
    const int width = doubt ? std::min(full, CheckButton->x() - Label4->x() - 3) : full;
    Label4->setMinimumWidth(std::min(width, 106));
    Label4->resize(width, Label4->height());
    const bool cut =
        Label4->fontMetrics().horizontalAdvance(Label4->text()) > Label4->contentsRect().width();
    if (cut && Label4->toolTip().isEmpty()) Label4->setToolTip(Label4->text());
}
