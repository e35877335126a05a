// The main window as the operator first sees it: every control at its place
// with its text and initial state, the toolbar, the notes, the status bar,
// and what Read, Write and Exit do before any port is open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

// Checks the window by looking its widgets up by object name and comparing them with tables of
// expected places, texts and fonts, and by pressing its buttons as an operator would.
// WindowFixture supplies the shared form, the recorder of message boxes, the simulated device and
// the temporary folder. Tests that depend on settings write them first and then act or build a
// second window. Tests that quit run a real event loop, in which a filter turns the quit request
// into exit code 0 and a guard timer turns a hang into 99.
class MainWindowTest : public WindowFixture {
  protected:
    // findChild searches below the form and never returns the form itself, so the form's own name
    // is compared first; the "Form1" row of the font table depends on that. An unknown name gives
    // nullptr, which the table loops assert on before they use the widget.
    QWidget* find(const char* name) const {
        if (QLatin1String(name) == form->objectName()) return form.get();
        return form->findChild<QWidget*>(QLatin1String(name));
    }

    // Ends the application's event loop on a request to quit, without the
    // closing of every window that the request would do: a QApplication
    // that has gone through its closing runs no dialog after it, and the
    // test program lives on.
    class QuitCatcher : public QObject {
      public:
        // A filter on the application object sees the events of the whole program, so it must not
        // outlive the loop it serves. QObject's destructor removes it again.
        QuitCatcher() { QCoreApplication::instance()->installEventFilter(this); }

      protected:
        // Only a Quit event addressed to the application object is taken; everything else gets
        // false and goes on its normal way. Returning true keeps QApplication from seeing the
        // request, so exit(0) has to end the loop in its place.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
                return false;
            QCoreApplication::exit(0);
            return true;
        }
    };

    // Runs the application's event loop until something ends it; gives 99
    // when nothing did within the time.
    static int runApplicationLoop(int timeoutMs) {
        // Both locals live exactly as long as exec() runs, so neither the filter nor the guard can
        // touch a later test.
        QuitCatcher catcher;
        QTimer guard;
        guard.setSingleShot(true);
        // 99 differs from the 0 of QuitCatcher, so a caller expecting 0 fails when the quit
        // request never came instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(timeoutMs);
        // This blocks until exit() is called. A caller must therefore queue the click that quits
        // before coming here, as the exit tests do with a zero singleShot.
        return QCoreApplication::exec();
    }

    // The folder line 18 of the notes and Label4 name for saved logs.
    QString shownLogFolder() const { return dir.path() + QLatin1Char('/'); }
};

// Gives whichever text a widget type shows: a group box has its title, the editors their plain
// text. A type not listed gives a null QString, which compares equal to "", so a table row with ""
// passes for a widget without text.
QString TextOf(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->toPlainText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    return QString();
}

// Any leaves only the enabled state unchecked: such a control must still be visible. Hidden checks
// visibility and says nothing about enabled.
enum class Start { Enabled, Disabled, Hidden, Any };

// One row of the layout table. x and y count from the parent's top left corner, so a control
// inside a group box has small values wherever the box itself stands.
struct Placed {
    const char* name;
    const char* parent;
    int x, y, w, h;    // w, h of -1: the control sizes itself
    const char* text;  // nullptr: not checked here
    Start start;
};

const QString kTitle = QStringLiteral("KX-518 磁卡读写程序");
// The 19 spaces leave a gap in the label for the edit and the up-down that lie over it. Label10
// starts at x 132 in Panel3, the edit at 228 and the up-down ends before 332, so pixels 96 to 199
// of the label are covered.
const QString kCountCaption =
    QStringLiteral("连续写卡次数:") + QString(19, QLatin1Char(' ')) + QStringLiteral("次");

