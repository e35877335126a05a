// The control inventory of the main window: every control at its fixed
// place, with its text, colours and initial state.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtMath>
#include <algorithm>

#include "app/Application.h"
#include "app/OperatingNotes.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/Palette.h"

using namespace kx518;
namespace pal = kx518::palette;

namespace {

// Set on a hint once SetHint has sized it to its text.
constexpr char kHintSized[] = "kxHintSized";

template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The log folder as the label and the notes show it. A settings file that
// cannot be read names no folder; a save then fails and says why.
QString ShownLogFolder() {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    return folder.ok ? DisplayFolder(folder.value)
                     : QCoreApplication::translate("TForm1", "(设置文件无法读取)");
}

// The log folder in full, for the label's tooltip.
QString FullLogFolder() {
    const SettingRead<QString> folder = LogFolder(SettingsFilePath());
    return folder.ok ? QDir::cleanPath(folder.value) : QString();
}

QString ColorCss(const QColor& color) {
    return color.name(QColor::HexRgb);
}

void SetColors(QWidget* widget, const QColor* text, const QColor* background) {
    // Palettes rather than style sheets: a style-sheet widget repaints several
    // times slower, and the window repaints after every card. The text colour
    // holds while the control is enabled only: a disabled control shows the
    // desktop's greyed text, so the operator can tell a usable browse button
    // or field from one that is not.
    QPalette colors = widget->palette();
    if (text) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            for (QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                colors.setColor(group, role, *text);
        }
    }
    if (background) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            colors.setColor(QPalette::All, role, *background);
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(colors);
}

QPixmap Picture(const char* name) {
    // A high-density screen gets the picture drawn at twice the points.
    const QString path = QStringLiteral(":/app/images/%1").arg(QLatin1String(name));
    if (qApp->devicePixelRatio() > 1.0) {
        QString sharp = path;
        sharp.insert(sharp.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
        QPixmap picture(sharp);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap(path);
}

QFrame* MakePanel(QWidget* parent, const char* name, int l, int t, int w, int h, bool raised) {
    auto* panel = Make<QFrame>(parent, name, l, t, w, h);
    if (raised) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
    }
    panel->setAutoFillBackground(true);
    return panel;
}

// The font of a field that a card changes every time (the log, the track
// memos, the number fields). Their texts are card data and numbers, in
// scripts that need no OpenType shaping; laid out without it they look the
// same, and shaping was a fifth of the window's work a card.
QFont UnshapedFont(QFont font) {
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int l, int t, int w, int h, int maxLength,
                    const QColor& color) {
    auto* edit = Make<QLineEdit>(parent, name, l, t, w, h);
    edit->setMaxLength(maxLength);
    edit->setText(QStringLiteral("1"));
    edit->setFont(UnshapedFont(pal::SongFont(12)));
    edit->setValidator(new UpperCaseValidator(edit));
    edit->setFrame(true);
    edit->setTextMargins(0, 0, 0, 0);
    SetColors(edit, &color, nullptr);
    return edit;
}

}  // namespace

void TForm1::BuildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(WindowCaption());
    setWindowIcon(QIcon(Picture("appicon.png")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(757, 540);
    move(5, 1);
    setFont(pal::SongFont(13));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, pal::kButtonFace);
    // Disabled captions stay readable on the sky-blue boxes and the yellow
    // memos, as the desktop's grey text is.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        windowPalette.setColor(QPalette::Disabled, role, pal::kGrayText);
    setPalette(windowPalette);
    setAutoFillBackground(true);

    BuildTitleBand();
    BuildLogColumn();
    BuildTrackPanel();
    BuildRightColumn();
    BuildCommandRow();

    MainStatusBar = new PanelStatusBar(QStringLiteral("MainStatusBar"), {200, 50, 0}, this);
    MainStatusBar->setGeometry(0, 518, 757, 22);
}

