#pragma once
// Which language the interface speaks for this run.

#include <QString>
#include <QStringList>

#include "settings/SettingsFile.h"

namespace kx518 {

// "en" or "zh": `--lang en|zh` (or `--lang=en|zh`) in arguments when given a
// known value, else the settings file's `language`, else "zh". Case and
// blanks around a value do not matter; an unknown value counts as not given.
QString ChooseLanguage(const QStringList& arguments, const QString& fromSettings);

}  // namespace kx518
