// The toolbar's "com设定": the port settings dialog, shown modally for one
// opening. The window reads the settings for it and saves its choice through
// the settings layer. The open port is not touched; the choice counts from
// the next press of "端口打开".

#include <memory>
#include <optional>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Report.h"
#include "operations/CardTexts.h"
#include "settings/PortSettings.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "settings/widgets/ErrorBox.h"

using namespace kx518;

namespace {

// Read from one file, written to another while the settings still come from
// beside a write-protected program: the first write starts the user's file,
// the second edits it.
bool SaveChoice(const PortChoice& choice) {
    const SettingsFiles files = CurrentSettingsFiles();
    const Outcome saved = SavePortChoice(files, choice);
    if (saved.ok()) return true;
    // Shown here, not thrown: an error must not cross Qt's event delivery.
    Report(saved.failure());
    ShowErrorBox(texts::CannotWriteFile(files.write, OperatorAbout(saved.failure(), files.write)));
    return false;
}

}  // namespace

void TForm1::ToolButton8Click() {
    const SettingRead<PortSettings> stored = ReadPortSettings(SettingsFilePath());
    // The dialog then offers COM1 so the operator can still choose; saving
    // refuses to replace the file and says why in its box.
    if (!stored.ok) Report(stored.failure);

    const auto dialog = std::make_unique<TForm2>(stored.value, this);
    dialog->SetSaveHandler(SaveChoice);
    dialog->exec();
    // The settings were read from beside the write-protected program until
    // this save; the operator who looks there for them learns once where
    // they are kept from now on.
    if (const std::optional<QString> moved = TakeSettingsMovedNotice()) {
        MainStatusBar->SetPanelText(2, texts::SettingsMoved(*moved));
    }
}