void TForm1::BuildTitleBand() {
    Panel1 = MakePanel(this, "Panel1", 0, 0, 757, 44, false);
    SetColors(Panel1, nullptr, &pal::kActiveBorder);
    Label3 = Make<QLabel>(Panel1, "Label3", 15, 14, 152, 16);
    Label5 = Make<QLabel>(Panel1, "Label5", 14, 15, 152, 16);
    const QColor white(Qt::white);
    for (QLabel* title : {Label3, Label5}) {
        title->setText(tr("KX-518 磁卡读写程序"));
        title->setFont(pal::SongFont(16));
        title->setAttribute(Qt::WA_TranslucentBackground);
    }
    SetColors(Label3, &white, nullptr);
    SetColors(Label5, &pal::kNavy, nullptr);
    Image1 = Make<QLabel>(Panel1, "Image1", 706, 0, 51, 44);
    Image1->setPixmap(Picture("logo.jpg"));
    Image1->setScaledContents(true);

    ToolBar1 = Make<QToolBar>(this, "ToolBar1", 245, 3, 369, 41);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setStyleSheet(
        QStringLiteral("QToolBar { background: transparent; border: none; spacing: 0px; padding: "
                       "0px; margin: 0px; }"
                       "QToolButton { color: %1; border: none; padding: 0px; margin: 0px; }"
                       "QToolButton:hover { border: 1px solid %2; }")
            .arg(ColorCss(pal::kGreen), ColorCss(pal::kActiveBorder)));
    auto* separator = new QWidget(ToolBar1);
    separator->setObjectName(QStringLiteral("ToolButton1"));
    separator->setFixedSize(8, 36);
    ToolBar1->addWidget(separator);
    auto addButton = [this](const char* name, const QString& caption, int icon) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setIcon(
            QIcon(Picture(QStringLiteral("tool%1.png").arg(icon).toLatin1().constData())));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(59, 36);
        button->setFont(pal::SongFont(13));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        ToolBar1->addWidget(button);
        return button;
    };
    ToolButton5 = addButton("ToolButton5", tr("端口打开"), 4);
    ToolButton6 = addButton("ToolButton6", tr("端口关闭"), 1);
    ToolButton3 = addButton("ToolButton3", tr("复位"), 2);
    ToolButton4 = addButton("ToolButton4", tr("取状态"), 3);
    ToolButton8 = addButton("ToolButton8", tr("com设定"), 0);
    ToolButton7 = addButton("ToolButton7", tr("退出"), 6);
    ToolBar1->raise();

    Panel2 = MakePanel(this, "Panel2", 0, 44, 757, 5, false);
    SetColors(Panel2, nullptr, &pal::kOrange);
}

