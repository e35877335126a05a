// The interface's language: chosen from --lang and the settings file,
// chosen in the port settings dialog and kept in the file, and the window in
// English: no text left in Chinese, none cut, while the card log and what
// goes on the card stay as they are in Chinese.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>

#include "app/ChooseLanguage.h"
#include "app/Translation.h"
#include "app/Unit1.h"
#include "settings/PortSettings.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "settings/widgets/ErrorBox.h"
#include "support/Done.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::CutTexts;
using kx518test::WindowFixture;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- Which language a run speaks ---

TEST(ChooseLanguage, CommandLineOverFileOverDefault) {
    struct Case {
        QStringList arguments;  // after the program's name
        const char* fromSettings;
        const char* chosen;
    };
    const Case cases[] = {
        {{}, "", "zh"},
        {{}, "en", "en"},
        {{}, "zh", "zh"},
        {{}, " EN ", "en"},                                   // as a hand-edited file may hold it
        {{}, "fr", "zh"},                                     // unknown: the default
        {{"--lang", "en"}, "", "en"},                         //
        {{"--lang", "zh"}, "en", "zh"},                       // the run's choice over the file's
        {{"--lang=en"}, "zh", "en"},                          //
        {{"--lang", "EN"}, "zh", "en"},                       //
        {{"--lang", "de"}, "en", "en"},                       // unknown value: as if not given
        {{"--lang"}, "en", "en"},                             // no value
        {{"--lang", "zh", "--lang", "en"}, "", "en"},         // the last one counts
        {{"--settings", "x.ini", "--lang", "en"}, "", "en"},  // beside other options
        {{"--language", "en"}, "", "zh"},                     // not the option
    };
    for (const Case& c : cases) {
        const QStringList arguments = QStringList{QStringLiteral("Project1")} + c.arguments;
        EXPECT_EQ(kx518::ChooseLanguage(arguments, QString::fromLatin1(c.fromSettings)),
                  QLatin1String(c.chosen))
            << arguments.join(QLatin1Char(' ')).toStdString() << " / " << c.fromSettings;
    }
}

// --- The language kept in the settings file ---

class LanguageSetting : public ::testing::Test {
  protected:
    QString iniPath() const { return dir.filePath(QStringLiteral("DuvivOzu.ini")); }
    void write(const QByteArray& content) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QTemporaryDir dir;
};

TEST_F(LanguageSetting, SavedAndReadBackKeepingTheRestOfTheFile) {
    const QByteArray original = "; counter 3\r\n[Settings]\r\ncomname=COM2\r\nlogdir=/srv/logs\r\n";
    write(original);
    EXPECT_EQ(kx518::ReadPortSettings(iniPath()).value.language, QByteArray("zh"));

    const kx518::SettingsFiles files{iniPath(), iniPath()};
    ASSERT_TRUE(Done(kx518::SavePortChoice(files, {"COM2", QString(), "en"})));
    const kx518::SettingRead<kx518::PortSettings> read = kx518::ReadPortSettings(iniPath());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.language, QByteArray("en"));
    EXPECT_EQ(read.value.comName, QByteArray("COM2"));
    EXPECT_EQ(ReadAll(iniPath()), original + "language=en\r\n");

    // Back to Chinese: the one value changes in place.
    ASSERT_TRUE(Done(kx518::SavePortChoice(files, {"COM2", QString(), "zh"})));
    EXPECT_EQ(ReadAll(iniPath()), original + "language=zh\r\n");
    // A choice that leaves the language writes none.
    ASSERT_TRUE(Done(kx518::SavePortChoice(files, {"COM3", QString()})));
    EXPECT_EQ(kx518::ReadLanguage(iniPath()).value, QByteArray("zh"));
    EXPECT_TRUE(ReadAll(iniPath()).contains("comname=COM3\r\n"));
}

TEST_F(LanguageSetting, MissingFileOrKeyIsChineseAnUnreadableFileIsAnError) {
    EXPECT_EQ(kx518::ReadLanguage(iniPath()).value, QByteArray("zh"));
    write("[Settings]\r\ncomname=COM1\r\n");
    EXPECT_EQ(kx518::ReadLanguage(iniPath()).value, QByteArray("zh"));
    write("[settings]\r\nLANGUAGE=en\r\n");  // names are case-insensitive
    EXPECT_EQ(kx518::ReadLanguage(iniPath()).value, QByteArray("en"));
    ASSERT_TRUE(QFile::remove(iniPath()));
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    const kx518::SettingRead<QByteArray> read = kx518::ReadLanguage(iniPath());
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.failure.Line(),
              "cannot read " + iniPath() + ": " + QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_FALSE(kx518::ReadPortSettings(iniPath()).ok);
}

