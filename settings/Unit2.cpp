#include "settings/Unit2.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "device/SerialDevices.h"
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

// The node, and the stable name that a mapping holds where there is one.
QString DeviceName(const SerialDevice& device) {
    if (device.stableLink.isEmpty()) return device.path;
    return QStringLiteral("%1 — %2").arg(device.path, QFileInfo(device.stableLink).fileName());
}

QString DeviceToolTip(const SerialDevice& device) {
    QStringList lines{device.path};
    if (!device.stableLink.isEmpty()) lines << device.stableLink;
    for (const QString& detail : {device.description, device.manufacturer, device.serialNumber}) {
        if (!detail.isEmpty()) lines << detail;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TForm2::TForm2(const PortSettings& stored, QWidget* parent) : QDialog(parent), m_stored(stored) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("系统设置"));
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

    Label1 = new QLabel(tr("串口设定"), this);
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
    SpeedButton2 = makeButton("SpeedButton2", tr("保存"), 72, 128, 65, palette::kRed);
    SpeedButton1 = makeButton("SpeedButton1", tr("关闭"), 176, 128, 57, palette::kGreen);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm2::SpeedButton2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm2::SpeedButton1Click);

    BuildLanguageChoice();
    BuildDeviceList();
    RefreshButton = makeButton("RefreshButton", tr("刷新"), 584, 5, 48, palette::kBlue);
    RefreshButton->setFont(palette::SongFont(12));
    connect(RefreshButton, &QPushButton::clicked, this, &TForm2::RefreshDevices);

    FormCreate();
    // Connected after the stored port is shown, which selects its device.
    connect(cmb1, &QComboBox::currentIndexChanged, this, &TForm2::SelectMappedDevice);
    connect(DeviceList, &QTreeWidget::itemSelectionChanged, this, &TForm2::DeviceSelectionChanged);
    // A click on the row already selected picks it too: the operator means
    // that device under the name the list offers.
    connect(DeviceList, &QTreeWidget::itemClicked, this, &TForm2::DeviceSelectionChanged);
}

