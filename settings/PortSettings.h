#pragma once
// The port settings as values: what the settings file says about COM1 to
// COM8 when the dialog opens, and the choice the dialog returns. The window
// reads the one and saves the other here, so the dialog never touches the
// file.

#include <QByteArray>
#include <QMap>
#include <QString>

#include "settings/SettingsFile.h"

namespace kx518 {

// The COM names the dialog offers.
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 8;

struct PortSettings {
    QByteArray comName = "com1";  // Settings/comname as stored
    // The device each COM name opens today: its mapping in Ports, else
    // /dev/ttyS<n-1>.
    QMap<int, QString> devices;
    QByteArray language = kChinese;  // Settings/language as stored
};

// The settings of the file at iniPath; a missing file gives the defaults,
// one that cannot be read gives ok == false and the failure.
SettingRead<PortSettings> ReadPortSettings(const QString& iniPath);

struct PortChoice {
    QByteArray comName;  // "COM3", for Settings/comname
    // The device for Ports/<comName>; empty leaves the mapping as it is.
    QString device;
    // "en" or "zh" for Settings/language, counted from the next start;
    // empty leaves the language as it is.
    QByteArray language = {};

    bool operator==(const PortChoice& other) const {
        return comName == other.comName && device == other.device && language == other.language;
    }
};

// Saves the choice to files.write, creating the user's settings folder when
// the file goes there. The mapping and the language are written before the
// port name: should a later write fail, the file still names a port that
// opens as before.
// Each write is whole and on the disk before it counts; on failure the file
// keeps what it had and the failure says why.
Outcome SavePortChoice(const SettingsFiles& files, const PortChoice& choice);

}  // namespace kx518
