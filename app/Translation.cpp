#include "app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "app/ChooseLanguage.h"
#include "device/Report.h"
#include "settings/SettingsFile.h"

namespace kx518 {

namespace {

std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Qt's own texts (the boxes' buttons, the file dialog) in Chinese, from the
// system's Qt translations.
std::unique_ptr<QTranslator>& QtInstalled() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

void InstallQtChinese() {
    auto chinese = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!chinese->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        // The window still works; only Qt's own words stay in English.
        Report({QStringLiteral("load"), folder + QStringLiteral("/qtbase_zh_CN.qm"),
                QStringLiteral("not found (install qt6-translations-l10n)")});
        return;
    }
    QCoreApplication::installTranslator(chinese.get());
    QtInstalled() = std::move(chinese);
}

}  // namespace

bool InstallLanguage(const QString& language) {
    for (std::unique_ptr<QTranslator>* installed : {&Installed(), &QtInstalled()}) {
        if (!*installed) continue;
        QCoreApplication::removeTranslator(installed->get());
        installed->reset();
    }
    if (language != QLatin1String(kEnglish)) {
        InstallQtChinese();
        return true;
    }
    auto english = std::make_unique<QTranslator>();
    const QString file = QStringLiteral(":/i18n/kx518_en.qm");
    if (!english->load(file)) {
        Report({QStringLiteral("load"), file, QStringLiteral("not a translation built in")});
        return false;
    }
    QCoreApplication::installTranslator(english.get());
    Installed() = std::move(english);
    return true;
}

QString InstallStartLanguage(const QStringList& arguments) {
    // A file that cannot be read says so when the port opens; the language
    // then falls back to the default.
    const SettingRead<QByteArray> stored = ReadLanguage(SettingsFilePath());
    const QString language =
        ChooseLanguage(arguments, stored.ok ? QString::fromLatin1(stored.value) : QString());
    InstallLanguage(language);
    return language;
}

}  // namespace kx518
