#pragma once
// Small controls the main window needs that Qt has no exact match for.

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QValidator>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kx518 {

// A track memo: a multi-line editor whose typed and pasted text is held to a
// length limit (pasted text is cut, not filtered), while text that the
// program sets is never cut. The input method is off.
class TrackMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    TrackMemo(int maxLength, QWidget* parent);
    int MaxLength() const { return m_maxLength; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int RoomLeft() const;
    int m_maxLength;
};

// Shows letters upper-case in an edit, whether typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Up-down arrows attached to an edit: step its number by one within a range,
// without wrapping, and write it back as plain digits.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent);
    int Position() const { return m_position; }
    void StepBy(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy;
    int m_minimum;
    int m_maximum;
    int m_position;
};

// A status bar of fixed panels; the last one takes the rest of the width.
class PanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    PanelStatusBar(const QString& name, const QList<int>& widths, QWidget* parent);
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    QLabel* Panel(int index) const { return m_panels.at(index); }

private:
    QList<QLabel*> m_panels;
};

}  // namespace kx518
