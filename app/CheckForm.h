#pragma once
// The check of the cards in doubt (核对): a small dialog beside the main
// window that lists the cards an earlier run left in doubt, in the order
// they were sent, and shows what the card session's check found. It decides
// nothing: the operator's clicks go to the window, which forwards them to
// the session; the session's check comes back through Show.
//
// Controls (objectName = member name): CheckIntro, CheckList (one row per
// card: its data, its state), CheckHint (what the last swipe found),
// CheckMarkButton (没有写成: the selected card was not written),
// CheckWriteButton (重写这张卡: the memos get the selected card, marked not
// written, for 写卡), CheckReadButton (继续读卡: arms the read again once
// its wait ran out), CheckCloseButton.

#include <QDialog>
#include <functional>

#include "operations/CardCheck.h"

class QLabel;
class QPushButton;
class QTableWidget;

class TCheckForm : public QDialog {
    Q_OBJECT
  public:
    struct Handlers {
        std::function<void(int)> markNotWritten;
        std::function<void(int)> writeAgain;
        std::function<void()> readAgain;
        std::function<void()> closed;
    };
    TCheckForm(Handlers handlers, QWidget* parent);

    // Shows the check as the session holds it.
    void Show(const kx518::CardCheck& check);
    // The listed card selected, or -1.
    int Selected() const;

    QLabel* CheckIntro;
    QTableWidget* CheckList;
    QLabel* CheckHint;
    QPushButton* CheckMarkButton;
    QPushButton* CheckWriteButton;
    QPushButton* CheckReadButton;
    QPushButton* CheckCloseButton;

  protected:
    void done(int result) override;

  private:
    void UpdateButtons();

    Handlers m_handlers;
    kx518::CardCheck m_check;
    bool m_closing = false;
};