// The layout tables of the window, row by row.
const Placed kInventory[] = {
    {"Panel1", "Form1", 0, 0, 757, 44, nullptr, Start::Any},
    {"Label3", "Panel1", 15, 14, 152, 16, "KX-518 磁卡读写程序", Start::Any},
    {"Label5", "Panel1", 14, 15, 152, 16, "KX-518 磁卡读写程序", Start::Any},
    {"Image1", "Panel1", 706, 0, 51, 44, "", Start::Any},
    {"ToolBar1", "Form1", 245, 3, 369, 41, nullptr, Start::Enabled},
    {"Panel2", "Form1", 0, 44, 757, 5, nullptr, Start::Any},

    {"Label4", "Form1", 3, 57, -1, 12, nullptr, Start::Any},
    {"SpeedButton1", "Form1", 130, 51, 31, 22, "保存", Start::Enabled},
    {"Memo1", "Form1", 4, 76, 163, 398, "", Start::Enabled},

    {"Panel3", "Form1", 168, 50, 396, 425, nullptr, Start::Any},
    {"TK2GroupBox", "Panel3", 8, 12, 377, 125, "", Start::Any},
    {"TK2CheckBox", "Panel3", 16, 11, 119, 17, "磁道1数据(0/76)", Start::Disabled},
    {"TK3GroupBox", "Panel3", 8, 144, 377, 123, "", Start::Any},
    {"TK3CheckBox", "Panel3", 16, 143, 126, 17, "磁道2数据(0/37)", Start::Disabled},
    {"TK1GroupBox", "Panel3", 8, 279, 377, 110, "", Start::Any},
    {"TK1CheckBox", "Panel3", 16, 276, 133, 17, "磁道3数据(0/104)", Start::Disabled},
    {"Label10", "Panel3", 132, 401, 231, 13, nullptr, Start::Any},
    {"WriteCountEdit", "Panel3", 228, 396, 89, 20, "1", Start::Enabled},
    {"WrCouUpDown", "Panel3", 317, 396, 15, 20, nullptr, Start::Enabled},

    {"TK2AutoIncCheckBox", "TK2GroupBox", 8, 37, 110, 17, "磁道1连续写卡", Start::Disabled},
    {"Label11", "TK2GroupBox", 126, 20, -1, -1, "增量", Start::Any},
    {"TK2StepEdit", "TK2GroupBox", 126, 36, 29, 18, "1", Start::Disabled},
    {"tk2filename", "TK2GroupBox", 170, 36, 97, 17, "文件数据写卡", Start::Disabled},
    {"tk2Sb", "TK2GroupBox", 269, 31, 32, 25, "浏览", Start::Disabled},
    {"Label16", "TK2GroupBox", 305, 22, -1, -1, "开始记录号", Start::Any},
    {"tk2file_step", "TK2GroupBox", 317, 37, 46, 18, "1", Start::Disabled},
    {"tk2disp", "TK2GroupBox", 160, 2, 36, 12, "文件名", Start::Hidden},
    {"Track2Memo", "TK2GroupBox", 8, 61, 355, 57, "", Start::Disabled},

    {"TK3AutoIncCheckBox", "TK3GroupBox", 8, 37, 108, 17, "磁道2连续写卡", Start::Disabled},
    {"Label12", "TK3GroupBox", 126, 20, -1, -1, "增量", Start::Any},
    {"TK3StepEdit", "TK3GroupBox", 124, 36, 33, 18, "1", Start::Disabled},
    {"tk3filename", "TK3GroupBox", 170, 36, 97, 17, "文件数据写卡", Start::Disabled},
    {"tk3Sb", "TK3GroupBox", 272, 31, 29, 25, "浏览", Start::Disabled},
    {"Label8", "TK3GroupBox", 305, 22, -1, -1, "开始记录号", Start::Any},
    {"tk3file_step", "TK3GroupBox", 317, 37, 46, 18, "1", Start::Disabled},
    {"tk3disp", "TK3GroupBox", 160, 2, 36, 12, "文件名", Start::Hidden},
    {"Track3Memo", "TK3GroupBox", 8, 59, 354, 57, "", Start::Disabled},

    {"TK1AutoIncCheckBox", "TK1GroupBox", 8, 30, 110, 17, "磁道3连续写卡", Start::Disabled},
    {"Label9", "TK1GroupBox", 125, 14, -1, -1, "增量", Start::Any},
    {"TK1StepEdit", "TK1GroupBox", 126, 29, 33, 18, "1", Start::Disabled},
    {"tk1filename", "TK1GroupBox", 170, 29, 97, 17, "文件数据写卡", Start::Disabled},
    {"tk1sb", "TK1GroupBox", 269, 24, 32, 25, "浏览", Start::Disabled},
    {"Label6", "TK1GroupBox", 305, 15, -1, -1, "开始记录号", Start::Any},
    {"tk1file_step", "TK1GroupBox", 317, 30, 42, 18, "1", Start::Disabled},
    {"tk1disp", "TK1GroupBox", 160, 1, 36, 12, "文件名", Start::Hidden},
    {"Track1Memo", "TK1GroupBox", 8, 50, 351, 53, "", Start::Disabled},

    {"RichEdit1", "Form1", 565, 49, 187, 327, nullptr, Start::Any},
    {"Image2", "Form1", 567, 377, 186, 20, "", Start::Any},
    {"Label7", "Form1", 603, 381, 147, 13, nullptr, Start::Disabled},
    {"QLM815Image", "Form1", 568, 401, 102, 71, "", Start::Any},
    {"WriteModePanel", "Form1", 574, 403, 45, 18, "常规写", Start::Any},
    {"Panel4", "Form1", 672, 401, 81, 71, nullptr, Start::Any},
    {"Label13", "Panel4", 10, 8, 60, 15, "写卡计时", Start::Any},
    {"l_timer", "Panel4", 16, 32, 16, 16, "00", Start::Any},
    {"Label14", "Panel4", 43, 35, 13, 13, "秒", Start::Any},

    {"st2", "Form1", 5, 484, -1, 18, "★提示信息★:", Start::Any},
    {"BitBtn1", "Form1", 257, 478, 68, 29, "读卡", Start::Enabled},
    {"BitBtn3", "Form1", 395, 478, 67, 27, "写卡", Start::Enabled},
    {"st1", "Form1", 474, 484, -1, 18, "★提示信息★:", Start::Any},

    {"MainStatusBar", "Form1", 0, 518, 757, 22, nullptr, Start::Any},
};