// The dialog shows the stored language and returns a change only.
TEST(LanguageChoice, DialogReturnsTheLanguageOnlyWhenChanged) {
    struct Case {
        const char* stored;
        const char* shown;
        int pick;  // -1: left as shown
        const char* returned;
    };
    const Case cases[] = {
        {"zh", "中文", -1, ""},     {"zh", "中文", 1, "en"},   {"en", "English", -1, ""},
        {"en", "English", 0, "zh"}, {"EN", "English", -1, ""},  // as a hand-edited file holds it
        {"xx", "中文", -1, ""},  // unknown: shown as the default, not rewritten
        {"xx", "中文", 1, "en"},
    };
    for (const Case& c : cases) {
        kx518::PortSettings stored;
        stored.language = c.stored;
        TForm2 dialog(stored);
        EXPECT_EQ(dialog.LanguageBox->currentText(), QString::fromUtf8(c.shown)) << c.stored;
        if (c.pick >= 0) dialog.LanguageBox->setCurrentIndex(c.pick);
        EXPECT_EQ(dialog.Choice().language, QByteArray(c.returned)) << c.stored << " " << c.pick;
    }
}

// --- What the operator reads, in either language ---

// A character of the Chinese script or its punctuation and full-width forms.
bool IsChinese(QChar ch) {
    const ushort u = ch.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// The card log's entries keep their Chinese prefix in every language, as
// the saved logs do.
const QRegularExpression kLogPrefix(QStringLiteral("磁道[12]卡号:"));

// Every text a widget shows.
QStringList ShownTexts(const QWidget& widget) {
    QStringList texts{widget.toolTip()};
    if (widget.isWindow()) texts << widget.windowTitle();
    if (auto* label = qobject_cast<const QLabel*>(&widget)) texts << label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) texts << button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(&widget)) texts << group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(&widget))
        texts << edit->text() << edit->placeholderText();
    if (auto* combo = qobject_cast<const QComboBox*>(&widget)) texts << combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(&widget)) texts << memo->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(&widget)) texts << rich->toPlainText();
    if (auto* box = qobject_cast<const QMessageBox*>(&widget)) texts << box->text();
    if (auto* tree = qobject_cast<const QTreeWidget*>(&widget)) {
        for (int column = 0; column < tree->columnCount(); ++column) {
            texts << tree->headerItem()->text(column);
            for (int row = 0; row < tree->topLevelItemCount(); ++row)
                texts << tree->topLevelItem(row)->text(column);
        }
    }
    return texts;
}

// "name: text" for every visible text of top and its children still in
// Chinese, the log's prefixes aside.
QStringList ChineseTexts(const QWidget& top) {
    QList<const QWidget*> widgets{&top};
    for (const QWidget* child : top.findChildren<QWidget*>()) widgets << child;
    QStringList found;
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        for (QString text : ShownTexts(*widget)) {
            text.remove(kLogPrefix);
            // The language note says it in both languages in either window,
            // for an operator who cannot read the one chosen.
            if (widget->objectName() == QLatin1String("LanguageNote"))
                text.remove(QStringLiteral("下次启动时生效"));
            if (std::any_of(text.cbegin(), text.cend(), IsChinese))
                found << widget->objectName() + QStringLiteral(": ") + text;
        }
    }
    return found;
}

// Every text a window shows, visible or not, for comparing two windows.
QStringList AllTexts(const QWidget& top) {
    QStringList texts = ShownTexts(top);
    for (const QWidget* child : top.findChildren<QWidget*>())
        texts << child->objectName() + QLatin1Char('=') + ShownTexts(*child).join(QLatin1Char('|'));
    return texts;
}

// The window on the simulated device, in English.
class EnglishWindow : public WindowFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
        WindowFixture::SetUp();
        // Every box the window opens is read while it is open.
        boxes->setWhileOpen([this](QMessageBox* box) {
            boxTitles << box->windowTitle();
            chineseInBoxes << ChineseTexts(*box);
        });
    }
    void TearDown() override {
        WindowFixture::TearDown();
        kx518::InstallLanguage(QStringLiteral("zh"));
    }

    QStringList boxTitles;
    QStringList chineseInBoxes;
};

