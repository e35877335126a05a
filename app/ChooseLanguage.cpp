#include "app/ChooseLanguage.h"

namespace kx518 {

QString ChooseLanguage(const QStringList& arguments, const QString& fromSettings) {
    const QString option = QStringLiteral("--lang");
    QString given;
    // The first entry is the program; the last --lang given wins, as with
    // other options.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == option && i + 1 < arguments.size()) {
            given = arguments.at(++i);
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            given = argument.mid(option.size() + 1);
        }
    }
    if (const QString code = KnownLanguage(given); !code.isEmpty()) return code;
    if (const QString code = KnownLanguage(fromSettings); !code.isEmpty()) return code;
    return QLatin1String(kChinese);
}

}  // namespace kx518
