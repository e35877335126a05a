/*
 * Gathers the port settings into one value and saves a choice back through the settings file
 * functions, stopping at the first failure in either direction.
 */
#include "settings/PortSettings.h"

#include "device/PortOpening.h"

namespace kx518 {

SettingRead<PortSettings> ReadPortSettings(const QString& iniPath) {
    SettingRead<PortSettings> read;
    const SettingRead<QByteArray> comName = ReadComName(iniPath);
    if (!comName.ok) {
        read.failure = comName.failure;
        return read;
    }
    read.value.comName = comName.value;
    const SettingRead<QByteArray> language = ReadLanguage(iniPath);
    if (!language.ok) {
        read.failure = language.failure;
        return read;
    }
    read.value.language = language.value;
    // A missing mapping is no failure: COM3 without one comes back as /dev/ttyS2.
    for (int com = kFirstComNumber; com <= kLastComNumber; ++com) {
        const SettingRead<QString> device = DevicePathForPort(iniPath, com);
        if (!device.ok) {
            read.failure = device.failure;
            return read;
        }
        read.value.devices.insert(com, device.value);
    }
    // Set only once every read has succeeded; after a failure the result may be partly filled, so
    // check ok first.
    read.ok = true;
    return read;
}

Outcome SavePortChoice(const SettingsFiles& files, const PortChoice& choice) {
    if (Outcome created = CreateUserSettingsFolder(files.write); !created.ok()) return created;
    if (!choice.device.isEmpty()) {
        const std::optional<int> com = PortNumberFromComName(choice.comName);
        // A name without a port number becomes 0, which WritePortDevice refuses, so the port name
        // is not saved either.
        Outcome mapped = WritePortDevice(files, com.value_or(0), choice.device);
        if (!mapped.ok()) return mapped;
    }
    if (!choice.language.isEmpty()) {
        // Each write replaces the file on its own: a failure here leaves the new mapping saved.
        if (Outcome written = WriteLanguage(files, choice.language); !written.ok()) return written;
    }
    return WriteComName(files, choice.comName);
}

}  // namespace kx518