TEST_F(MainWindowTest, EveryControlStandsAtItsPlaceWithItsTextAndStartState) {
    for (const Placed& row : kInventory) {
        SCOPED_TRACE(row.name);
        QWidget* widget = find(row.name);
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(row.parent));
        const QRect place = widget->geometry();
        EXPECT_EQ(place.x(), row.x);
        EXPECT_EQ(place.y(), row.y);
        if (row.w >= 0) {
            EXPECT_EQ(place.width(), row.w);
        }
        if (row.h >= 0) {
            EXPECT_EQ(place.height(), row.h);
        }
        if (row.text) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf8(row.text));
        }
        switch (row.start) {
            case Start::Enabled:
                EXPECT_TRUE(widget->isEnabled());
                break;
            case Start::Disabled:
                EXPECT_FALSE(widget->isEnabled());
                break;
            case Start::Hidden:
                EXPECT_FALSE(widget->isVisibleTo(form.get()));
                break;
            case Start::Any:
                break;
        }
        if (row.start != Start::Hidden) {
            EXPECT_TRUE(widget->isVisibleTo(form.get()));
        }
        if (auto* box = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_FALSE(box->isChecked());
        }
        // Label4 shows a folder cut at the save button whole in its tooltip
        // (LogCaptionShowsACutFolderWholeInItsTooltip); the start record
        // fields say that they count the file's lines, blank ones too.
        if (QLatin1String(row.name).endsWith(QLatin1String("file_step"))) {
            EXPECT_EQ(widget->toolTip(), QStringLiteral("文件中的行号(空行也算一行)"));
        } else if (QLatin1String(row.name) != QLatin1String("Label4")) {
            EXPECT_TRUE(widget->toolTip().isEmpty());
        }
    }
}

