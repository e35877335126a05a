#include "settings/PortSettings.h"

#include "device/PortOpening.h"

namespace kx518 {

SettingRead<PortSettings> ReadPortSettings(const QString& iniPath) {
    SettingRead<PortSettings> read;
    const SettingRead<QByteArray> comName = ReadComName(iniPath);
    if (!comName.ok) {
        read.error = comName.error;
        return read;
    }
    read.value.comName = comName.value;
    const SettingRead<QByteArray> language = ReadLanguage(iniPath);
    if (!language.ok) {
        read.error = language.error;
        return read;
    }
    read.value.language = language.value;
    for (int com = kFirstComNumber; com <= kLastComNumber; ++com) {
        const SettingRead<QString> device = DevicePathForPort(iniPath, com);
        if (!device.ok) {
            read.error = device.error;
            return read;
        }
        read.value.devices.insert(com, device.value);
    }
    read.ok = true;
    return read;
}

bool SavePortChoice(const SettingsFiles& files, const PortChoice& choice, QString* error) {
    if (!CreateUserSettingsFolder(files.write, error)) return false;
    if (!choice.device.isEmpty()) {
        const std::optional<int> com = PortNumberFromComName(choice.comName);
        if (!WritePortDevice(files, com.value_or(0), choice.device, error)) return false;
    }
    if (!choice.language.isEmpty() && !WriteLanguage(files, choice.language, error)) return false;
    return WriteComName(files, choice.comName, error);
}

}  // namespace kx518