void TForm2::BuildDeviceList() {
    DeviceLabel = new QLabel(tr("本机串口设备:"), this);
    DeviceLabel->setObjectName(QStringLiteral("DeviceLabel"));
    DeviceLabel->setGeometry(290, 9, 200, 15);
    DeviceLabel->setFont(palette::SongFont(12));

    DeviceList = new QTreeWidget(this);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setGeometry(290, 28, 342, 110);
    DeviceList->setFont(palette::SongFont(12));
    DeviceList->setColumnCount(4);
    DeviceList->setHeaderLabels({tr("设备"), tr("说明"), tr("厂商"), tr("序列号")});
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

void TForm2::BuildLanguageChoice() {
    // Below the port, in the room left of the device list. The note reads
    // in both languages, for the operator who does not read the one shown.
    LanguageLabel = new QLabel(tr("界面语言"), this);
    LanguageLabel->setObjectName(QStringLiteral("LanguageLabel"));
    LanguageLabel->setGeometry(8, 81, 70, 15);
    LanguageBox = new QComboBox(this);
    LanguageBox->setObjectName(QStringLiteral("LanguageBox"));
    LanguageBox->setGeometry(80, 76, 145, 23);
    LanguageBox->setFrame(false);
    LanguageBox->addItem(QStringLiteral("中文"), QByteArray(kChinese));
    LanguageBox->addItem(QStringLiteral("English"), QByteArray(kEnglish));
    const int stored =
        LanguageBox->findData(KnownLanguage(QString::fromLatin1(m_stored.language)).toLatin1());
    LanguageBox->setCurrentIndex(stored >= 0 ? stored : 0);
    m_shownLanguage = LanguageBox->currentData().toByteArray();
    LanguageNote = new QLabel(tr("下次启动时生效 / Applies at next start"), this);
    LanguageNote->setObjectName(QStringLiteral("LanguageNote"));
    LanguageNote->setGeometry(8, 104, 275, 15);
    LanguageNote->setFont(palette::SongFont(12));
}

void TForm2::FormCreate() {
    RefreshDevices();
    const int index = cmb1->findText(QString::fromLatin1(m_stored.comName),
                                     Qt::MatchFixedString);  // case-insensitive
    if (index >= 0) cmb1->setCurrentIndex(index);
    SelectMappedDevice();
}

void TForm2::RefreshDevices() {
    // A device the operator picked stays picked while it is still there.
    const QString picked = PickedDevice();
    m_selecting = true;
    DeviceList->clear();
    m_selecting = false;
    const QList<SerialDevice> devices = AvailableSerialDevices();
    for (const SerialDevice& device : devices) {
        auto* item = new QTreeWidgetItem(DeviceList, {DeviceName(device), device.description,
                                                      device.manufacturer, device.serialNumber});
        item->setData(0, kPathRole, device.MappingPath());
        for (int column = 0; column < 4; ++column) item->setToolTip(column, DeviceToolTip(device));
    }
    if (devices.isEmpty()) {
        // Says so in the list itself; the line cannot be picked.
        auto* none = new QTreeWidgetItem(DeviceList, {tr("未找到串口设备")});
        none->setFlags(Qt::NoItemFlags);
        none->setFirstColumnSpanned(true);
    }
    SelectDevice(picked);
    if (PickedDevice().isEmpty()) SelectMappedDevice();
}

PortChoice TForm2::Choice() const {
    const QByteArray language = LanguageBox->currentData().toByteArray();
    // A language left as shown is left as the file has it, written or not.
    const bool changed = language != m_shownLanguage;
    return {cmb1->currentText().toUpper().toLatin1(), PendingDevice(),
            changed ? language : QByteArray()};
}

int TForm2::ChosenComNumber() const {
    return cmb1->currentIndex() + 1;
}

QString TForm2::MappedDevice() const {
    return m_stored.devices.value(ChosenComNumber());
}

QString TForm2::PickedDevice() const {
    const QList<QTreeWidgetItem*> picked = DeviceList->selectedItems();
    return picked.isEmpty() ? QString() : picked.constFirst()->data(0, kPathRole).toString();
}

QString TForm2::PendingDevice() const {
    const QString picked = PickedDevice();
    const QString mapped = MappedDevice();
    if (picked.isEmpty() || picked == mapped) return QString();
    // The same device under another name is remapped only on the operator's
    // click (a node mapping becomes its stable name): a mapping someone
    // wrote is not changed by merely opening the dialog and saving.
    if (SameDevice(picked, mapped) && !m_pickedByOperator) return QString();
    return picked;
}

void TForm2::SelectMappedDevice() {
    m_pickedByOperator = false;
    SelectDevice(MappedDevice());
}

void TForm2::SelectDevice(const QString& path) {
    QTreeWidgetItem* match = nullptr;
    for (int row = 0; row < DeviceList->topLevelItemCount() && !match && !path.isEmpty(); ++row) {
        QTreeWidgetItem* item = DeviceList->topLevelItem(row);
        const QString listed = item->data(0, kPathRole).toString();
        if (!listed.isEmpty() && SameDevice(listed, path)) match = item;
    }
    m_selecting = true;
    DeviceList->clearSelection();
    if (match) {
        match->setSelected(true);
        DeviceList->scrollToItem(match);
    }
    m_selecting = false;
    ShowMapping();
}

void TForm2::DeviceSelectionChanged() {
    if (!m_selecting) m_pickedByOperator = true;
    ShowMapping();
}

void TForm2::ShowMapping() {
    const QString com = cmb1->currentText();
    const QString mapped = MappedDevice();
    const QString pending = PendingDevice();
    if (!pending.isEmpty()) {
        MappingLabel->setText(tr("保存后 %1 → %2").arg(com, pending));
    } else {
        MappingLabel->setText(
            QStringLiteral("%1 → %2").arg(com, mapped.isEmpty() ? tr("(无设备)") : mapped));
    }
    // A stable name is longer than the line; the tooltip holds it whole.
    MappingLabel->setToolTip(MappingLabel->text());
}

void TForm2::SpeedButton2Click() {
    // A failed save has told the operator why; the dialog stays open.
    if (m_save && !m_save(Choice())) return;
    accept();
}

void TForm2::SpeedButton1Click() {
    reject();
}