TEST_F(MainWindowTest, ControlsUseTheirFontSizes) {
    struct Font {
        const char* name;
        int pixels;
        bool bold;
        bool italic;
    };
    const Font kFonts[] = {
        {"Form1", 13, false, false},
        {"Label3", 16, false, false},
        {"Label5", 16, false, false},
        {"ToolButton5", 13, false, false},
        {"Label4", 12, true, false},
        {"Memo1", 12, false, false},
        {"WriteCountEdit", 12, false, false},
        {"TK2StepEdit", 12, false, false},
        {"TK3StepEdit", 12, false, false},
        {"tk2file_step", 12, false, false},
        {"tk2Sb", 12, false, false},
        {"tk2disp", 12, false, false},
        {"Track2Memo", 16, true, false},
        {"Track3Memo", 16, true, false},
        {"RichEdit1", 12, false, false},
        {"WriteModePanel", 12, false, false},
        {"Label13", 15, false, false},
        {"l_timer", 16, false, false},
        {"st2", 14, false, true},
        {"st1", 14, false, false},
        {"BitBtn1", 14, false, false},
        {"BitBtn3", 14, false, false},
    };
    for (const Font& expected : kFonts) {
        SCOPED_TRACE(expected.name);
        QWidget* widget = find(expected.name);
        ASSERT_NE(widget, nullptr);
        // pixelSize() gives -1 for a font set in points, so a control that loses its pixel size
        // fails here even if it looks about the same on one screen.
        EXPECT_EQ(widget->font().pixelSize(), expected.pixels);
        EXPECT_EQ(widget->font().bold(), expected.bold);
        EXPECT_EQ(widget->font().italic(), expected.italic);
    }
}

TEST_F(MainWindowTest, SelfSizingTextsStartAtTheirTabledSize) {
    // The hints and the log caption size themselves; with their first texts
    // they cover at least the tabled box and never reach the next control.
    EXPECT_GE(form->st2->width(), 95);
    // right() is x plus width minus 1, so "less than" lets the two touch but not overlap. The hint
    // starts at 5 and the button at 257, which allows a width of up to 252.
    EXPECT_LT(form->st2->geometry().right(), form->BitBtn1->x());
    EXPECT_GE(form->st1->width(), 95);
    EXPECT_LE(form->st1->geometry().right(), form->width());
    EXPECT_GE(form->Label4->width(), 106);
    // The caption starts at 3 and the save button at 130, so between 106 and 127 pixels are
    // allowed. A longer folder has to be cut.
    EXPECT_LT(form->Label4->geometry().right(), form->SpeedButton1->x());
    // The inventory leaves this text unchecked with nullptr, because the caption is assembled with
    // its gap in kCountCaption.
    EXPECT_EQ(form->Label10->text(), kCountCaption);
}

TEST_F(MainWindowTest, WindowIsFixedAndTitled) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("读写卡程序"));
    EXPECT_EQ(form->size(), QSize(757, 540));
    EXPECT_EQ(form->pos(), QPoint(5, 1));
    // Equal minimum and maximum sizes are what fix the window; the size alone would still let the
    // operator drag the border.
    EXPECT_EQ(form->minimumSize(), QSize(757, 540));
    EXPECT_EQ(form->maximumSize(), QSize(757, 540));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

// On Linux Qt shows a title with the application's display name appended
// unless the title already ends in it ("系统设置 — 读写卡程序").
QString TitleOnTheDesktop(const QString& title) {
    // When no display name is set, Qt returns the application name here. Equality with
    // applicationName() is therefore read as "not set", and nothing is appended.
    const QString display = QGuiApplication::applicationDisplayName();
    const bool displayNameSet = display != QCoreApplication::applicationName();
    return displayNameSet && !title.endsWith(display) ? title + QStringLiteral(" — ") + display
                                                      : title;
}

TEST_F(MainWindowTest, WindowsDialogsAndBoxesShowTheirOwnTitles) {
    QStringList boxTitles;
    // The title is taken while each box is open, in the order the boxes appear, and is kept as a
    // copy in boxTitles for the comparisons below.
    boxes->setWhileOpen([&](QMessageBox* box) { boxTitles << box->windowTitle(); });
    kx518::ShowErrorBox(QStringLiteral("an error"));
    // COM3 is chosen and mapped to a path that does not exist, so pressing the open button cannot
    // succeed and brings up the second box.
    writeSettings("[Settings]\r\ncomname=COM3\r\n[Ports]\r\nCOM3=/nonexistent/tty\r\n");
    click(form->ToolButton5);  // the operator's notice box
    ASSERT_EQ(boxes->boxNames().size(), 2);
    EXPECT_EQ(boxTitles, QStringList(2, QStringLiteral("读写卡程序")));

    // The dialog has the form as its parent but lives on the stack; it is destroyed at the end of
    // the test, before the form, and takes itself off the parent's list.
    const TForm2 dialog(kx518::PortSettings{}, form.get());
    EXPECT_EQ(TitleOnTheDesktop(form->windowTitle()), QStringLiteral("读写卡程序"));
    // This holds only while no separate display name is set, or the title already ends in it. With
    // the main window's title as display name, the result would be the long form shown above
    // TitleOnTheDesktop.
    EXPECT_EQ(TitleOnTheDesktop(dialog.windowTitle()), QStringLiteral("系统设置"));
    for (const QString& title : boxTitles) EXPECT_EQ(TitleOnTheDesktop(title), title);
}