TEST_F(EnglishWindow, ShowsNoChineseAndNoCutText) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Card Reader/Writer"));
    EXPECT_EQ(form->ToolButton5->text(), QStringLiteral("Open port"));
    EXPECT_EQ(ChineseTexts(*form), QStringList());
    EXPECT_EQ(CutTexts(*form), QStringList());
    EXPECT_TRUE(form->RichEdit1->toPlainText().startsWith(QStringLiteral("Notes:")));

    kx518::PortSettings stored;
    stored.language = "en";
    TForm2 dialog(stored, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(ChineseTexts(dialog), QStringList());
    EXPECT_EQ(CutTexts(dialog), QStringList());
    // The mapping line for a COM name without a device, and the list's
    // word for no device at all.
    dialog.cmb1->setCurrentText(QStringLiteral("COM8"));
    EXPECT_EQ(ChineseTexts(dialog), QStringList());
}

TEST_F(EnglishWindow, BoxesAndHintsOfARunAreEnglish) {
    // A press before the port is open, an open that fails, the error box.
    click(form->BitBtn3);
    EXPECT_EQ(form->MainStatusBar->PanelText(2), QStringLiteral("Please open the port first"));
    EXPECT_EQ(ChineseTexts(*form), QStringList());
    writeSettings("[Settings]\r\ncomname=COM1\r\n[Ports]\r\nCOM1=" +
                  tempPath(QStringLiteral("gone")).toUtf8() + "\r\n");
    click(form->ToolButton5);
    EXPECT_FALSE(form->MainStatusBar->PanelText(2).isEmpty());
    EXPECT_EQ(ChineseTexts(*form), QStringList());
    kx518::ShowErrorBox(QStringLiteral("Disk full"));
    ASSERT_EQ(boxes->texts().size(), 2) << boxes->texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes->texts().at(0), QStringLiteral("The serial port is missing or in use."));
    EXPECT_EQ(boxTitles, QStringList(2, QStringLiteral("Card Reader/Writer")));

    // A refusal and a run's hints.
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + dir.path().toUtf8() +
                  "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn3);
    ASSERT_TRUE(boxes->waitForBoxes(3));
    EXPECT_EQ(boxes->texts().at(2), QStringLiteral("Please enter the data to write"));
    setTicked(form->TK2AutoIncCheckBox, true);
    EXPECT_EQ(ChineseTexts(*form), QStringList());
    EXPECT_EQ(chineseInBoxes, QStringList());
}

// English is only what the operator reads: the card gets the typed data,
// and the log shows and saves each card with its Chinese prefix in code
// page 936, as in Chinese.
TEST_F(EnglishWindow, CardLogAndSavedLogStayChinese) {
    openPort();
    setTicked(form->TK2CheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("%ENGLISH?"));
    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 1));
    ASSERT_TRUE(waitUntil([&] { return !form->Memo1->toPlainText().isEmpty(); }));
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("磁道1卡号:%ENGLISH?"));
    EXPECT_EQ(form->st1->text(), QStringLiteral("Card written, write the next one"));
    EXPECT_TRUE(device->events(QStringLiteral("WROTE"))
                    .constFirst()
                    .contains(QString::fromLatin1(QByteArray("%ENGLISH?").toHex().toUpper())))
        << device->events(QStringLiteral("WROTE")).join(QLatin1Char('|')).toStdString();

    click(form->SpeedButton1);
    const QStringList saved =
        QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    ASSERT_EQ(saved.size(), 1);
    // 磁道1卡号: in code page 936.
    EXPECT_EQ(ReadAll(dir.filePath(saved.constFirst())),
              QByteArray::fromHex("B4C5B5C031BFA8BAC53A") + "%ENGLISH?\r\n");
}

// Chinese is the language the texts are written in: after English was
// installed and taken back, a window reads exactly as one never translated.
TEST(ChineseTexts, ChineseInstallsNoTranslation) {
    QTemporaryDir dir;
    kx518::OverrideSettingsFilePathForTesting(dir.filePath(QStringLiteral("DuvivOzu.ini")));
    const auto texts = [] {
        TForm1 form;
        TForm2 dialog(kx518::PortSettings{}, &form);
        return AllTexts(form) + AllTexts(dialog);
    };
    const QStringList untranslated = texts();
    ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
    const QStringList english = texts();
    ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("zh")));
    EXPECT_EQ(texts(), untranslated);
    EXPECT_NE(english, untranslated);
    EXPECT_EQ(QCoreApplication::translate("TForm1", "端口打开"), QStringLiteral("端口打开"));
    EXPECT_EQ(kx518::WindowCaption(), QStringLiteral("读写卡程序"));
    kx518::OverrideSettingsFilePathForTesting(QString());
}

}  // namespace
