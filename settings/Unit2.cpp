#include "settings/Unit2.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "device/Report.h"
#include "device/SerialDevices.h"
#include "settings/SettingsFile.h"
#include "settings/widgets/ErrorBox.h"
#include "settings/widgets/Palette.h"

using namespace kx518;

namespace {

constexpr int kPathRole = Qt::UserRole;

// Two names of one device: a mapping may name it through a link
// (/dev/serial/by-id/...), the list by its node.
bool SameDevice(const QString& a, const QString& b) {
    if (a == b) return true;
    const QString realA = QFileInfo(a).canonicalFilePath();
    return !realA.isEmpty() && realA == QFileInfo(b).canonicalFilePath();
}

QString DeviceToolTip(const SerialDevice& device) {
    QStringList lines{device.path};
    for (const QString& detail : {device.description, device.manufacturer, device.serialNumber}) {
        if (!detail.isEmpty()) lines << detail;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("系统设置"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The port controls keep their places on the left; the device list takes
    // the room added on the right.
    setFixedSize(640, 173);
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

    BuildDeviceList();
    RefreshButton = makeButton("RefreshButton", QStringLiteral("刷新"), 584, 5, 48, palette::kBlue);
    RefreshButton->setFont(palette::SongFont(12));
    connect(RefreshButton, &QPushButton::clicked, this, &TForm2::RefreshDevices);

    FormCreate();
    // Connected after the stored port is shown, which selects its device.
    connect(cmb1, &QComboBox::currentIndexChanged, this, &TForm2::SelectMappedDevice);
    connect(DeviceList, &QTreeWidget::itemSelectionChanged, this, &TForm2::ShowMapping);
}

void TForm2::BuildDeviceList() {
    DeviceLabel = new QLabel(QStringLiteral("本机串口设备:"), this);
    DeviceLabel->setObjectName(QStringLiteral("DeviceLabel"));
    DeviceLabel->setGeometry(290, 9, 200, 15);
    DeviceLabel->setFont(palette::SongFont(12));

    DeviceList = new QTreeWidget(this);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setGeometry(290, 28, 342, 110);
    DeviceList->setFont(palette::SongFont(12));
    DeviceList->setColumnCount(4);
    DeviceList->setHeaderLabels({QStringLiteral("设备"), QStringLiteral("说明"),
                                 QStringLiteral("厂商"), QStringLiteral("序列号")});
    DeviceList->setRootIsDecorated(false);
    DeviceList->setUniformRowHeights(true);
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The four columns share the list's width; a cut text is read whole in
    // the row's tooltip.
    DeviceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DeviceList->header()->setMinimumSectionSize(40);
    DeviceList->header()->setStretchLastSection(true);
    const int widths[] = {96, 100, 64};
    for (int column = 0; column < 3; ++column) DeviceList->setColumnWidth(column, widths[column]);

    MappingLabel = new QLabel(this);
    MappingLabel->setObjectName(QStringLiteral("MappingLabel"));
    MappingLabel->setGeometry(290, 146, 342, 15);
    MappingLabel->setFont(palette::SongFont(12));
}

void TForm2::FormCreate() {
    RefreshDevices();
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
    SelectMappedDevice();
}

void TForm2::RefreshDevices() {
    // A device the operator picked stays picked while it is still there.
    const QString picked = PickedDevice();
    DeviceList->clear();
    const QList<SerialDevice> devices = AvailableSerialDevices();
    for (const SerialDevice& device : devices) {
        auto* item = new QTreeWidgetItem(DeviceList, {device.path, device.description,
                                                      device.manufacturer, device.serialNumber});
        item->setData(0, kPathRole, device.path);
        for (int column = 0; column < 4; ++column) item->setToolTip(column, DeviceToolTip(device));
    }
    if (devices.isEmpty()) {
        // Says so in the list itself; the line cannot be picked.
        auto* none = new QTreeWidgetItem(DeviceList, {QStringLiteral("未找到串口设备")});
        none->setFlags(Qt::NoItemFlags);
        none->setFirstColumnSpanned(true);
    }
    SelectDevice(picked);
    if (PickedDevice().isEmpty()) SelectMappedDevice();
}

int TForm2::ChosenComNumber() const {
    return cmb1->currentIndex() + 1;
}

QString TForm2::MappedDevice() const {
    const SettingRead<QString> mapped = DevicePathForPort(SettingsFilePath(), ChosenComNumber());
    return mapped.ok ? mapped.value : QString();
}

QString TForm2::PickedDevice() const {
    const QList<QTreeWidgetItem*> picked = DeviceList->selectedItems();
    return picked.isEmpty() ? QString() : picked.constFirst()->data(0, kPathRole).toString();
}

void TForm2::SelectMappedDevice() {
    SelectDevice(MappedDevice());
}

void TForm2::SelectDevice(const QString& path) {
    QTreeWidgetItem* match = nullptr;
    for (int row = 0; row < DeviceList->topLevelItemCount() && !match && !path.isEmpty(); ++row) {
        QTreeWidgetItem* item = DeviceList->topLevelItem(row);
        const QString listed = item->data(0, kPathRole).toString();
        if (!listed.isEmpty() && SameDevice(listed, path)) match = item;
    }
    DeviceList->clearSelection();
    if (match) {
        match->setSelected(true);
        DeviceList->scrollToItem(match);
    }
    ShowMapping();
}

void TForm2::ShowMapping() {
    const QString com = cmb1->currentText();
    const QString mapped = MappedDevice();
    const QString picked = PickedDevice();
    if (!picked.isEmpty() && !SameDevice(picked, mapped)) {
        MappingLabel->setText(QStringLiteral("保存后 %1 → %2").arg(com, picked));
    } else {
        MappingLabel->setText(QStringLiteral("%1 → %2").arg(
            com, mapped.isEmpty() ? QStringLiteral("(无设备)") : mapped));
    }
}

void TForm2::SpeedButton2Click() {
    // Read from one file, written to another while the settings still come
    // from beside a write-protected program: the first write starts the
    // user's file, the second edits it.
    const SettingsFiles files = CurrentSettingsFiles();
    const QString& path = files.write;
    const QString picked = PickedDevice();
    // The mapping is written only when the operator picked another device
    // than the COM name opens today, and before the port name: should the
    // second write fail, the file still names a port that opens as before.
    const bool remap = !picked.isEmpty() && !SameDevice(picked, MappedDevice());
    QString reason;
    const bool saved = CreateUserSettingsFolder(path, &reason) &&
                       (!remap || WritePortDevice(files, ChosenComNumber(), picked, &reason)) &&
                       WriteComName(files, cmb1->currentText().toUpper().toLatin1(), &reason);
    if (!saved) {
        // Shown here, not thrown: an error must not cross Qt's event
        // delivery, and the dialog stays open for another try or Close.
        ShowErrorBox(QStringLiteral("Cannot write \"%1\". %2").arg(path, reason));
        return;
    }
    accept();
}

void TForm2::SpeedButton1Click() {
    reject();
}
