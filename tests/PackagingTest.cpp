// The files the Debian package installs besides the program: the desktop
// entry, the AppStream metadata and the icons, as the desktop and the
// software centres read them; the manual page, the copyright file and the
// changelog, as Debian wants them (lintian itself runs on the built package
// in scripts/package-check.sh).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <algorithm>

#include "app/CommandLine.h"

namespace {

const QString kPackaging = QStringLiteral(KX_PACKAGING_DIR);
const QString kAppId = QStringLiteral(KX_APP_ID);
const QString kCommand = QStringLiteral(KX_COMMAND);
const QString kVersion = QStringLiteral(KX_VERSION);

QString DesktopEntryPath() {
    return kPackaging + QLatin1Char('/') + kAppId + QStringLiteral(".desktop");
}
QString MetainfoPath() {
    return kPackaging + QLatin1Char('/') + kAppId + QStringLiteral(".metainfo.xml");
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> DesktopEntry() {
    QMap<QString, QString> keys;
    QFile file(DesktopEntryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inEntry && equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// The manual page as it reads: roff's escaped minus as a plain one.
QString ManualPage() {
    return ReadText(QStringLiteral(KX_MANUAL_PAGE)).replace(QStringLiteral("\\-"), "-");
}

// Runs a validator; gives its exit code and output, or skips when the
// validator is not installed (scripts/setup.sh installs both).
struct ValidatorRun {
    int exitCode = -1;
    QString output;
};
ValidatorRun Validate(const QString& program, const QStringList& arguments) {
    ValidatorRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

TEST(Packaging, DesktopEntryStartsTheCommandAsAUtility) {
    const QMap<QString, QString> entry = DesktopEntry();
    ASSERT_FALSE(entry.isEmpty()) << DesktopEntryPath().toStdString();
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Name"), QStringLiteral("读写卡程序"));
    EXPECT_TRUE(entry.value("Categories").split(';').contains("Utility"));
    EXPECT_EQ(entry.value("Exec"), kCommand);
    EXPECT_EQ(entry.value("Icon"), kAppId);
    EXPECT_EQ(entry.value("Terminal"), "false");
    // The desktop ties the program's windows to the entry: by the window
    // class on X11 (the application's name), by the desktop file name on
    // Wayland.
    EXPECT_EQ(entry.value("StartupWMClass"), QCoreApplication::applicationName());
    EXPECT_EQ(QGuiApplication::desktopFileName(), kAppId);
}

TEST(Packaging, DesktopEntryPassesDesktopFileValidate) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    const ValidatorRun run = Validate(validator, {DesktopEntryPath()});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().isEmpty()) << run.output.toStdString();
}

TEST(Packaging, MetainfoPassesAppstreamValidation) {
    const QString validator = QStandardPaths::findExecutable("appstreamcli");
    if (validator.isEmpty()) GTEST_SKIP() << "appstreamcli is not installed";
    // Strict: warnings and notes fail too, only pedantic hints pass.
    const ValidatorRun run =
        Validate(validator, {"validate", "--no-net", "--strict", MetainfoPath()});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

TEST(Packaging, MetainfoNamesTheEntryAndTheCommand) {
    QFile file(MetainfoPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // The leaf elements, by name with their type or language.
    QMap<QString, QString> seen;
    const QStringList wanted = {"id", "launchable:desktop-id", "binary", "name@zh_CN"};
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        QString key = xml.name().toString();
        const QStringView type = xml.attributes().value("type");
        const QStringView language = xml.attributes().value("xml:lang");
        if (!type.isEmpty()) key += QLatin1Char(':') + type.toString();
        if (!language.isEmpty()) key += QLatin1Char('@') + language.toString();
        if (wanted.contains(key)) seen.insert(key, xml.readElementText().trimmed());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(seen.value("id"), kAppId);
    EXPECT_EQ(seen.value("launchable:desktop-id"), kAppId + ".desktop");
    EXPECT_EQ(seen.value("binary"), kCommand);
    EXPECT_EQ(seen.value("name@zh_CN"), QStringLiteral("读写卡程序"));
}

// Every size the hicolor theme is asked for, square, with a transparent
// background, under the name the desktop entry gives.
TEST(Packaging, IconsComeInTheThemeSizes) {
    const QDir theme(kPackaging + QStringLiteral("/icons/hicolor"));
    const QStringList sizes = {"16x16", "22x22", "24x24",   "32x32",
                               "48x48", "64x64", "128x128", "256x256"};
    QStringList present = theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(present.begin(), present.end());
    QStringList expected = sizes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);
    for (const QString& size : sizes) {
        SCOPED_TRACE(size.toStdString());
        const QImage icon(theme.filePath(size + "/apps/" + kAppId + ".png"));
        ASSERT_FALSE(icon.isNull());
        const int side = size.section('x', 0, 0).toInt();
        EXPECT_EQ(icon.size(), QSize(side, side));
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_LT(qAlpha(icon.pixel(0, 0)), 64) << "the rounded badge leaves the corner clear";
        EXPECT_EQ(qAlpha(icon.pixel(side / 2, side / 2)), 255);
    }
}

TEST(Packaging, ManualPageNamesEveryOptionTheHelpLists) {
    const QString page = ManualPage();
    ASSERT_FALSE(page.isEmpty()) << KX_MANUAL_PAGE;
    const QString help = kx518::ParseCommandLine({kCommand}).helpText;
    QStringList options;
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    for (auto match = option.globalMatch(help); match.hasNext();)
        options << match.next().captured();
    options.removeDuplicates();
    // -h, --help, -v, --version, --settings, --show-settings, and the Qt
    // options the description names.
    EXPECT_GE(options.size(), 6) << help.toStdString();
    for (const QString& name : options) {
        EXPECT_TRUE(page.contains(name)) << name.toStdString() << " is not in the manual page";
    }
    // What a user looks up there: the files and the serial port group.
    for (const char* text :
         {".SH FILES", "DuvivOzu.ini", "kx518-card-utility/DuvivOzu.ini", "kx518-cards.journal",
          ".local/state/kx518-card-utility", "logdir", "dialout", ".SH EXIT STATUS"}) {
        EXPECT_TRUE(page.contains(QLatin1String(text))) << text;
    }
}

TEST(Packaging, ManualPagePassesManWarnings) {
    const QString man = QStandardPaths::findExecutable("man");
    if (man.isEmpty()) GTEST_SKIP() << "man is not installed";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "80");
    process.setProcessEnvironment(environment);
    process.start(man, {"--warnings", "-E", "UTF-8", "-l", QStringLiteral(KX_MANUAL_PAGE)});
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), QString());
}

// One version: the project's, which --version prints and the package
// carries, is also the newest in the changelog, the metadata and the manual
// page.
TEST(Packaging, OneVersionEverywhere) {
    EXPECT_EQ(kx518::VersionText(), kCommand + QLatin1Char(' ') + kVersion);
    const QString changelog = ReadText(kPackaging + QStringLiteral("/changelog"));
    EXPECT_TRUE(changelog.startsWith(kCommand + QStringLiteral(" (") + kVersion + ") "))
        << changelog.section('\n', 0, 0).toStdString();

    QFile metainfo(MetainfoPath());
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    QString newestRelease;
    while (!xml.atEnd() && newestRelease.isEmpty()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"release") {
            newestRelease = xml.attributes().value("version").toString();
        }
    }
    EXPECT_EQ(newestRelease, kVersion);
    EXPECT_TRUE(ManualPage().section('\n', 0, 0).contains(kCommand + QLatin1Char(' ') + kVersion));
}

