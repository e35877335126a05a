#pragma once
// The port settings dialog: picks COM1 to COM8 and stores the choice in the
// settings file for the next open of the port. Beside the list it shows the
// serial devices present, so that the chosen COM name can be mapped to one
// (a USB serial adapter) without editing the file. It lives for one opening.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* cmb1;
    QPushButton* SpeedButton2;  // 保存
    QPushButton* SpeedButton1;  // 关闭

    // The devices present: path, description, maker, serial number.
    QLabel* DeviceLabel;
    QTreeWidget* DeviceList;
    QPushButton* RefreshButton;  // 刷新
    QLabel* MappingLabel;        // what the chosen COM name opens

    void FormCreate();
    void SpeedButton2Click();
    void SpeedButton1Click();
    // Lists the devices present again, as after plugging an adapter in.
    void RefreshDevices();

  private:
    void BuildDeviceList();
    int ChosenComNumber() const;
    // The device the chosen COM name opens today, from the settings file.
    QString MappedDevice() const;
    // The device picked in the list; empty when none.
    QString PickedDevice() const;
    void SelectMappedDevice();
    // Selects the row of that device, or none when it is not listed.
    void SelectDevice(const QString& path);
    void ShowMapping();
};
