#include "settings/Unit2.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "device/Report.h"
#include "settings/ErrorBox.h"
#include "settings/Palette.h"
#include "settings/SettingsFile.h"

using namespace kx518;

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("系统设置"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(278, 173);
    move(289, 187);
    setFont(palette::SongFont(15));
    QPalette background = palette();
    background.setColor(QPalette::Window, palette::kGradientActiveCaption);
    setPalette(background);
    setAutoFillBackground(true);

    Label1 = new QLabel(QStringLiteral("串口设定"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 45, 60, 15);
    cmb1 = new QComboBox(this);
    cmb1->setObjectName(QStringLiteral("cmb1"));
    cmb1->setGeometry(80, 40, 145, 23);
    cmb1->setEditable(false);
    cmb1->setFrame(false);
    for (int port = 1; port <= 8; ++port) cmb1->addItem(QStringLiteral("COM%1").arg(port));
    cmb1->setMaxVisibleItems(8);
    cmb1->setCurrentIndex(0);

    auto makeButton = [this](const char* name, const QString& text, int l, int t, int w,
                             const QColor& color) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(l, t, w, 22);
        button->setFlat(true);
        // Flat buttons that only a click presses: they take no focus and are
        // never the dialog's default, so Enter on the list saves nothing.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        return button;
    };
    SpeedButton2 = makeButton("SpeedButton2", QStringLiteral("保存"), 72, 128, 65, palette::kRed);
    SpeedButton1 =
        makeButton("SpeedButton1", QStringLiteral("关闭"), 176, 128, 57, palette::kGreen);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm2::SpeedButton2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm2::SpeedButton1Click);

    FormCreate();
}

void TForm2::FormCreate() {
    const SettingRead<QByteArray> stored = ReadComName(SettingsFilePath());
    if (!stored.ok) {
        // The list keeps COM1 so the operator can still choose; saving will
        // refuse to replace the file and say why in its box.
        ReportOnStderr(QStringLiteral("cannot read %1: %2").arg(SettingsFilePath(), stored.error));
        return;
    }
    const int index = cmb1->findText(QString::fromLatin1(stored.value),
                                     Qt::MatchFixedString);  // case-insensitive
    if (index >= 0) cmb1->setCurrentIndex(index);
}

void TForm2::SpeedButton2Click() {
    QString reason;
    if (!WriteComName(SettingsFilePath(), cmb1->currentText().toUpper().toLatin1(), &reason)) {
        // Shown here, not thrown: an error must not cross Qt's event
        // delivery, and the dialog stays open for another try or Close.
        ShowErrorBox(QStringLiteral("Cannot write \"%1\". %2").arg(SettingsFilePath(), reason));
        return;
    }
    accept();
}

void TForm2::SpeedButton1Click() {
    reject();
}
