#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "app/CardLedgerPath.h"
#include "device/PortOpening.h"
#include "settings/SettingsFile.h"

// Set by the build for this file only: the installed command's name and the
// project's version.
#ifndef KX_COMMAND
#define KX_COMMAND "kx518-card-utility"
#endif
#ifndef KX_VERSION
#define KX_VERSION "0"
#endif

namespace kx518 {

namespace {

// Qt's own options, which QApplication takes out of argv when it starts;
// those in the first list take the next argument (or "=value") with them.
const QStringList kQtOptionsWithValue = {"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qwindowgeometry",
                                         "geometry",
                                         "qwindowicon",
                                         "icon",
                                         "qwindowtitle",
                                         "title",
                                         "session",
                                         "display",
                                         "name",
                                         "style",
                                         "stylesheet",
                                         "qmljsdebugger"};
const QStringList kQtFlags = {"reverse", "widgetcount", "nograb", "dograb"};

// The arguments without Qt's own options, which work with either dash.
QStringList WithoutQtOptions(const QStringList& arguments) {
    // For example, {"prog", "-style", "fusion", "--lang=en"} comes out as {"prog", "--lang=en"}.
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The program's name stays whatever it starts with, because the parser skips the first
        // entry of the list it is given.
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) {
            kept << argument;
            continue;
        }
        // "-style=fusion" and "--style=fusion" both come down to the name "style", with hasValue
        // set.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool hasValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        if (kQtFlags.contains(name)) continue;
        if (kQtOptionsWithValue.contains(name)) {
            // With "=value" the value sits in this same argument, and skipping one more would lose
            // an unrelated option. When the option comes last, i just runs past the end and the
            // loop stops.
            if (!hasValue) ++i;  // its value
            continue;
        }
        kept << argument;
    }
    return kept;
}

QString ProgramName() {
    return QStringLiteral(KX_COMMAND);
}

void Print(FILE* stream, const QString& text) {
    // The length written is that of the encoded bytes: one QChar can take several of them, so
    // text.size() would cut the output short.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    // Every option is declared here and read into CommandLine below; the
    // help text lists them in this order.
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the program's version and exit.");
    const QCommandLineOption settings(
        "settings",
        "Read and save the settings in FILE instead of DuvivOzu.ini beside the program or in "
        "the user's configuration folder. The card ledger is kept beside FILE when its "
        "folder is writable.",
        "FILE");
    const QCommandLineOption language(
        "lang",
        "Speak LANG in the window for this run: zh (Chinese, the default) or en (English). "
        "Overrides the language chosen in the port settings.",
        "LANG");
    const QCommandLineOption showSettings(
        "show-settings",
        "Print the settings file, the port and its device, the log folder and the card "
        "ledger this start would use, and exit.");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads and writes magnetic-stripe cards with a KX-518 serial card reader/writer.\n"
        "Qt's own options (-platform, -style, ...) are accepted too.");
    parser.addOptions({help, version, settings, language, showSettings});

    CommandLine line;
    line.helpText = parser.helpText();
    if (!parser.parse(WithoutQtOptions(arguments))) {
        line.error = parser.errorText();
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.error = QStringLiteral("Unexpected argument '%1'.")
                         .arg(parser.positionalArguments().constFirst());
        return line;
    }
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.showSettings = parser.isSet(showSettings);
    if (parser.isSet(language)) {
        if (KnownLanguage(parser.value(language)).isEmpty()) {
            line.error = QStringLiteral("Unknown language '%1' for --lang: use zh or en.")
                             .arg(parser.value(language));
            return line;
        }
    }
    if (parser.isSet(settings)) {
        const QString file = parser.value(settings);
        if (file.isEmpty()) {
            line.error = QStringLiteral("The settings file named by --settings is empty.");
            return line;
        }
        // The command line reaches the program as UTF-8, with U+FFFD for
        // bytes that are not (a folder named in code page 936): that path
        // names another file, whose absence would mean the defaults and a
        // port the setup never named. Refused, since the file cannot be named.
        if (file.contains(QChar::ReplacementCharacter)) {
            line.error = QStringLiteral(
                             "The settings file named by --settings is not valid UTF-8 (%1); "
                             "give a path in UTF-8.")
                             .arg(file);
            return line;
        }
        line.settingsFile = QFileInfo(file).absoluteFilePath();
    }
    return line;
}

QString VersionText() {
    return ProgramName() + QLatin1Char(' ') + QStringLiteral(KX_VERSION);
}

QString SettingsReport(bool* ok) {
    *ok = true;
    const SettingsFiles files = CurrentSettingsFiles();
    QString report = QStringLiteral("settings file: %1\n").arg(files.read);
    if (files.write != files.read) {
        report += QStringLiteral("settings saved to: %1\n").arg(files.write);
    }
    const SettingRead<QByteArray> comName = ReadComName(files.read);
    if (!comName.ok) {
        *ok = false;
        report += comName.failure.Line() + QLatin1Char('\n');
        // The program runs all the same; its ledger is kept elsewhere.
        report += QStringLiteral("card ledger: %1\n").arg(CardLedgerPath(files.read));
        return report;
    }
    const std::optional<int> port = PortNumberFromComName(comName.value);
    if (!port) {
        report += QStringLiteral("port: %1 (names no port)\n").arg(ComNameText(comName.value));
    } else {
        const SettingRead<QString> device = DevicePathForPort(files.read, *port);
        report += QStringLiteral("port: COM%1 %2\n").arg(*port).arg(device.value);
    }
    const SettingRead<QString> logFolder = LogFolder(files.read);
    report += QStringLiteral("log folder: %1\n").arg(logFolder.value);
    report += QStringLiteral("card ledger: %1\n").arg(CardLedgerPath(files.read));
    return report;
}

std::optional<int> RunCommandLine(const QStringList& arguments, FILE* out, FILE* err) {
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        // Both values go in with one arg() call, so a "%1" the user typed, repeated in the error
        // text, is not taken for a placeholder.
        Print(err, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                       .arg(ProgramName(), line.error));
        return kUsageExitCode;
    }
    if (line.help) {
        Print(out, line.helpText);
        return 0;
    }
    if (line.version) {
        Print(out, VersionText() + QLatin1Char('\n'));
        return 0;
    }
    // Must come before the report and before the window starts, since both look the settings file
    // up.
    if (!line.settingsFile.isEmpty()) UseSettingsFile(line.settingsFile);
    if (line.showSettings) {
        bool ok = false;
        Print(out, SettingsReport(&ok));
        // The report goes to out either way; 1 marks an unreadable settings file, apart from the 2
        // for wrong arguments.
        return ok ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace kx518
