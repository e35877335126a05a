#pragma once
// The port settings dialog: picks COM1 to COM8 for the next open of the port.
// Beside the list it shows the serial devices present, so that the chosen
// COM name can be mapped to one (a USB serial adapter) without editing the
// file. It lives for one opening, starts from the settings it is given and
// returns the operator's choice (Choice()); it reads and writes no file.

#include <QDialog>
#include <functional>

#include "settings/PortSettings.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    // Saves a choice; false when it could not, having told the operator why.
    using SaveHandler = std::function<bool(const kx518::PortChoice& choice)>;

    explicit TForm2(const kx518::PortSettings& stored, QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* cmb1;
    QPushButton* SpeedButton2;  // 保存
    QPushButton* SpeedButton1;  // 关闭

    // The interface's language from the next start: 中文 or English, each
    // named in its own language.
    QLabel* LanguageLabel;
    QComboBox* LanguageBox;
    QLabel* LanguageNote;  // says when a change counts

    // The devices present: path (with its stable name), description, maker,
    // serial number.
    QLabel* DeviceLabel;
    QTreeWidget* DeviceList;
    QPushButton* RefreshButton;  // 刷新
    QLabel* MappingLabel;        // what the chosen COM name opens

    // What "保存" stands for now: the chosen COM name, the device to map it
    // to when that changes the mapping, and the language when it changes.
    kx518::PortChoice Choice() const;
    // Called by "保存" before the dialog closes; while it fails, the dialog
    // stays open for another try or "关闭". Without one, "保存" only closes
    // the dialog as accepted.
    void SetSaveHandler(SaveHandler save) { m_save = std::move(save); }

    void FormCreate();
    void SpeedButton2Click();
    void SpeedButton1Click();
    // Lists the devices present again, as after plugging an adapter in.
    void RefreshDevices();

  private:
    void BuildDeviceList();
    void BuildLanguageChoice();
    int ChosenComNumber() const;
    // The device the chosen COM name opens today.
    QString MappedDevice() const;
    // The path a mapping to the device picked in the list would hold; empty
    // when none is picked.
    QString PickedDevice() const;
    // The picked device when saving it changes the chosen COM name's mapping.
    QString PendingDevice() const;
    void SelectMappedDevice();
    // Selects the row of that device, or none when it is not listed.
    void SelectDevice(const QString& path);
    void DeviceSelectionChanged();
    void ShowMapping();

    kx518::PortSettings m_stored;
    SaveHandler m_save;
    // Whether the row picked was clicked by the operator rather than
    // selected for the stored mapping.
    bool m_pickedByOperator = false;
    bool m_selecting = false;
    QByteArray m_shownLanguage;  // the language the dialog opened with
};