// The copyright file holds the licence of LICENSE word for word, in Debian's
// machine-readable format, and the metadata names the same licence.
TEST(Packaging, CopyrightFileCarriesTheLicence) {
    const QString license = ReadText(QStringLiteral(KX_LICENSE_FILE));
    const QString copyright = ReadText(kPackaging + QStringLiteral("/copyright"));
    ASSERT_TRUE(license.startsWith(QStringLiteral("MIT License\n")));
    EXPECT_TRUE(copyright.startsWith(QStringLiteral(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));

    const QString holder = QStringLiteral("2026 The KX-518 card utility authors");
    EXPECT_TRUE(license.contains(QStringLiteral("\nCopyright (c) ") + holder + '\n'));
    EXPECT_TRUE(copyright.contains(QStringLiteral("\nCopyright: ") + holder + '\n'));
    EXPECT_TRUE(copyright.contains(QStringLiteral("\nFiles: *\n")));

    // The stand-alone licence paragraph: each line indented, " ." for a
    // blank one.
    const QString header = QStringLiteral("\n\nLicense: Expat\n");
    const qsizetype start = copyright.indexOf(header);
    ASSERT_GE(start, 0);
    QStringList text;
    for (const QString& line : copyright.mid(start + header.size()).split('\n')) {
        if (!line.startsWith(' ')) break;
        text << (line == QLatin1String(" .") ? QString() : line.mid(1));
    }
    const QString permission = QStringLiteral("Permission is hereby granted");
    EXPECT_EQ(text.join('\n') + '\n', license.mid(license.indexOf(permission)));

    QFile metainfo(MetainfoPath());
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    QString projectLicense;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"project_license") {
            projectLicense = xml.readElementText();
        }
    }
    EXPECT_EQ(projectLicense, "MIT");
}

}  // namespace