TEST_F(MainWindowTest, ControlsThatLieOverOthersAreOnTop) {
    struct Over {
        const char* top;
        const char* under;
    };
    const Over kOver[] = {
        {"Label5", "Label3"},           {"ToolBar1", "Panel1"},
        {"Label7", "Image2"},           {"WriteModePanel", "QLM815Image"},
        {"TK2CheckBox", "TK2GroupBox"}, {"TK3CheckBox", "TK3GroupBox"},
        {"TK1CheckBox", "TK1GroupBox"}, {"WriteCountEdit", "Label10"},
        {"WrCouUpDown", "Label10"},
    };
    for (const Over& pair : kOver) {
        SCOPED_TRACE(pair.top);
        QWidget* top = find(pair.top);
        QWidget* under = find(pair.under);
        ASSERT_TRUE(top && under);
        // Both must share a parent: their rectangles can be intersected, and childAt() asked, only
        // in the same coordinates, and stacking order exists only among siblings.
        ASSERT_EQ(top->parentWidget(), under->parentWidget());
        QWidget* common = top->parentWidget();
        const QRect overlap = top->geometry().intersected(under->geometry());
        ASSERT_FALSE(overlap.isEmpty());
        // childAt() returns the topmost visible child at the point. For Label5 at (14, 15) over
        // Label3 at (15, 14), both 152 by 16, the overlap is 151 by 15 from (15, 15), and the
        // point asked is (90, 22).
        QWidget* hit = common->childAt(overlap.center());
        ASSERT_NE(hit, nullptr);
        // The hit may be a child of the upper control. The middle of ToolBar1 is its x 184, inside
        // the row of buttons, so a tool button is found there and not the bar.
        EXPECT_TRUE(hit == top || top->isAncestorOf(hit)) << hit->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, SkyBlueControlsAreFilledSkyBlue) {
    // A corner pixel lies off the check mark and off the text.
    const QColor skyBlue(166, 202, 240);
    for (const char* name :
         {"TK2AutoIncCheckBox", "tk2filename", "TK3AutoIncCheckBox", "tk3filename",
          "TK1AutoIncCheckBox", "tk1filename", "Label7", "st1", "st2"}) {
        SCOPED_TRACE(name);
        QWidget* widget = find(name);
        ASSERT_NE(widget, nullptr);
        // grab() paints the widget into a pixmap, so the colour tested is the one really drawn and
        // not just a palette entry. Counting from the image's own size keeps the corner right on a
        // scaled screen too.
        const QImage image = widget->grab().toImage();
        // Names are compared as red, green and blue in hex, here #a6caf0, so the alpha value or
        // the inner format of the colour cannot make equal colours differ.
        EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2).name(), skyBlue.name());
    }
}

TEST_F(MainWindowTest, ToolbarHoldsSixButtonsOfFixedSizeAfterTheSeparator) {
    QWidget* separator = find("ToolButton1");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->width(), 8);
    EXPECT_EQ(separator->x(), 0);

    struct Button {
        const char* name;
        const char* caption;
    };
    const Button kButtons[] = {
        {"ToolButton5", "端口打开"}, {"ToolButton6", "端口关闭"}, {"ToolButton3", "复位"},
        {"ToolButton4", "取状态"},   {"ToolButton8", "com设定"},  {"ToolButton7", "退出"},
    };
    // The separator covers 0 to 7, so the first button belongs at 8. With steps of 59 the six
    // stand at 8, 67, 126, 185, 244 and 303, and a gap or a changed order shows as a wrong x.
    int left = separator->geometry().right() + 1;
    for (const Button& expected : kButtons) {
        SCOPED_TRACE(expected.name);
        auto* button = qobject_cast<QToolButton*>(find(expected.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), form->ToolBar1);
        EXPECT_EQ(button->size(), QSize(59, 36));
        EXPECT_EQ(button->x(), left);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), QString::fromUtf8(expected.caption));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The button's x counts from the toolbar, so the toolbar's own x is added to compare both
        // in the form's coordinates: the last button ends at 245 + 361 = 606, the toolbar at 613.
        EXPECT_LE(form->ToolBar1->x() + button->geometry().right(),
                  form->ToolBar1->geometry().right());
        left += 59;
    }
}

