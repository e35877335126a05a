// The files the Debian package installs besides the program: the desktop
// entry, the AppStream metadata and the icons, as the desktop and the
// software centres read them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

const QString kPackaging = QStringLiteral(KX_PACKAGING_DIR);
const QString kAppId = QStringLiteral(KX_APP_ID);
const QString kCommand = QStringLiteral(KX_COMMAND);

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

}  // namespace
