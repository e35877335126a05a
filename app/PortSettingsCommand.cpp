// The toolbar's "com设定": the port settings dialog, shown modally for one
// opening. The open port is not touched; the choice counts from the next
// press of "端口打开".

#include <memory>

#include "app/Unit1.h"
#include "settings/Unit2.h"

void TForm1::ToolButton8Click() {
    const auto dialog = std::make_unique<TForm2>(this);
    dialog->exec();
}