TEST_F(MainWindowTest, OperatingNotesShowTheLogFolder) {
    const QStringList expected = {
        QStringLiteral("说明："),
        QStringLiteral("1. 读写卡前,请点击【端口打"),
        QStringLiteral("开】按钮."),
        QStringLiteral("2.按写卡按钮一次，写一张卡，"),
        QStringLiteral("如果不刷卡，系统等待20秒自动"),
        QStringLiteral("复位。"),
        QStringLiteral("3.可以设定连续号功能，自动跳"),
        QStringLiteral("到下一张。"),
        QStringLiteral("4.刷卡出错，号码不变，自动复"),
        QStringLiteral("位写卡"),
        QStringLiteral("5.串口设定可按设定按钮来选择"),
        QStringLiteral("不同的串口，从com1-com8,默认"),
        QStringLiteral("com1."),
        QStringLiteral("6.当大于2000个时，系统自动刷"),
        QStringLiteral("新"),
        QStringLiteral("显示卡号的信息。"),
        QStringLiteral("7.手工保存请按保存按钮。"),
        QStringLiteral("8.文件放在") + shownLogFolder() + QStringLiteral("下，以时间"),
        QStringLiteral("为文件名."),
    };
    // Comparing the whole list also fixes the number of lines and their order. A wrapped line does
    // not split, since toPlainText() gives a newline only where the text has one.
    EXPECT_EQ(form->RichEdit1->toPlainText().split(QLatin1Char('\n')), expected);
    EXPECT_TRUE(form->RichEdit1->isReadOnly());
    EXPECT_EQ(form->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->Label4->text(), QStringLiteral("写入卡号信息:") + shownLogFolder());
}

TEST_F(MainWindowTest, HomeFolderIsShownAsTilde) {
    // No logdir is given, so the window falls back to the home folder. The settings are written
    // before the second window is built, because the fixture's form already shows the temporary
    // folder.
    writeSettings("[Settings]\r\ncomname=COM1\r\n");
    const TForm1 window;
    const QStringList notes = window.RichEdit1->toPlainText().split(QLatin1Char('\n'));
    // Must be an ASSERT: at(17), the eighteenth line, is out of range in a shorter list and would
    // stop the program.
    ASSERT_EQ(notes.size(), 19);
    EXPECT_EQ(notes.at(17), QStringLiteral("8.文件放在主目录下，以时间"));
    EXPECT_EQ(window.Label4->text(), QStringLiteral("写入卡号信息:~/"));
    EXPECT_TRUE(window.Label4->toolTip().isEmpty()) << "nothing is cut";
}

TEST_F(MainWindowTest, LogCaptionShowsACutFolderWholeInItsTooltip) {
    // A long name under the temporary folder, so that the caption cannot fit in the 127 pixels
    // before the save button.
    const QString folder = tempPath(QStringLiteral("saved card logs of the front counter"));
    writeSettings("[Settings]\r\nlogdir=" + folder.toUtf8() + "\r\n");
    const TForm1 window;
    const QLabel* caption = window.Label4;
    EXPECT_LT(caption->geometry().right(), window.SpeedButton1->x());
    // The label keeps its full text and is cut only when painted, so the cut shows as text that
    // needs more width than the label has inside.
    EXPECT_GT(caption->fontMetrics().horizontalAdvance(caption->text()),
              caption->contentsRect().width())
        << "the folder is cut";
    // The tooltip is the folder exactly as it stands in the settings, without the caption's
    // leading words.
    EXPECT_EQ(caption->toolTip(), folder);
}

