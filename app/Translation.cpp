#include "app/Translation.h"

#include <QCoreApplication>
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

}  // namespace

bool InstallLanguage(const QString& language) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language != QLatin1String(kEnglish)) return true;
    auto english = std::make_unique<QTranslator>();
    const QString file = QStringLiteral(":/i18n/kx518_en.qm");
    if (!english->load(file)) {
        Report({QStringLiteral("load"), file, QStringLiteral("not a translation built in")});
        return false;
    }
    QCoreApplication::installTranslator(english.get());
    installed = std::move(english);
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
