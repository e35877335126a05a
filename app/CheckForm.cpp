#include "app/CheckForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "operations/CardTexts.h"

using namespace kx518;

namespace {

QString StateText(CheckMark mark) {
    switch (mark) {
        case CheckMark::Open:
            return texts::CheckStateOpen();
        case CheckMark::FoundWritten:
            return texts::CheckStateWritten();
        case CheckMark::FoundNotWritten:
            return texts::CheckStateNotWritten();
    }
    return {};
}

QString HintOf(const CardCheck& check) {
    if (!check.said.isEmpty()) return check.said;
    QString found;
    if (check.last) {
        const int card = check.last->index + 1;
        switch (check.last->verdict) {
            case SwipeVerdict::Written:
                found = texts::CheckFoundWritten(card);
                break;
            case SwipeVerdict::ReadTwice:
                found = card > 0 ? texts::CheckReadTwice(card) : texts::CheckReadBefore();
                break;
            case SwipeVerdict::Blank:
                found = texts::CheckBlank();
                break;
            case SwipeVerdict::Unreadable:
                found = texts::CheckUnreadable();
                break;
            case SwipeVerdict::NoMatch:
                found = texts::CheckNoMatch();
                break;
        }
    }
    QString next;
    if (check.Open() == 0) {
        next = texts::CheckAllSettled();
    } else {
        next = !check.armed     ? texts::CheckNotArmed()
               : check.markable ? texts::CheckMarkOrSwipe()
                                : texts::CheckSwipe();
    }
    return found.isEmpty() ? next : found + QLatin1Char('\n') + next;
}

}  // namespace

TCheckForm::TCheckForm(Handlers handlers, QWidget* parent)
    : QDialog(parent), m_handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("TCheckForm"));
    setWindowTitle(texts::CheckTitle());
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    CheckIntro = new QLabel(texts::CheckIntro(), this);
    CheckIntro->setObjectName(QStringLiteral("CheckIntro"));
    CheckIntro->setWordWrap(true);
    layout->addWidget(CheckIntro);

    CheckList = new QTableWidget(0, 2, this);
    CheckList->setObjectName(QStringLiteral("CheckList"));
    CheckList->setHorizontalHeaderLabels({texts::CheckColumnData(), texts::CheckColumnState()});
    CheckList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    CheckList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    CheckList->setSelectionBehavior(QAbstractItemView::SelectRows);
    CheckList->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A card is a line per track; the lines are short.
    CheckList->setWordWrap(false);
    layout->addWidget(CheckList, 1);

    CheckHint = new QLabel(this);
    CheckHint->setObjectName(QStringLiteral("CheckHint"));
    CheckHint->setWordWrap(true);
    QFont bold = CheckHint->font();
    bold.setBold(true);
    CheckHint->setFont(bold);
    layout->addWidget(CheckHint);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const QString& text) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QLatin1String(name));
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    CheckMarkButton = button("CheckMarkButton", texts::CheckMarkButton());
    CheckWriteButton = button("CheckWriteButton", texts::CheckWriteButton());
    buttons->addStretch(1);
    CheckReadButton = button("CheckReadButton", texts::CheckReadButton());
    CheckCloseButton = button("CheckCloseButton", texts::CheckCloseButton());
    layout->addLayout(buttons);

    connect(CheckMarkButton, &QPushButton::clicked, this, [this] {
        if (const int card = Selected(); card >= 0 && m_handlers.markNotWritten)
            m_handlers.markNotWritten(card);
    });
    connect(CheckWriteButton, &QPushButton::clicked, this, [this] {
        if (const int card = Selected(); card >= 0 && m_handlers.writeAgain)
            m_handlers.writeAgain(card);
    });
    connect(CheckReadButton, &QPushButton::clicked, this, [this] {
        if (m_handlers.readAgain) m_handlers.readAgain();
    });
    connect(CheckCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckList, &QTableWidget::itemSelectionChanged, this, &TCheckForm::UpdateButtons);
    resize(560, 380);
}

int TCheckForm::Selected() const {
    const QList<QTableWidgetItem*> items = CheckList->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void TCheckForm::Show(const CardCheck& check) {
    const int selected = Selected();
    m_check = check;
    if (CheckList->rowCount() != check.cards.size()) {
        CheckList->setRowCount(static_cast<int>(check.cards.size()));
        for (int row = 0; row < check.cards.size(); ++row) {
            auto* data = new QTableWidgetItem(check.cards.at(row).entries.join(QLatin1Char('\n')));
            CheckList->setItem(row, 0, data);
            CheckList->setItem(row, 1, new QTableWidgetItem);
        }
    }
    for (int row = 0; row < check.cards.size(); ++row)
        CheckList->item(row, 1)->setText(StateText(check.marks[static_cast<std::size_t>(row)]));
    CheckList->resizeRowsToContents();
    // A swipe that settles nothing may stand for a card not written: the
    // first card still open is selected, so one click on 没有写成 marks it;
    // a card just marked stays selected for 重写这张卡. Before such a swipe
    // nothing can be marked.
    int select = selected;
    if (check.markable &&
        (select < 0 || check.marks[static_cast<std::size_t>(select)] != CheckMark::Open)) {
        select = -1;
        for (int row = 0; row < check.cards.size(); ++row) {
            if (check.marks[static_cast<std::size_t>(row)] == CheckMark::Open) {
                select = row;
                break;
            }
        }
    }
    if (select >= 0 && select != selected) CheckList->selectRow(select);
    CheckHint->setText(HintOf(check));
    UpdateButtons();
}

void TCheckForm::UpdateButtons() {
    const int card = Selected();
    const CheckMark mark = card >= 0 && card < static_cast<int>(m_check.marks.size())
                               ? m_check.marks[static_cast<std::size_t>(card)]
                               : CheckMark::FoundWritten;
    CheckMarkButton->setEnabled(m_check.markable && card >= 0 && mark == CheckMark::Open);
    CheckWriteButton->setEnabled(card >= 0 && mark == CheckMark::FoundNotWritten);
    CheckReadButton->setEnabled(!m_check.armed && m_check.Open() > 0);
}

void TCheckForm::done(int result) {
    // Closed however (关闭, Esc, the close box, a write of a card again):
    // the session's read ends once.
    QDialog::done(result);
    if (m_closing) return;
    m_closing = true;
    if (m_handlers.closed) m_handlers.closed();
}
