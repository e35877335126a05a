// The toolbar's "com设定": the port settings dialog, shown modally for one
// opening. The open port is not touched; the choice counts from the next
// press of "端口打开".

#include <memory>
#include <optional>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"

void TForm1::ToolButton8Click() {
    const auto dialog = std::make_unique<TForm2>(this);
    dialog->exec();
    // The settings were read from beside the write-protected program until
    // this save; the operator who looks there for them learns once where
    // they are kept from now on.
    if (const std::optional<QString> moved = kx518::TakeSettingsMovedNotice()) {
        MainStatusBar->SetPanelText(2, QStringLiteral("设置已保存到 %1").arg(*moved));
    }
}