// The step captions are sized to their text in the window's font, and stay
// clear of the edit below and the box to their right.
TEST_F(MainWindowTest, StepCaptionsAreNotCut) {
    struct Caption {
        const char* label;
        const char* editBelow;
        const char* boxRight;
    };
    const Caption kCaptions[] = {
        {"Label11", "TK2StepEdit", "tk2filename"},
        {"Label12", "TK3StepEdit", "tk3filename"},
        {"Label9", "TK1StepEdit", "tk1filename"},
    };
    for (const Caption& c : kCaptions) {
        SCOPED_TRACE(c.label);
        auto* label = qobject_cast<QLabel*>(find(c.label));
        ASSERT_NE(label, nullptr);
        // The text is measured in the label's own font, so the test follows whatever font the
        // machine supplies instead of a fixed pixel width.
        const QRect text = label->fontMetrics().boundingRect(label->text());
        EXPECT_GE(label->contentsRect().width(), text.width());
        EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height());
        EXPECT_LE(label->geometry().bottom(), find(c.editBelow)->y());
        EXPECT_LT(label->geometry().right(), find(c.boxRight)->x());
    }
}

// The open-file dialog's name completion is a list window of its own. The
// operator types a name, the list offers it, Enter takes it: the list goes
// with the dialog and does not stay over the main window.
TEST_F(MainWindowTest, FileNameCompletionListClosesWithTheDialog) {
    // Two names with the same beginning: "car" matches both, and the "ds1.txt" typed later narrows
    // the choice to the first.
    for (const char* name : {"cards1.txt", "cards2.txt"}) {
        QFile file(tempPath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("NO.0001\r\n");
    }
    // The order matters. Track box, file box and browse button all start disabled, so the port is
    // opened first, then the track is ticked, then its file option.
    openPort();
    setTicked(form->TK2CheckBox, true);
    setTicked(form->tk2filename, true);

    // Searches the top-level windows for a visible one of type Popup, which the completion list
    // is. The cast of nullptr gives both returns the same type, as a lambda without a stated
    // return type needs.
    auto visiblePopup = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowType() == Qt::Popup) return window;
        }
        return static_cast<QWidget*>(nullptr);
    };
    bool listOffered = false;
    enum class Step { Typing, Offered, Done } step = Step::Typing;
    QTimer typist;
    // The click on the browse button does not return while the dialog is open, so the typing is
    // driven by a timer that fires inside the dialog's event loop. Each tick does at most one
    // step.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* dialog = form->tk2openfile;
        // Early ticks can come before the dialog exists or is shown; they do nothing and leave the
        // step as it is.
        if (dialog == nullptr || !dialog->isVisible()) return;
        // This is the object name of the name field in Qt's own file dialog; a native dialog of
        // the platform has no such child.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        switch (step) {
            case Step::Typing:
                name->setFocus();
                QTest::keyClicks(name, tempPath(QStringLiteral("car")));
                step = Step::Offered;
                break;
            case Step::Offered:
                // The list fills once the folder has been read.
                if (QWidget* list = visiblePopup()) {
                    listOffered = true;
                    // Keys go to the list while it shows; it hands them on.
                    QTest::keyClicks(list, QStringLiteral("ds1.txt"));
                    QTest::keyClick(list, Qt::Key_Return);
                    // Done keeps later ticks from typing a second time into a dialog that is
                    // closing.
                    step = Step::Done;
                }
                break;
            case Step::Done:
                break;
        }
    });
    typist.start(5);
    QTimer guard;
    guard.setSingleShot(true);
    // If the list never comes, rejecting the dialog after ten seconds lets the click return, and
    // the test fails on listOffered instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (form->tk2openfile) form->tk2openfile->reject();
    });
    guard.start(10000);
    click(form->tk2Sb);
    typist.stop();

    ASSERT_TRUE(listOffered) << "the completion list never showed";
    EXPECT_EQ(form->tk2disp->text(), tempPath(QStringLiteral("cards1.txt")));
    // Whatever the dialog still had queued has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(visiblePopup(), nullptr);
}

