#pragma once
// The port settings dialog: picks COM1 to COM8 and stores the choice in the
// settings file for the next open of the port. It lives for one opening.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* cmb1;
    QPushButton* SpeedButton2;  // 保存
    QPushButton* SpeedButton1;  // 关闭

    void FormCreate();
    void SpeedButton2Click();
    void SpeedButton1Click();
};