void TForm1::BuildLogColumn() {
    Label4 = Make<QLabel>(this, "Label4", 3, 57, 106, 12);
    Label4->setFont(pal::SongFont(12, true));
    Label4->setText(tr("写入卡号信息:") + ShownLogFolder());
    Label4->setMinimumWidth(106);
    Label4->adjustSize();
    Label4->resize(qMin(qMax(Label4->width(), 106), 126), 12);
    // The label stops short of the save button; a folder cut there is shown
    // whole when the pointer rests on it.
    if (Label4->fontMetrics().horizontalAdvance(Label4->text()) > Label4->contentsRect().width())
        Label4->setToolTip(FullLogFolder());

    SpeedButton1 = Make<QPushButton>(this, "SpeedButton1", 130, 51, 31, 22);
    SpeedButton1->setText(tr("保存"));
    SpeedButton1->setFlat(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    // Beside it while a card an earlier run left is in doubt (核对).
    // A raised button in the warning's red, apart from the flat 保存: there
    // is something to do at the counter.
    CheckButton = Make<QPushButton>(this, "CheckButton", 90, 51, 40, 22);
    CheckButton->setText(texts::CheckOpen());
    CheckButton->setFocusPolicy(Qt::NoFocus);
    SetColors(CheckButton, &pal::kRed, nullptr);
    CheckButton->setVisible(false);

    Memo1 = Make<CardLogView>(this, "Memo1", 4, 76, 163, 398);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFont(UnshapedFont(pal::SongFont(12)));
    SetColors(Memo1, &pal::kGreen, &pal::kActiveBorder);
    // The log's scroll bar is redrawn with every card written; the plain
    // Windows-style bar draws several times faster than the desktop's
    // gradient one, and looks like the desktop the operators know.
    auto* plain = new PlainScrollBarStyle;
    plain->setParent(Memo1);
    Memo1->verticalScrollBar()->setStyle(plain);
    // That bar paints every pixel of itself: what lies under it (the log's
    // frame and the bar's holder) is not painted first.
    Memo1->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Nobody can undo what the program writes into the read-only log; the
    // history of its appends would only grow with every card.
    Memo1->document()->setUndoRedoEnabled(false);
}

void TForm1::BuildTrackPanel() {
    Panel3 = MakePanel(this, "Panel3", 168, 50, 396, 425, true);

    TK2GroupBox = Make<QGroupBox>(Panel3, "TK2GroupBox", 8, 12, 377, 125);
    TK3GroupBox = Make<QGroupBox>(Panel3, "TK3GroupBox", 8, 144, 377, 123);
    TK1GroupBox = Make<QGroupBox>(Panel3, "TK1GroupBox", 8, 279, 377, 110);

    auto makeCheck = [](QWidget* parent, const char* name, int l, int t, int w, const QString& text,
                        bool skyBlue) {
        auto* box = Make<QCheckBox>(parent, name, l, t, w, 17);
        box->setText(text);
        box->setEnabled(false);
        if (skyBlue) {
            // A button fills with its Button role unless told otherwise.
            box->setAutoFillBackground(true);
            box->setBackgroundRole(QPalette::Window);
            QPalette p = box->palette();
            p.setColor(QPalette::Window, pal::kSkyBlue);
            box->setPalette(p);
        }
        return box;
    };
    TK2CheckBox = makeCheck(Panel3, "TK2CheckBox", 16, 11, 119, tr("磁道1数据(0/76)"), false);
    TK3CheckBox = makeCheck(Panel3, "TK3CheckBox", 16, 143, 126, tr("磁道2数据(0/37)"), false);
    TK1CheckBox = makeCheck(Panel3, "TK1CheckBox", 16, 276, 133, tr("磁道3数据(0/104)"), false);
    for (QCheckBox* box : {TK2CheckBox, TK3CheckBox, TK1CheckBox}) {
        box->setAutoFillBackground(true);
        box->raise();
    }

    // Per group: y offsets differ for the track-3 group, which is smaller.
    struct GroupPlaces {
        int autoIncY, autoIncW, stepLabelX, stepLabelY, stepX, stepY, stepW, fileY, sbX, sbY, sbW,
            startLabelY, startY, startW, dispY, memoY, memoW, memoH;
    };
    const GroupPlaces track1{37, 110, 126, 20, 126, 36, 29, 36,  269,
                             31, 32,  22,  37, 46,  2,  61, 355, 57};
    const GroupPlaces track2{37, 108, 126, 20, 124, 36, 33, 36,  272,
                             31, 29,  22,  37, 46,  2,  59, 354, 57};
    const GroupPlaces track3{30, 110, 125, 14, 126, 29, 33, 29,  269,
                             24, 32,  15,  30, 42,  1,  50, 351, 53};

    // One group per track, described by its names, limits and places; the
    // controls it makes land in the members named.
    struct TrackGroup {
        QGroupBox* TForm1::*group;
        int track;
        const GroupPlaces& at;
        int stepMax, memoMax;
        const char *autoIncName, *stepLabelName, *stepName, *fileName, *browseName, *startLabelName,
            *startName, *dispName, *memoName;
        QCheckBox* TForm1::*autoInc;
        QLineEdit* TForm1::*step;
        QCheckBox* TForm1::*file;
        QPushButton* TForm1::*browse;
        QLineEdit* TForm1::*start;
        QLabel* TForm1::*disp;
        TrackMemo* TForm1::*memo;
    };
    const TrackGroup groups[] = {
        {&TForm1::TK2GroupBox,
         1,
         track1,
         9,
         76,
         "TK2AutoIncCheckBox",
         "Label11",
         "TK2StepEdit",
         "tk2filename",
         "tk2Sb",
         "Label16",
         "tk2file_step",
         "tk2disp",
         "Track2Memo",
         &TForm1::TK2AutoIncCheckBox,
         &TForm1::TK2StepEdit,
         &TForm1::tk2filename,
         &TForm1::tk2Sb,
         &TForm1::tk2file_step,
         &TForm1::tk2disp,
         &TForm1::Track2Memo},
        {&TForm1::TK3GroupBox,
         2,
         track2,
         1,
         37,
         "TK3AutoIncCheckBox",
         "Label12",
         "TK3StepEdit",
         "tk3filename",
         "tk3Sb",
         "Label8",
         "tk3file_step",
         "tk3disp",
         "Track3Memo",
         &TForm1::TK3AutoIncCheckBox,
         &TForm1::TK3StepEdit,
         &TForm1::tk3filename,
         &TForm1::tk3Sb,
         &TForm1::tk3file_step,
         &TForm1::tk3disp,
         &TForm1::Track3Memo},
        {&TForm1::TK1GroupBox,
         3,
         track3,
         1,
         104,
         "TK1AutoIncCheckBox",
         "Label9",
         "TK1StepEdit",
         "tk1filename",
         "tk1sb",
         "Label6",
         "tk1file_step",
         "tk1disp",
         "Track1Memo",
         &TForm1::TK1AutoIncCheckBox,
         &TForm1::TK1StepEdit,
         &TForm1::tk1filename,
         &TForm1::tk1sb,
         &TForm1::tk1file_step,
         &TForm1::tk1disp,
         &TForm1::Track1Memo},
    };
    for (const TrackGroup& g : groups) {
        QGroupBox* group = this->*g.group;
        const GroupPlaces& at = g.at;
        this->*g.autoInc = makeCheck(group, g.autoIncName, 8, at.autoIncY, at.autoIncW,
                                     tr("磁道%1连续写卡").arg(g.track), true);
        auto* stepLabel =
            Make<QLabel>(group, g.stepLabelName, at.stepLabelX, at.stepLabelY, 24, 13);
        stepLabel->setText(tr("增量"));
        // Sized to its text: the tabled 24 x 13 cuts the caption's last
        // strokes in the window's font. The ink can reach past the advance
        // the size hint counts (a Latin "p").
        const int ink =
            qCeil(QFontMetricsF(stepLabel->font()).boundingRect(stepLabel->text()).width());
        stepLabel->resize(stepLabel->sizeHint()
                              .expandedTo(stepLabel->size())
                              .expandedTo(QSize(ink, stepLabel->height())));
        QLineEdit* step =
            MakeEdit(group, g.stepName, at.stepX, at.stepY, at.stepW, 18, g.stepMax, pal::kFuchsia);
        step->setEnabled(false);
        this->*g.step = step;
        this->*g.file = makeCheck(group, g.fileName, 170, at.fileY, 97, tr("文件数据写卡"), true);
        auto* browse = Make<QPushButton>(group, g.browseName, at.sbX, at.sbY, at.sbW, 25);
        browse->setText(tr("浏览"));
        browse->setFlat(true);
        browse->setEnabled(false);
        browse->setFont(pal::SongFont(12));
        SetColors(browse, &pal::kBlue, nullptr);
        this->*g.browse = browse;
        auto* startLabel = Make<QLabel>(group, g.startLabelName, 305, at.startLabelY, 60, 13);
        startLabel->setText(tr("开始记录号"));
        startLabel->setFont(pal::SongFont(12));
        // Any line of a file: up to the ten digits of the largest line number.
        QLineEdit* start =
            MakeEdit(group, g.startName, 317, at.startY, at.startW, 18, 10, pal::kFuchsia);
        start->setEnabled(false);
        // The field counts the file's lines, blank ones too, which is not the
        // count of records when the file has blank lines.
        start->setToolTip(tr("文件中的行号(空行也算一行)"));
        this->*g.start = start;
        auto* disp = Make<QLabel>(group, g.dispName, 160, at.dispY, 36, 12);
        disp->setText(tr("文件名"));
        disp->setWordWrap(true);
        disp->setFont(pal::SongFont(12));
        SetColors(disp, &pal::kBlue, &pal::kInfoBackground);
        disp->hide();
        this->*g.disp = disp;
        auto* memo = new TrackMemo(g.memoMax, group);
        memo->setObjectName(QLatin1String(g.memoName));
        memo->setGeometry(8, at.memoY, at.memoW, at.memoH);
        memo->setFont(UnshapedFont(pal::SongFont(16, true)));
        memo->setEnabled(false);
        SetColors(memo, &pal::kBlue, &pal::kInfoBackground);
        this->*g.memo = memo;
    }
    // The file dialogs are built at the first browse: three of them would
    // triple the window's start-up time.
    tk2openfile = tk3openfile = tk1openfile = nullptr;

    Label10 = Make<QLabel>(Panel3, "Label10", 132, 401, 231, 13);
    // The count field stands in the blanks.
    Label10->setText(tr("连续写卡次数:                   次"));
    WriteCountEdit = MakeEdit(Panel3, "WriteCountEdit", 228, 396, 89, 20, 9, pal::kRed);
    WrCouUpDown = new UpDown(WriteCountEdit, 1, 32767, Panel3);
    WrCouUpDown->setObjectName(QStringLiteral("WrCouUpDown"));
    WrCouUpDown->setGeometry(317, 396, 15, 20);
}

void TForm1::BuildRightColumn() {
    RichEdit1 = Make<QTextEdit>(this, "RichEdit1", 565, 49, 187, 327);
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit1->setFont(pal::SongFont(12));
    SetColors(RichEdit1, &pal::kTeal, &pal::kScrollBar);
    RichEdit1->setPlainText(OperatingNotes(ShownLogFolder()).join(QLatin1Char('\n')));

    Image2 = Make<QLabel>(this, "Image2", 567, 377, 186, 20);
    Image2->setPixmap(Picture("strip.bmp"));
    Image2->setScaledContents(true);
    Label7 = Make<QLabel>(this, "Label7", 603, 381, 147, 13);
    Label7->setText(tr("KX-518 串口磁卡读写器"));
    Label7->setFont(pal::SongFont(12));
    Label7->setAutoFillBackground(true);
    SetColors(Label7, nullptr, &pal::kSkyBlue);
    Label7->setEnabled(false);

    QLM815Image = Make<QLabel>(this, "QLM815Image", 568, 401, 102, 71);
    QLM815Image->setPixmap(Picture("device.jpg"));
    QLM815Image->setScaledContents(true);
    WriteModePanel = Make<QLabel>(this, "WriteModePanel", 574, 403, 45, 18);
    WriteModePanel->setAlignment(Qt::AlignCenter);
    WriteModePanel->setFont(pal::SongFont(12));
    WriteModePanel->setText(tr("常规写"));
    SetColors(WriteModePanel, &pal::kYellow, &pal::kBlue);

    Panel4 = MakePanel(this, "Panel4", 672, 401, 81, 71, true);
    Label13 = Make<QLabel>(Panel4, "Label13", 10, 8, 60, 15);
    Label13->setText(tr("写卡计时"));
    Label13->setFont(pal::SongFont(15));
    SetColors(Label13, &pal::kRed, &pal::kGradientActiveCaption);
    l_timer = Make<QLabel>(Panel4, "l_timer", 16, 32, 16, 16);
    l_timer->setText(QStringLiteral("00"));
    l_timer->setFont(pal::SongFont(16));
    SetColors(l_timer, &pal::kRed, &pal::kHotTrack);
    Label14 = Make<QLabel>(Panel4, "Label14", 43, 35, 13, 13);
    Label14->setText(tr("秒"));
}

void TForm1::BuildCommandRow() {
    st2 = Make<QLabel>(this, "st2", 5, 484, 95, 18);
    st2->setFont(pal::SongFont(14, false, true));
    const QColor windowText(Qt::black);
    SetColors(st2, &windowText, &pal::kSkyBlue);
    st1 = Make<QLabel>(this, "st1", 474, 484, 95, 18);
    st1->setFont(pal::SongFont(14));
    SetColors(st1, &pal::kRed, &pal::kSkyBlue);
    SetHint(st2, tr("★提示信息★:"));
    SetHint(st1, tr("★提示信息★:"));

    auto makeButton = [this](const char* name, int l, int t, int w, int h, const QString& text,
                             const QColor& color, const char* picture) {
        auto* button = Make<QPushButton>(this, name, l, t, w, h);
        button->setText(text);
        button->setFont(pal::SongFont(14));
        button->setIcon(QIcon(Picture(picture)));
        button->setIconSize(QSize(24, 24));
        SetColors(button, &color, nullptr);
        return button;
    };
    BitBtn1 = makeButton("BitBtn1", 257, 478, 68, 29, tr("读卡"), QColor(Qt::black), "read.png");
    BitBtn3 = makeButton("BitBtn3", 395, 478, 67, 27, tr("写卡"), pal::kRed, "write.png");
}

QFileDialog* TForm1::OpenFileDialog(QFileDialog*& dialog, const char* name) {
    if (dialog) return dialog;
    dialog = new QFileDialog(this);
    dialog->setObjectName(QLatin1String(name));
    // A typed name of a missing file is handed on, so the browse can report
    // it in its own words.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // The name field's completion list is a window of its own and outlives
    // an Enter that accepts the dialog; it goes with the dialog.
    connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            if (QAbstractItemView* list = completer->popup()) list->hide();
        }
    });
    return dialog;
}

void TForm1::SetHint(QLabel* hint, const QString& text) {
    // The hint texts size themselves to their text, as the operator reads
    // them whole.
    // The same text again (a run's every card) changes nothing: no new
    // layout, no repaint.
    if (text == hint->text() && hint->property(kHintSized).toBool()) return;
    hint->setText(text);
    // The size hint may round the text's ink a pixel short. One resize to
    // the final size: a shrink to the size hint and a grow back would
    // repaint the hint and what lies under it twice.
    const int ink = qCeil(QFontMetricsF(hint->font()).boundingRect(text).width());
    const QSize wanted(std::max({hint->sizeHint().width(), ink + 1, 95}), 18);
    if (hint->size() != wanted) hint->resize(wanted);
    hint->setProperty(kHintSized, true);
}