TEST_F(MainWindowTest, StatusBarHasThreePanels) {
    kx518::PanelStatusBar* bar = form->MainStatusBar;
    // Only direct children are counted, so a label nested inside some other part of the bar would
    // not pass for a panel.
    const QList<QLabel*> panels = bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(bar->Panel(0)->width(), 200);
    EXPECT_EQ(bar->Panel(1)->width(), 50);
    EXPECT_GT(bar->Panel(2)->x(), bar->Panel(1)->geometry().right());
    // The last panel takes the rest of the bar, with up to a few pixels of border left over: in a
    // bar 757 wide it must reach at least 753.
    EXPECT_GE(bar->Panel(2)->geometry().right(), bar->width() - 4);
    // alignment() also carries the vertical flags; the mask removes them so that only left or
    // centre is compared.
    EXPECT_EQ(bar->Panel(0)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(bar->Panel(1)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(bar->Panel(2)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_FALSE(bar->isSizeGripEnabled());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bar->PanelText(i).isEmpty()) << i;
}

TEST_F(MainWindowTest, ReadAndWriteAskForThePortWhileItIsClosed) {
    for (QWidget* button :
         {static_cast<QWidget*>(form->BitBtn1), static_cast<QWidget*>(form->BitBtn3)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Emptied before each press, or the text left by Read would let Write pass without showing
        // anything itself.
        form->MainStatusBar->SetPanelText(2, QString());
        click(button);
        EXPECT_EQ(form->MainStatusBar->PanelText(2), QStringLiteral("请先选择端口打开......"));
        EXPECT_TRUE(form->BitBtn1->isEnabled());
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        EXPECT_FALSE(form->ComPort1->IsOpen());
        // A running timer would mean that a wait had begun for a command no device ever got.
        EXPECT_FALSE(form->OpenTimer->isActive());
    }
    // The request for the port stands in the status bar alone; no box has to be clicked away.
    EXPECT_TRUE(boxes->texts().isEmpty());
    EXPECT_TRUE(form->MainStatusBar->PanelText(1).isEmpty());
}

TEST_F(MainWindowTest, StatusPanelOneStaysEmptyThroughOperations) {
    // Polls come, yet the read's wait (twenty of them) outlasts a slow swipe.
    kx518::ProtocolTiming().tick = std::chrono::milliseconds(100);
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    // The swipe must come after the device has taken the read command, or there would be no armed
    // read for the card to answer.
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    // The card data is given in hex: 31 32 33 34 are the characters 1234 that the memo shows next.
    device->control(QStringLiteral("swipe 31323334 -"));
    ASSERT_TRUE(
        waitUntil([&] { return form->Track2Memo->toPlainText() == QStringLiteral("1234"); }));
    click(form->ToolButton3);
    click(form->ToolButton4);
    click(form->ToolButton6);
    EXPECT_TRUE(form->MainStatusBar->PanelText(1).isEmpty());
}

TEST_F(MainWindowTest, ExitWithThePortClosedEndsTheEventLoop) {
    // Queued before the loop starts and delivered by its first round, since runApplicationLoop()
    // does not return until the loop has ended.
    QTimer::singleShot(0, form.get(), [this] { click(form->ToolButton7); });
    EXPECT_EQ(runApplicationLoop(3000), 0);
    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// An armed device left behind would take the next card swiped for an
// operation nobody finishes: leaving resets it first.
TEST_F(MainWindowTest, ExitDuringAWaitResetsTheDeviceAndClosesThePort) {
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    ASSERT_TRUE(form->OpenTimer->isActive());
    // Forgets the read command and what came with it, so the list compared at the end holds just
    // what leaving the program sent.
    device->clearEvents();

    QTimer::singleShot(0, form.get(), [this] { click(form->ToolButton7); });
    EXPECT_EQ(runApplicationLoop(3000), 0);
    EXPECT_FALSE(form->ComPort1->IsOpen());
    // The close is awaited before the commands are read: by then the simulator has seen all that
    // was sent ahead of it, the reset included.
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT closed")));
    // The whole list is compared, so a second reset or a status request on the way out fails as
    // well.
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("reset")});
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST_F(MainWindowTest, CloseBoxClosesThePort) {
    openPort();
    // close() gives true only when the window accepted the closing. Here it is called with the
    // port open and nothing armed, the plain counterpart to leaving during a wait.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->ComPort1->IsOpen());
}

}  // namespace
