// The windows at the screen's scale (QT_SCALE_FACTOR; ctest runs this suite
// at 1, 1.5 and 2): every control's text whole, the pictures drawn at the
// screen's resolution.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app/Translation.h"
#include "app/Unit1.h"
#include "settings/PortSettings.h"
#include "settings/Unit2.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::CutTexts;
using kx518test::WindowFixture;

class WindowScale : public WindowFixture {
  protected:
    // KX_SCREENSHOT_DIR=<folder> keeps what the screen shows, to look at.
    static void keep(QWidget& window, const char* name, double scale) {
        const QString folder = qEnvironmentVariable("KX_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        window.grab().save(
            QStringLiteral("%1/%2@%3.png").arg(folder, QLatin1String(name)).arg(scale));
    }
};

double Scale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
               ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
               : 1.0;
}

TEST_F(WindowScale, NoTextIsCut) {
    const double scale = Scale();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_DOUBLE_EQ(form->devicePixelRatio(), scale);
    keep(*form, "main", scale);
    EXPECT_EQ(CutTexts(*form), QStringList());
    // Pictures drawn for the screen's density, never a small one stretched.
    for (const QLabel* picture : {form->Image1, form->Image2, form->QLM815Image}) {
        SCOPED_TRACE(picture->objectName().toStdString());
        EXPECT_GE(picture->pixmap().devicePixelRatio(), scale);
    }

    TForm2 dialog(kx518::PortSettings{}, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    keep(dialog, "settings", scale);
    EXPECT_EQ(CutTexts(dialog), QStringList());
}

// The English texts fit the same fixed places.
class EnglishWindowScale : public WindowScale {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
        WindowScale::SetUp();
    }
    void TearDown() override {
        WindowScale::TearDown();
        kx518::InstallLanguage(QStringLiteral("zh"));
    }
};

TEST_F(EnglishWindowScale, NoTextIsCut) {
    const double scale = Scale();
    keep(*form, "main-en", scale);
    EXPECT_EQ(CutTexts(*form), QStringList());

    kx518::PortSettings stored;
    stored.language = "en";
    TForm2 dialog(stored, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    keep(dialog, "settings-en", scale);
    EXPECT_EQ(CutTexts(dialog), QStringList());
}

}  // namespace
